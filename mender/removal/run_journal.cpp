/*
 * Keeps, for the run going on in the process, a journal of the files it added or replaced and of
 * the registry values it was about to rewrite, and undoes them on request. Begin takes a copy of
 * the record of installed files and names a fresh backup folder; the placing code then calls
 * NewBackupPath, Added and Replaced, and the registry code calls RecordRegistryValueBeforeChange.
 * RollBack walks the entries newest first, puts files back through RemoveFileNowOrAtRestart and
 * PutBackKeptFile, restores the saved values and takes the run's records out of its copy of the
 * log; End drops everything without undoing it.
 */
#include "mender/removal/run_journal.h"

#include <windows.h>

#include <cstdio>

#include "common/files.h"
#include "common/registry_key.h"
#include "common/sp_log.h"
#include "mender/error_report.h"
#include "mender/install/file_placement.h"
#include "tackle/platform.h"

namespace {

// Windows paths compare without regard to case, so "C:\X.DLL" and "c:\x.dll" count as one file.
bool SamePath(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

bool RemoveFileNowOrAtRestart(const std::string& path, bool* atRestart) {
    // A read-only file would make DeleteFileA fail, so its attribute is cleared first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A failed delete of a file that is already gone still counts as success; `*atRestart` is then
    // left as the caller set it.
    if (DeleteFileA(path.c_str()) || !FileExists(path)) return true;
    std::string aside;
    try {
        // When MakeTempName throws, the file is left untouched and the call fails.
        aside = MakeTempName(path);
    } catch (...) {
        return false;
    }
    // Renaming frees the path at once, even while the file is open; only the renamed file waits
    // for the restart.
    if (!MoveFileA(path.c_str(), aside.c_str())) return false;
    Platform().MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    SetRebootFlag();
    *atRestart = true;
    return true;
}

std::string CRunJournal::BackupRoot() {
    char folder[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
    // When the call fails (0) or the folder needs more room than the buffer, the path starts empty
    // and the result is "\PTCHBACK\".
    std::string path(folder, n < MAX_PATH ? n : 0);
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + "PTCHBACK\\";
}

void CRunJournal::Begin(const CInstalledFileLog& log) {
    m_log = log;
    m_entries.clear();
    m_bActive = true;
    m_nNextBackup = 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[64];
    // The folder name is the local time as YYYYMMDDhhmmss, a hyphen and the process id, so runs in
    // two processes in the same second still get different folders.
    snprintf(name, sizeof name, "%04u%02u%02u%02u%02u%02u-%lu", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond, GetCurrentProcessId());
    m_strBackupFolder = BackupRoot() + name + "\\";
}

void CRunJournal::End() {
    // Clears without undoing: the run's changes stay, and a later RollBack finds nothing to do.
    m_bActive = false;
    m_entries.clear();
    m_values.clear();
}

void CRunJournal::RegistryValue(const CSavedRegistryValue& value, bool logged) {
    // Only the first value seen for an identity is kept, so a rollback writes back the state
    // before the run's first change, not a later one.
    for (const SavedValue& saved : m_values)
        if (saved.m_value.Identity() == value.Identity()) return;
    m_values.push_back({value, logged});
}

std::string CRunJournal::NewBackupPath(const std::string& fileName) {
    if (!CreateFolderWithParents(m_strBackupFolder)) return std::string();
    for (;;) {
        // The counter keeps rising across calls, so two files of one name get different paths,
        // e.g. "1-a.dll" then "2-a.dll"; a name already present is skipped.
        std::string path = m_strBackupFolder + std::to_string(++m_nNextBackup) + "-" + fileName;
        if (!FileExists(path)) return path;
    }
}

void CRunJournal::Added(const std::string& target, const CInstalledFileLog::Written& written, int16_t destination,
                        bool shared) {
    Entry entry;
    entry.m_strTarget = target;
    entry.m_written = written;
    entry.m_nDestination = destination;
    entry.m_bShared = shared;
    m_entries.push_back(entry);
}

void CRunJournal::Replaced(const std::string& target, const std::string& original, const std::string& kept,
                           const std::string& aside, const CInstalledFileLog::Written& written, int16_t destination,
                           bool shared, bool keptRecorded) {
    Entry entry;
    entry.m_strTarget = target;
    entry.m_strOriginal = original;
    entry.m_strKept = kept;
    entry.m_strAside = aside;
    entry.m_bReplaced = true;
    entry.m_bKeptRecorded = keptRecorded;
    entry.m_written = written;
    entry.m_nDestination = destination;
    entry.m_bShared = shared;
    m_entries.push_back(entry);
}

bool PutBackKeptFile(const std::string& kept, const std::string& original, const std::string& target,
                     bool* atRestart) {
    // When the old file lived somewhere other than the target, the run's new file at the target is
    // taken away as well.
    if (!SamePath(original, target)) RemoveFileNowOrAtRestart(target, atRestart);
    // MOVEFILE_COPY_ALLOWED lets the kept copy come back from another volume.
    if (MoveFileExA(kept.c_str(), original.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return true;
    // The file there is in use: it goes aside now, and the kept copy takes its name at the restart.
    bool restart = false;
    if (!RemoveFileNowOrAtRestart(original, &restart)) return false;
    // The file in the way went at once, so the move can be tried again now.
    if (!restart) return MoveFileExA(kept.c_str(), original.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    // The original's name is now free, but the kept copy takes it only at the restart.
    if (!Platform().MoveFileExA(kept.c_str(), original.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
        return false;
    *atRestart = true;
    return true;
}

bool CRunJournal::RollBack() {
    bool complete = true;
    // Newest first, so when one target was replaced twice, the oldest file is the last one put
    // back and stays.
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        bool atRestart = false;
        bool back = true;
        if (!entry->m_bReplaced) {
            // An added file had nothing before it: taking it away is the whole undo.
            back = RemoveFileNowOrAtRestart(entry->m_strTarget, &atRestart);
        } else if (!entry->m_strAside.empty() && FileExists(entry->m_strAside)) {
            // The old file is still under the name it was given while in use: it takes its name back
            // (what was to happen to it at the restart then finds nothing to do).
            if (!SamePath(entry->m_strOriginal, entry->m_strTarget)) RemoveFileNowOrAtRestart(entry->m_strTarget, &atRestart);
            SetFileAttributesA(entry->m_strOriginal.c_str(), FILE_ATTRIBUTE_NORMAL);
            back = MoveFileExA(entry->m_strAside.c_str(), entry->m_strOriginal.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
            // Once the old file has its name back, its copy in the backup folder is no longer
            // needed.
            if (back && !entry->m_strKept.empty()) DeleteFileA(entry->m_strKept.c_str());
        } else if (!entry->m_strKept.empty() && FileExists(entry->m_strKept)) {
            back = PutBackKeptFile(entry->m_strKept, entry->m_strOriginal, entry->m_strTarget, &atRestart);
        } else {
            // Neither the aside name nor a kept copy remains, so nothing can be put back.
            back = false;
        }
        if (!back) {
            complete = false;
            WriteErrorLine("Cannot put back '" + (entry->m_bReplaced ? entry->m_strOriginal : entry->m_strTarget) +
                           "': " + GetLastErrorText(GetLastError()));
        }
        // The log forgets the entry whether or not the file came back.
        m_log.Forget(entry->m_written, entry->m_nDestination, entry->m_bShared, entry->m_strTarget);
        if (entry->m_bKeptRecorded) m_log.ForgetKept(entry->m_strTarget);
    }
    for (auto saved = m_values.rbegin(); saved != m_values.rend(); ++saved) {
        if (!saved->m_value.Restore()) {
            complete = false;
            WriteErrorLine("Cannot put back the registry value '" + saved->m_value.m_strName + "' of '" +
                           saved->m_value.m_strSubKey + "'");
        }
        // Only lines this run added are forgotten; a value the log already held from an earlier
        // run of the product keeps that earlier state.
        if (saved->m_bLogged) m_log.ForgetRegistryValue(saved->m_value.Identity());
    }
    m_entries.clear();
    m_values.clear();
    // RemoveDirectoryA removes only an empty folder, so kept copies that were not moved back keep
    // it.
    RemoveDirectoryA(m_strBackupFolder.c_str());
    return complete;
}

CRunJournal& RunJournal() {
    static CRunJournal journal;
    return journal;
}

void RecordRegistryValueBeforeChange(HKEY root, const std::string& subKey, const std::string& name) {
    CRunJournal& journal = RunJournal();
    // Without an active run nothing is read or recorded.
    if (!journal.Active()) return;
    const CSavedRegistryValue value = CSavedRegistryValue::Read(root, subKey, name);
    CInstalledFileLog log = journal.Log();
    // The log reports whether it took the line from this run, so the rollback forgets only lines
    // this run added.
    const bool logged = log.RecordRegistryValue(value.Identity(), value.ToLine());
    journal.RegistryValue(value, logged);
}

void RecordRegistryKeyBeforeChange(HKEY root, const std::string& subKey) {
    RegistryKey key;
    if (key.Open(root, subKey, KEY_READ) != ERROR_SUCCESS) return;
    std::vector<std::string> names;
    // Values are enumerated by index until RegEnumValueA fails, which includes the end of the
    // list; every name is gathered before any value is recorded.
    for (DWORD index = 0;; ++index) {
        // 16384 characters hold the longest value name the registry allows plus its terminating
        // null.
        char name[16384];
        DWORD length = sizeof name;
        if (RegEnumValueA(key.Handle(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // On success `length` holds the name's length without the terminating null.
        names.emplace_back(name, length);
    }
    for (const std::string& name : names) RecordRegistryValueBeforeChange(root, subKey, name);
}
