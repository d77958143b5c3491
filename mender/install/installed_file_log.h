#pragma once
// The record of installed files: what each run put on the machine, so that removing a product's patch
// takes away exactly what that product's runs installed. One file per machine (the Windows folder's
// "UNINPTCH.LOG"), an initialisation file that every run adds to; the layout is in docs/uninstall-log.md.
//
// Per product it holds a "destinations" section with the folders its members went to and, for every
// group, a section of installed-file records "<file>[:<n>]=<destination>|<installed>|<replaced>|<shared>".
// A product's sections are named "<section>:<product>", and the section "products" lists the products.
#include <cstdint>
#include <string>
#include <vector>

class CDestination;

struct CInstalledFileRecord {
    std::string m_strGroup;
    std::string m_strKey;       // "name.ext" or "name.ext:<n>"
    std::string m_strFileName;  // "name.ext"
    int16_t m_nDestination = 0;
    int m_bInstalled = 0;
    int m_bReplaced = 0;
    int m_bShared = 0;
};

class CInstalledFileLog {
public:
    // The log of a product (the run's product name) in a file.
    CInstalledFileLog(std::string path, std::string product);

    // The Windows folder + "\UNINPTCH.LOG".
    static std::string DefaultPath();

    // Records one member that the run installed at `targetPath` (its destination's folder + name).
    // The key is the first of "name", "name:1", "name:2" ... that is unused or already holds a record of
    // the same destination. A new record raises the shared count of the target once: through the product
    // registry's shared count for a shared member, through CSharedDllCount for a member of the System
    // folder (-3); a later run of the same product that installs the file again keeps its record and
    // count, so the removal's one decrement balances. The destination's line is written too.
    // Returns the key written and whether the record is new (this run's own).
    struct Written {
        std::string m_strSection;
        std::string m_strKey;
        bool m_bNew = false;
    };
    Written Record(const std::string& group, const std::string& fileName, const CDestination& destination,
                   bool installed, bool replaced, bool shared, const std::string& targetPath);
    // Takes back a record that Record wrote as new, with the shared count it raised (a run rolled back).
    void Forget(const Written& written, int16_t destination, bool shared, const std::string& targetPath);

    // Where the file a run replaced at `targetPath` was kept: "<kept copy>|<where it was>" in the section
    // "kept:<product>". Only the first run's copy is recorded: it is what the machine had before the
    // product was patched. True when this call wrote the line.
    bool Keep(const std::string& targetPath, const std::string& keptCopy, const std::string& originalPath);
    // The kept copy and the original place of a target ("" when none is recorded).
    bool KeptCopy(const std::string& targetPath, std::string* keptCopy, std::string* originalPath) const;
    void ForgetKept(const std::string& targetPath);

    // Old registry values, recorded before a run rewrites them ("registry:<product>").
    // True when this call wrote the line (the product had no record of the value).
    bool RecordRegistryValue(const std::string& key, const std::string& line);
    std::vector<std::pair<std::string, std::string>> RegistryValues() const;
    void ForgetRegistryValue(const std::string& key);

    // Removes everything of the product from the log (its removal is done).
    void ForgetProduct();

    // What the log holds for the product, in file order.
    std::vector<CInstalledFileRecord> Records() const;
    // The product's destination lines ("<id>=<name>|<parent>|<folder>"), as a profile reads them.
    std::string DestinationLine(int16_t id) const;
    std::vector<std::string> Products() const;

    const std::string& Path() const { return m_strPath; }
    const std::string& Product() const { return m_strProduct; }
    std::string SectionName(const std::string& section) const;

private:
    std::string m_strPath;
    std::string m_strProduct;
};
