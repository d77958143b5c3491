/*
 * Reads one source from its profile line and drives its installation. InstallSource finds the
 * file, opens it as an archive or a plain file, and hands each member to a reused CInstallEntry.
 * VerifySource decodes every archive member without writing, and PlanSource collects
 * CInstallEntry::Planned results. Each of the three resets the streaming state first and sets
 * m_pObserver, which the progress and next-volume callbacks use; a null observer makes the volume
 * lookup act as a batch run. The run state's source folder changes when the prompt is answered
 * with another folder.
 */
#include "mender/install/install_multi_file.h"

#include <windows.h>

#include "common/files.h"
#include "common/sp_log.h"
#include "mender/archive/exceptions.h"
#include "mender/error_report.h"
#include "mender/install/install_entry.h"
#include "mender/install/install_observer.h"
#include "mender/locate_source.h"
#include "mender/profile/install_profile.h"
#include "mender/profile/profile_exception.h"
#include "mender/profile/profile_fields.h"
#include "mender/run_state.h"

namespace {

// An empty folder stays empty, so the result is then a bare file name.
std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

// A source name from the profile names a file in the source folder and nothing else.
bool IsPlainFileName(const std::string& name) {
    // Rejects separators and drive colons, and any name that MfSafeFileName would change or
    // refuses.
    if (name.find_first_of("\\/:") != std::string::npos) return false;
    try {
        return MfSafeFileName(name) == name;
    } catch (const CFileException&) {
        return false;
    }
}

// One line for the trace log and the error summary: the error's title and what it names.
std::string Describe(const std::exception& error) {
    // Install profile errors show their title and detail; every other error goes through
    // MfDescribe.
    if (auto* profile = dynamic_cast<const CInstallProfileException*>(&error))
        return std::string(CInstallProfileException::Title()) + " (" + profile->m_strDetail + ")";
    return MfDescribe(error);
}

}  // namespace

CInstallMultiFile::CInstallMultiFile(const std::string& sourceName, const std::string& value, CFileGroup* group)
    : m_strSourceName(sourceName), m_pGroup(group) {
    // Fields 0 to 5 of the value in order; a missing number takes the given default, so a line
    // without a destination gets -1.
    m_nSize = static_cast<uint32_t>(ProfileNumberField(value, 0, 0));
    m_nKind = ProfileNumberField(value, 1, 0);
    m_nFileCount = static_cast<uint32_t>(ProfileNumberField(value, 2, 0));
    int32_t order = ProfileNumberField(value, 3, 0);
    // A negative order field sets the flag and keeps its magnitude: -3 becomes order 3 with the
    // flag set.
    m_bOrderFlag = order < 0;
    m_nOrder = order < 0 ? -order : order;
    m_nDestinationId = static_cast<int16_t>(ProfileNumberField(value, 4, -1));
    ExtractProfileField(value, 5, &m_strText);
}

bool CInstallMultiFile::ComesBefore(const CInstallMultiFile& a, const CInstallMultiFile& b) {
    if (a.m_nOrder != b.m_nOrder) return a.m_nOrder < b.m_nOrder;
    // Strict ordering: with equal numbers, only an unflagged source before a flagged one is true.
    return !a.m_bOrderFlag && b.m_bOrderFlag;
}

bool CInstallMultiFile::IsSelected() const { return m_pGroup && m_pGroup->m_bSelected; }

uint64_t CInstallMultiFile::RequiredSpace(uint32_t clusterSize) const {
    // Several files take half a cluster each plus the size: 4 files, 4096-byte clusters and 10000
    // bytes give 8192 + 10000 = 18192. One file, or a count of 0: 5000 bytes on 4096-byte clusters
    // round up to 8192.
    if (m_nFileCount > 1) return static_cast<uint64_t>(clusterSize) * m_nFileCount / 2 + m_nSize;
    if (clusterSize == 0) return m_nSize;
    return (static_cast<uint64_t>(m_nSize) + clusterSize - 1) / clusterSize * clusterSize;
}

bool CInstallMultiFile::LocateSource(const std::string& name, HWND owner, bool batch) {
    CMenderRunState& state = MenderRunState();
    if (FileExists(WithBackslash(state.m_strSourceFolder) + name)) return true;
    if (batch) {
        // Nobody may be asked: what the prompt would have said is the run's error.
        std::string message = "Cannot find the file '" + name + "' in '" + state.m_strSourceFolder + "'";
        WriteErrorLine(message);
        WriteErrorSummary(message);
        return false;
    }
    std::string folder = state.m_strSourceFolder;
    // The prompt starts at the current source folder; only its OK changes the stored folder, with
    // a trailing separator added.
    if (!AskForSource(owner, name, &folder)) return false;
    state.m_strSourceFolder = WithBackslash(folder);
    return true;
}

