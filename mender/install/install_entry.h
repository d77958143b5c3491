#pragma once
// CInstallEntry: one member of a source on its way into place. It is extracted under a free temporary
// name beside its target, compared with the file already there, and put in place: in one atomic
// replace when the existing file is the target itself, through a rename away and a delete at the next
// restart when that file is in use.
#include <cstdint>
#include <string>

#include "mender/archive/multi_file.h"

class CInstallMultiFile;
class CInstalledFileLog;

class CInstallEntry : public CMultiFileEntry {
public:
    explicit CInstallEntry(CInstallMultiFile* source) : m_pSource(source) {}

    // Installs the member whose header was read. -1 when its destination is -1 (nothing done), else 0.
    // Throws what extraction throws (with the temporary file removed), CInstallProfileException for a
    // destination no table holds, and CFileException when the member cannot be put in place (after an
    // "ERROR: " trace line; the temporary file removed). Installed members go into `record` when given.
    int InstallEntry(CInstalledFileLog* record);

    // The file already where the member goes: for the Windows and System folders (-2, -3) the member's
    // name in the Windows folder, else in the System folder; otherwise the target path. "" when none.
    std::string FindExisting() const;
    // Whether the new (temporary) file replaces the existing one: always without "newer" in the option
    // words; with it, by file version, then by modification time (equal times replace).
    bool ShouldReplace(const std::string& existing) const { return Decide(existing).replace; }

    // The decision of ShouldReplace with what it compared: both files' versions and why it keeps.
    struct Decision {
        bool replace = true;
        bool oldHasVersion = false;
        bool newHasVersion = false;
        uint64_t oldVersion = 0;
        uint64_t newVersion = 0;
        std::string why;   // why the existing file is kept ("" when it is replaced)
    };
    Decision Decide(const std::string& existing) const;

    // Where the member goes: its destination's folder and its file name ("" for destination -1).
    // Throws CInstallProfileException for a destination no table holds.
    std::string TargetPath() const;

    // What InstallEntry would do with the member whose header was read, without changing anything: the
    // member is decoded into a scratch file of `scratchFolder` to learn its version and time (deleted at
    // once), and compared with the existing file by the rules of InstallEntry. False for destination -1.
    struct Planned {
        std::string target;
        std::string existing;   // "" when the member is added
        Decision decision;
        bool inUse = false;     // replaced only at the next restart
    };
    bool PlanEntry(const std::string& scratchFolder, Planned* planned);

    // The member's file name in its folder: the header's name without any folder, or for a plain
    // source the source's own name.
    std::string MemberFileName() const;

    std::string m_strPlainName;
    std::string m_strTargetPath;
    std::string m_strTempPath;
    CInstallMultiFile* m_pSource;
    bool m_bInstalled = false;
    bool m_bReplaced = false;

    // Where the file it replaced was kept for this run ("" when the run keeps nothing or no copy could
    // be made) and the name the old file was given because it was in use ("" when it was not).
    std::string m_strKept;
    std::string m_strAside;

private:
    void PutInPlace(const std::string& existing, bool keep);
    void MoveIntoPlace(bool replaceExisting);
    // Decodes the member into m_strTempPath; when that fails, nothing half-written stays behind.
    void ExtractToTemp();
    [[noreturn]] void FailPlacing(const std::string& what, unsigned long error);
};

// Whether the copy could replace the existing file now. The copy keeps a copy of the old file (it
// reads it), then replaces it in one move or deletes it; when either fails (the file is open without
// sharing, or mapped as a running program's image) it moves the file aside and removes it at the next
// restart. This opens the file for reading, writing and deleting with full sharing, which fails for
// exactly those files, and closes it again: nothing is written.
bool CanReplaceNow(const std::string& existing);

// The file version of a file's version resource as four 16-bit parts in one number (most significant
// first); false when the file has no version information.
bool GetFileVersion64(const std::string& path, uint64_t* version);
