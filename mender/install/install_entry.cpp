/*
 * Installs one member of a source. InstallEntry builds the target path from the destination table,
 * extracts the member into a free temporary name in the target's folder and looks for an existing
 * copy. Decide then chooses whether to replace that copy, and PutInPlace swaps the files; when the
 * old file is in use, it is renamed aside and removed or backed up at the next restart. PlanEntry
 * runs the same lookup and decision on a scratch extraction and leaves the target untouched.
 * m_strTargetPath and m_strTempPath carry paths between the steps, so they must be set before
 * FindExisting or Decide runs.
 */
#include "mender/install/install_entry.h"

#include <windows.h>

#include <sys/stat.h>

#include <vector>

#include "common/files.h"
#include "common/message_box.h"
#include "common/sp_log.h"
#include "mender/archive/exceptions.h"
#include "mender/error_report.h"
#include "mender/install/file_placement.h"
#include "mender/install/install_multi_file.h"
#include "mender/install/installed_file_log.h"
#include "mender/install/program_item.h"
#include "mender/removal/run_journal.h"
#include "mender/run_state.h"
#include "tackle/platform.h"

namespace {

// Zero when the file cannot be stat'ed, so a missing file counts as older than any real one.
time_t ModificationTime(const std::string& path) {
    struct _stat st;
    return _stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Compares full paths without regard to case; when either path cannot be expanded, the strings are
// compared as given.
bool SamePath(const std::string& a, const std::string& b) {
    char fullA[MAX_PATH] = {}, fullB[MAX_PATH] = {};
    if (!GetFullPathNameA(a.c_str(), MAX_PATH, fullA, nullptr) || !GetFullPathNameA(b.c_str(), MAX_PATH, fullB, nullptr))
        return _stricmp(a.c_str(), b.c_str()) == 0;
    return _stricmp(fullA, fullB) == 0;
}

// A plain substring search: a word also matches inside a longer word of the options.
bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

bool GetFileVersion64(const std::string& path, uint64_t* version) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return false;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    *version = static_cast<uint64_t>(info->dwFileVersionMS) << 32 | info->dwFileVersionLS;
    return true;
}

std::string CInstallEntry::MemberFileName() const {
    return m_strPlainName.empty() ? MfSafeFileName(Name()) : m_strPlainName;
}

// For the Windows and System destinations both folders are searched, Windows first, whichever one
// is the destination; otherwise only m_strTargetPath is checked, and it must already be set.
std::string CInstallEntry::FindExisting() const {
    int16_t destination = DestinationId();
    if (destination == kDestWindows || destination == kDestSystem) {
        const CDestinationMap& table = MenderRunState().m_destinations;
        std::string name = MemberFileName();
        for (int16_t folder : {kDestWindows, kDestSystem}) {
            std::string path = GetDestinationPath(table, folder) + name;
            if (FileExists(path)) return path;
        }
        return std::string();
    }
    return FileExists(m_strTargetPath) ? m_strTargetPath : std::string();
}

CInstallEntry::Decision CInstallEntry::Decide(const std::string& existing) const {
    Decision decision;
    decision.oldHasVersion = GetFileVersion64(existing, &decision.oldVersion);
    decision.newHasVersion = GetFileVersion64(m_strTempPath, &decision.newVersion);
    if (!Contains(Options(), "newer")) return decision;
    // Marks the shared decision as kept, with its reason, and returns a copy of it.
    auto keep = [&](const char* why) {
        decision.replace = false;
        decision.why = why;
        return decision;
    };
    if (decision.oldHasVersion && !decision.newHasVersion) return keep("the new file has no version");
    if (decision.newHasVersion && !decision.oldHasVersion) return decision;
    if (decision.oldHasVersion && decision.newHasVersion && decision.oldVersion != decision.newVersion) {
        if (decision.newVersion > decision.oldVersion) return decision;
        return keep("newer version");
    }
    // Reached with equal versions or with neither file versioned; equal times fall through to
    // replace.
    if (ModificationTime(existing) > ModificationTime(m_strTempPath))
        return keep(decision.oldHasVersion ? "same version, newer time" : "no version, newer time");
    return decision;
}

// Asking for delete and write access with full sharing fails while another handle forbids that
// access; the handle is closed at once.
bool CanReplaceNow(const std::string& existing) {
    HANDLE file = CreateFileA(existing.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::string CInstallEntry::TargetPath() const {
    int16_t destinationId = DestinationId();
    if (destinationId == kDestNone) return std::string();
    return GetDestinationPath(MenderRunState().m_destinations, destinationId) + MemberFileName();
}

// Leaves m_strTargetPath and m_strTempPath set; the scratch file is named after the member and
// lies inside scratchFolder, not beside the target.
bool CInstallEntry::PlanEntry(const std::string& scratchFolder, Planned* planned) {
    m_strTargetPath = TargetPath();
    if (m_strTargetPath.empty()) return false;
    m_strTempPath = MakeTempName(scratchFolder + MemberFileName());
    // Removes the scratch file when PlanEntry returns or throws, clearing its attributes first so
    // a read-only extraction can still be deleted.
    struct Scratch {
        const std::string& path;
        ~Scratch() {
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    } scratch{m_strTempPath};
    ExtractToTemp();
    planned->target = m_strTargetPath;
    planned->existing = FindExisting();
    if (!planned->existing.empty()) {
        planned->decision = Decide(planned->existing);
    } else {
        // With nothing to compare against, the default decision (replace) stands, but the new
        // file's version is still reported.
        planned->decision = Decision();
        planned->decision.newHasVersion = GetFileVersion64(m_strTempPath, &planned->decision.newVersion);
    }
    // A file counts as in use only when it would be replaced and cannot be opened for replacement
    // now.
    planned->inUse = !planned->existing.empty() && planned->decision.replace && !CanReplaceNow(planned->existing);
    return true;
}

void CInstallEntry::ExtractToTemp() {
    // Names the temporary path as the output that the source's ExtractEntry writes to.
    m_strOutputPath = m_strTempPath;
    try {
        m_pSource->ExtractEntry(*this);
    } catch (...) {
        // Errors from Close are swallowed so that the extraction error is the one rethrown.
        if (IsOpen()) {
            try {
                Close();
            } catch (...) {
            }
        }
        SetFileAttributesA(m_strTempPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(m_strTempPath.c_str());
        throw;
    }
}

// Always throws. The temporary file is deleted and m_bInstalled cleared first, so the failed
// member leaves no temporary file and is not recorded.
void CInstallEntry::FailPlacing(const std::string& what, unsigned long error) {
    DeleteFileA(m_strTempPath.c_str());
    m_bInstalled = false;
    std::string message = what + ": " + GetLastErrorText(error);
    WriteErrorLine(message);
    throw CFileException(CFileException::OsErrorToCause(static_cast<long>(error)), static_cast<long>(error),
                         m_strTargetPath);
}

void CInstallEntry::MoveIntoPlace(bool replaceExisting) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target already exists.
    DWORD flags = replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExA(m_strTempPath.c_str(), m_strTargetPath.c_str(), flags)) {
        DWORD error = GetLastError();
        FailPlacing("Cannot move '" + m_strTempPath + "' to '" + m_strTargetPath + "'", error);
    }
    m_bInstalled = true;
}

void CInstallEntry::PutInPlace(const std::string& existing, bool keep) {
    // False when the file was found in the other of the Windows and System folders.
    bool existingIsTarget = SamePath(existing, m_strTargetPath);
    // A run that keeps what it replaces copies the old file into its backup folder first. A file that
    // cannot be read now (in use without sharing) goes aside and into the backup at the restart instead
    // of being deleted.
    bool intoBackup = false;
    if (keep) {
        m_strKept = RunJournal().NewBackupPath(MemberFileName());
        // With no backup folder the replacement still goes ahead, with m_strKept empty, so nothing
        // is recorded as kept.
        if (m_strKept.empty()) {
            WriteWarningLine("Cannot keep a copy of '" + existing + "': no backup folder");
        } else if (CopyFileA(existing.c_str(), m_strKept.c_str(), FALSE)) {
            SetFileAttributesA(m_strKept.c_str(), FILE_ATTRIBUTE_NORMAL);
        } else {
            // A failed copy is taken to mean the file cannot be read now; the path below then
            // moves it into m_strKept at the restart.
            intoBackup = true;
        }
    }
    if (existingIsTarget && !intoBackup) {
        // One replace: the target is never missing, whatever happens between two calls.
        if (MoveFileExA(m_strTempPath.c_str(), m_strTargetPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            m_bInstalled = true;
            return;
        }
    } else if (!existingIsTarget && !intoBackup && DeleteFileA(existing.c_str())) {
        // The old copy was deleted from the other folder; the new file now moves to the target
        // without replacing anything.
        MoveIntoPlace(false);
        return;
    }
    // In use: the old file moves aside to a free name in its own folder and goes at the next restart.
    std::string aside = MakeTempName(existing);
    if (!MoveFileA(existing.c_str(), aside.c_str())) {
        DWORD error = GetLastError();
        FailPlacing("Cannot replace the file '" + existing + "'", error);
    }
    m_strAside = aside;
    // Schedules either the move of the aside file into the backup or its deletion. A failed backup
    // move clears m_strKept, so the copy is not counted as kept.
    if (intoBackup && !Platform().MoveFileExA(aside.c_str(), m_strKept.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT)) {
        WriteWarningLine("Cannot keep '" + existing + "' at the next restart: " + GetLastErrorText(GetLastError()));
        ShowMessageBox(nullptr, "Failed to move the file", "", MB_OK | MB_ICONEXCLAMATION);
        m_strKept.clear();
    } else if (!intoBackup && !Platform().MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        WriteWarningLine("Cannot remove '" + aside + "' at the next restart: " + GetLastErrorText(GetLastError()));
        ShowMessageBox(nullptr, "Failed to move the file", "", MB_OK | MB_ICONEXCLAMATION);
    }
    // Set once the file is aside, whether or not scheduling the restart step succeeded.
    SetRebootFlag();
    // The target is free now when the old file was the target itself; otherwise the replace flag
    // covers a file already there.
    if (!MoveFileExA(m_strTempPath.c_str(), m_strTargetPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD error = GetLastError();
        // The old file goes back under its name rather than leave the target missing.
        MoveFileA(aside.c_str(), existing.c_str());
        m_strAside.clear();
        FailPlacing("Cannot move '" + m_strTempPath + "' to '" + m_strTargetPath + "'", error);
    }
    m_bInstalled = true;
}

// Resets the per-member state because MVAExtractFiles reuses one entry for every member. Keeping
// backups needs both a record and an active run journal.
int CInstallEntry::InstallEntry(CInstalledFileLog* record) {
    m_bInstalled = false;
    m_bReplaced = false;
    m_strKept.clear();
    m_strAside.clear();
    CRunJournal& journal = RunJournal();
    const bool keep = record && journal.Active();
    int16_t destinationId = DestinationId();
    if (destinationId == kDestNone) return -1;

    CMenderRunState& state = MenderRunState();
    std::string folder = GetDestinationPath(state.m_destinations, destinationId);
    if (!CreateFolderWithParents(folder)) {
        DWORD error = GetLastError();
        throw CFileException(CFileException::OsErrorToCause(static_cast<long>(error)), static_cast<long>(error), folder);
    }
    m_strTargetPath = TargetPath();
    // The temporary name lies in the target's own folder, so the final move is a rename within one
    // folder.
    m_strTempPath = MakeTempName(m_strTargetPath);
    ExtractToTemp();

    DWORD attributes = GetFileAttributesA(m_strTempPath.c_str());
    // A read-only temporary file would make the DeleteFileA calls on it fail.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(m_strTempPath.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);

    std::string existing = FindExisting();
    if (existing.empty()) {
        MoveIntoPlace(false);
    } else if (!ShouldReplace(existing)) {
        // The existing file is kept: the extraction is discarded and m_bInstalled stays false, so
        // nothing is recorded below.
        DeleteFileA(m_strTempPath.c_str());
    } else {
        // Set before PutInPlace; when it throws, neither the record nor the journal is reached.
        m_bReplaced = true;
        try {
            PutInPlace(existing, keep);
        } catch (...) {
            // Nothing was replaced: a copy made for it is of no use.
            if (keep && !m_strKept.empty() && m_strAside.empty()) DeleteFileA(m_strKept.c_str());
            throw;
        }
    }

    auto item = state.m_programItems.find(ProgramItemKey(MemberFileName()));
    // The program item gets the target path even when the existing file was kept.
    if (item != state.m_programItems.end()) item->second.m_strInstalledPath = m_strTargetPath;

    if (record && m_bInstalled) {
        const CDestination& destination = state.m_destinations.at(destinationId);
        std::string group = m_pSource && m_pSource->m_pGroup ? m_pSource->m_pGroup->m_strName : std::string();
        const bool shared = Contains(Options(), "shared");
        CInstalledFileLog::Written written = record->Record(group, MemberFileName(), destination, m_bInstalled,
                                                            m_bReplaced, shared, m_strTargetPath);
        if (keep && m_bReplaced) {
            // Keep is called only when a backup copy exists; its result tells the journal whether
            // the kept copy was recorded.
            const bool recorded = !m_strKept.empty() && record->Keep(m_strTargetPath, m_strKept, existing);
            journal.Replaced(m_strTargetPath, existing, m_strKept, m_strAside, written, destinationId, shared, recorded);
        } else if (keep) {
            journal.Added(m_strTargetPath, written, destinationId, shared);
        }
    }
    return 0;
}