void CInstallMultiFile::OnSegmentEnd() {
    // No progress refresh once the observer has been aborted.
    if (m_pObserver && !m_pObserver->IsAborted()) m_pObserver->RefreshProgress();
}

bool CInstallMultiFile::OpenNextVolume(const std::string& name) {
    HWND owner = m_pObserver ? m_pObserver->OwnerWindow() : nullptr;
    // Without an observer nobody can be asked, so the lookup runs as a batch.
    bool batch = m_pObserver ? m_pObserver->IsBatch() : true;
    if (!LocateSource(name, owner, batch)) {
        // A volume that cannot be found sets the observer's abort flag.
        if (m_pObserver) m_pObserver->Abort();
        return false;
    }
    // Reopens the stream on the next volume and reads its header before the data continues.
    Reopen(WithBackslash(MenderRunState().m_strSourceFolder) + name);
    ReadVolumeHeader();
    return true;
}

void CInstallMultiFile::InstallSource(CInstallObserver& observer, CInstalledFileLog* record) {
    TraceScope trace("CInstallMultiFile::InstallSource");
    m_pObserver = &observer;
    m_nSegmentSize = 4096;
    m_bAborted = false;
    m_nBytesRead = m_nBytesWritten = 0;
    // Nothing of an earlier attempt that failed in the middle of a member may count for this one.
    m_nDataLeft = 0;
    m_bContinued = false;
    try {
        if (!IsPlainFileName(m_strSourceName))
            throw CFileException(CFileException::badPath, -1, m_strSourceName);
        if (!LocateSource(m_strSourceName, observer.OwnerWindow(), observer.IsBatch())) {
            observer.Abort();
        } else {
            std::string path = WithBackslash(MenderRunState().m_strSourceFolder) + m_strSourceName;
            // A source of any other kind installs nothing and raises no error.
            if (m_nKind == kArchive) {
                OpenArchive(path);
                MVAExtractFiles(observer, record);
            } else if (m_nKind == kPlainFile) {
                // A plain file with destination -1 counts its size as done without being opened.
                if (m_nDestinationId == -1) {
                    observer.AddDone(m_nSize);
                } else {
                    OpenRead(path);
                    InstallPlainFile(observer, record);
                }
            }
        }
    } catch (const CUserException&) {
        // A user exception aborts without any message. Other errors are logged and summarised,
        // then passed to WarningContinue; only a refusal there aborts.
        observer.SetCurrentEntry(nullptr);
        observer.Abort();
    } catch (const std::exception& error) {
        observer.SetCurrentEntry(nullptr);
        std::string message = "Cannot install files from '" + m_strSourceName + "': " + Describe(error);
        WriteErrorLine(message);
        WriteErrorSummary(message);
        if (!observer.WarningContinue(IDS_CANNOT_INSTALL_FROM, error, m_strSourceName)) observer.Abort();
    }
    try {
        // Close errors are ignored, so nothing throws out of InstallSource.
        if (IsOpen()) Close();
    } catch (const std::exception&) {
    }
    m_pObserver = nullptr;
}

// No trace lines of its own: the check's routine writes one for all sources, and the problem.
bool CInstallMultiFile::VerifySource(CInstallObserver& observer, std::string* problem) {
    m_pObserver = &observer;
    m_nSegmentSize = 4096;
    m_bAborted = false;
    m_nDataLeft = 0;
    m_bContinued = false;
    const std::string source = "'" + m_strSourceName + "'";
    std::string member;
    uint32_t members = 0;
    problem->clear();
    try {
        if (!IsPlainFileName(m_strSourceName)) throw CFileException(CFileException::badPath, -1, m_strSourceName);
        if (!LocateSource(m_strSourceName, observer.OwnerWindow(), observer.IsBatch())) {
            *problem = "The source " + source + " cannot be found in '" + MenderRunState().m_strSourceFolder + "'";
        } else if (m_nKind == kArchive) {
            OpenArchive(WithBackslash(MenderRunState().m_strSourceFolder) + m_strSourceName);
            // A plain entry with its output discarded: each member is decoded and checked, but
            // nothing is written.
            CMultiFileEntry entry;
            while (NextEntry(entry)) {
                member = entry.Name();
                ++members;
                entry.m_bDiscardOutput = true;
                ExtractEntry(entry);
            }
            // Cleared so that a trailing-data or count problem is not blamed on the last member.
            member.clear();
            // Nonzero trailing bytes are reported as the source being cut short after the last
            // member decoded; otherwise the member count must equal the profile's file count.
            if (TrailingBytes() != 0)
                *problem = "The source " + source + " is damaged: it is cut short after its member " +
                           std::to_string(members);
            else if (members != m_nFileCount)
                *problem = "The source " + source + " is damaged: it holds " + std::to_string(members) +
                           " members, the install profile names " + std::to_string(m_nFileCount);
        }
    } catch (const CUserException&) {
        *problem = "A volume of the source " + source + " cannot be found" +
                   (member.empty() ? std::string() : " (member '" + member + "')");
    } catch (const std::exception& error) {
        *problem = "The source " + source + " is damaged" +
                   (member.empty() ? std::string() : ", member '" + member + "'") + ": " + Describe(error);
    }
    try {
        if (IsOpen()) Close();
    } catch (const std::exception&) {
    }
    // The abort flag is cleared again, so a verify leaves no cancel state behind for a later
    // install.
    m_bAborted = false;
    m_pObserver = nullptr;
    return problem->empty();
}

