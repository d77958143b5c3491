#pragma once
// CInstallMultiFile: one source file of the pack, as a line of a group's section of the install
// profile names it: a plain file or a multi-file archive of one or more volumes in the source folder.
// InstallSource installs everything it holds; errors end up in the continue/cancel warning.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mender/archive/multi_file.h"
#include "mender/install/install_entry.h"

class CFileGroup;
class CInstallObserver;
class CInstalledFileLog;

class CInstallMultiFile : public CMultiFile {
public:
    enum { kPlainFile = 0, kArchive = 1 };

    // A source from its profile line: key = source file name, value = "size|kind|files|order|destination|text".
    CInstallMultiFile(const std::string& sourceName, const std::string& value, CFileGroup* group);

    // The source list's order: ascending order number; with equal numbers, the sources without the
    // order flag first. Equal keys keep profile order (the list inserts after them).
    static bool ComesBefore(const CInstallMultiFile& a, const CInstallMultiFile& b);

    // Its group's selected flag (false without a group).
    bool IsSelected() const;

    // Room the source needs on a disk of this cluster size: for several files clusterSize * files / 2
    // + size, else size rounded up to whole clusters (size itself for cluster size 0).
    uint64_t RequiredSpace(uint32_t clusterSize) const;

    // Installs every file of this source into its destination. A missing source (the prompt cancelled)
    // or a cancel during extraction sets the observer's abort flag; any other error is shown through the
    // observer's continue/cancel warning (message 35 with the source name), recorded as an "ERROR: "
    // trace line and in the error summary, and a cancel there sets the abort flag. Never throws. Every
    // installed member is recorded in `record` when one is given.
    void InstallSource(CInstallObserver& observer, CInstalledFileLog* record);

    // Checks the source without writing anything: the file is found (through the insert-disk prompt
    // outside a batch run) and, for an archive, every member of every volume decodes to its checksum,
    // the archive ends cleanly after its last member and holds as many members as the profile line's
    // file count. False with `problem` naming the source and, where one is at fault, the member. Never
    // throws; a missing source or volume also sets no abort flag (the caller decides).
    bool VerifySource(CInstallObserver& observer, std::string* problem);

    // What installing this source would do, member by member (see CInstallEntry::PlanEntry), without
    // changing anything; a member is decoded into `scratchFolder` only as long as it takes to read its
    // version. Throws what reading the source throws; a source that cannot be found throws
    // CFileException (nobody is asked for it).
    void PlanSource(const std::string& scratchFolder, std::vector<CInstallEntry::Planned>* planned);

    // The member loop of an archive source that is open (OpenArchive done).
    void MVAExtractFiles(CInstallObserver& observer, CInstalledFileLog* record);
    // The single file of a plain source that is open for reading.
    void InstallPlainFile(CInstallObserver& observer, CInstalledFileLog* record);

    // True when the source folder holds the file. Otherwise shows the insert-disk prompt (not in a
    // batch run): OK with a folder that holds the file makes that folder the source folder.
    static bool LocateSource(const std::string& name, HWND owner = nullptr, bool batch = false);

    // Progress, and the next volume through LocateSource.
    void OnSegmentEnd() override;
    bool OpenNextVolume(const std::string& name) override;

    // Profile fields.
    std::string m_strSourceName;
    int m_nKind = kPlainFile;
    uint32_t m_nSize = 0;
    uint32_t m_nFileCount = 0;
    int32_t m_nOrder = 0;
    bool m_bOrderFlag = false;
    int16_t m_nDestinationId = -1;
    std::string m_strText;
    CFileGroup* m_pGroup = nullptr;

private:
    // The entry of a plain source, from the open file (its time, size and attributes).
    void PreparePlainEntry(CInstallEntry& entry);

    CInstallObserver* m_pObserver = nullptr;
};
