#pragma once
// Registry values a patch run rewrites (product descriptors, uninstall strings), recorded as they were
// before the run changed them, so that a failed run and a later removal of the patch put them back.
//
// The step that rewrites a value calls RecordRegistryValueBeforeChange (run_journal.h) first. The record of installed
// files keeps the first value each product's runs saw (the machine before the product was patched);
// the run's journal keeps what this run saw, for its rollback.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CInstalledFileLog;

struct CSavedRegistryValue {
    HKEY m_hRoot = HKEY_LOCAL_MACHINE;
    std::string m_strSubKey;
    std::string m_strName;
    bool m_bExisted = false;   // false: the value was missing (it is deleted when put back)
    DWORD m_dwType = REG_NONE;
    std::vector<uint8_t> m_data;

    // The value as it is now.
    static CSavedRegistryValue Read(HKEY root, const std::string& subKey, const std::string& name);
    // Writes it back (creating the key), or deletes it when it did not exist. True on success.
    bool Restore() const;

    // "<root>|<subkey hex>|<name hex>|<existed>|<type>|<data hex>": the line of the record file.
    std::string ToLine() const;
    static bool FromLine(const std::string& line, CSavedRegistryValue* value);
    // The record's key: root, key and value name (case folded).
    std::string Identity() const;
};

// Puts back every value the log holds for its product and forgets them; the number that could not be
// put back.
int RestoreRecordedRegistryValues(CInstalledFileLog& log);