void CInstallMultiFile::MVAExtractFiles(CInstallObserver& observer, CInstalledFileLog* record) {
    WriteToOVSpLog("CInstallMultiFile::MVAExtractFiles - Start");
    m_pObserver = &observer;
    CInstallEntry entry(this);
    while (NextEntry(entry)) {
        // Messages are handled between members, so a cancel takes effect before the next member
        // starts.
        DispatchPendingMessages();
        if (observer.IsAborted()) return;
        observer.SetCurrentEntry(&entry);
        // An exception from a member leaves the loop and reaches InstallSource, which clears the
        // current entry.
        entry.InstallEntry(record);
        // Progress counts the member's original size, whether the member was placed or kept.
        observer.AddDone(entry.OriginalSize());
        observer.SetCurrentEntry(nullptr);
    }
    WriteToOVSpLog("CInstallMultiFile::MVAExtractFiles - End");
}

void CInstallMultiFile::PreparePlainEntry(CInstallEntry& entry) {
    std::string path = GetPath();
    entry.SetName(path);
    entry.SetDestinationId(m_nDestinationId);
    entry.SetMethod(2);
    entry.SetParameter(0);
    entry.SetOriginalSize(m_nSize);
    entry.SetStoredSize(m_nSize);
    entry.SetChecksum(0);
    entry.SetContinued(0);
    entry.SetOptions("");
    // The file itself tells its time, size and attributes (its name may not fit the header's field).
    entry.SetFromFile(path);
    // Stored and original sizes end up equal, both taken from the file.
    entry.SetStoredSize(entry.OriginalSize());
    // Makes MemberFileName use the source's own name instead of the full path set as the entry's
    // name.
    entry.m_strPlainName = m_strSourceName;
}

void CInstallMultiFile::InstallPlainFile(CInstallObserver& observer, CInstalledFileLog* record) {
    m_pObserver = &observer;
    CInstallEntry entry(this);
    PreparePlainEntry(entry);
    observer.SetCurrentEntry(&entry);
    entry.InstallEntry(record);
    observer.SetCurrentEntry(nullptr);
    observer.AddDone(entry.OriginalSize());
}

void CInstallMultiFile::PlanSource(const std::string& scratchFolder, std::vector<CInstallEntry::Planned>* planned) {
    // With no observer, a missing next volume is not prompted for and progress is not refreshed.
    m_pObserver = nullptr;
    m_nSegmentSize = 4096;
    m_bAborted = false;
    m_nDataLeft = 0;
    m_bContinued = false;
    // Closes the source on every exit, including a throw, and swallows close errors so the
    // original exception survives.
    struct Closer {
        CInstallMultiFile* source;
        ~Closer() {
            try {
                if (source->IsOpen()) source->Close();
            } catch (...) {
            }
        }
    } closer{this};
    if (!IsPlainFileName(m_strSourceName)) throw CFileException(CFileException::badPath, -1, m_strSourceName);
    const std::string path = WithBackslash(MenderRunState().m_strSourceFolder) + m_strSourceName;
    // A missing source throws here instead of showing the prompt.
    if (!FileExists(path)) throw CFileException(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, path);
    CInstallEntry::Planned one;
    if (m_nKind == kArchive) {
        OpenArchive(path);
        CInstallEntry entry(this);
        // Members with destination -1 make PlanEntry return false and are left out; each PlanEntry
        // call overwrites every field of `one`.
        while (NextEntry(entry))
            if (entry.PlanEntry(scratchFolder, &one)) planned->push_back(one);
    } else if (m_nKind == kPlainFile && m_nDestinationId != -1) {
        // A plain file with destination -1 adds no plan entry.
        OpenRead(path);
        CInstallEntry entry(this);
        PreparePlainEntry(entry);
        if (entry.PlanEntry(scratchFolder, &one)) planned->push_back(one);
    }
}
