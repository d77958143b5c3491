#pragma once
// What one patch run changed among the files, newest last, so that a run that cannot finish puts the
// machine back as it found it. Every file a run replaces is first kept in the run's backup folder (the
// Windows folder + "\PTCHBACK\<run>\"); the record of installed files notes the first kept copy of each
// file, which a later removal of the patch puts back.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mender/install/installed_file_log.h"
#include "mender/removal/registry_record.h"

class CRunJournal {
public:
    // Starts a run that records into `log`. Until Begin (and after End) the journal is inactive and
    // the installation keeps nothing.
    void Begin(const CInstalledFileLog& log);
    void End();
    bool Active() const { return m_bActive; }
    const CInstalledFileLog& Log() const { return m_log; }

    // A free path in the run's backup folder for a file of that name (the folder is created).
    // "" when the folder cannot be created.
    std::string NewBackupPath(const std::string& fileName);
    const std::string& BackupFolder() const { return m_strBackupFolder; }

    // A file the run put where there was none.
    void Added(const std::string& target, const CInstalledFileLog::Written& written, int16_t destination, bool shared);
    // A file the run replaced: `original` is where the old file was (the target, or the same name in the
    // Windows or System folder), `kept` its copy in the backup folder ("" when none could be made);
    // `aside` the name the old file was given when it was in use ("" when it was not).
    void Replaced(const std::string& target, const std::string& original, const std::string& kept,
                  const std::string& aside, const CInstalledFileLog::Written& written, int16_t destination,
                  bool shared, bool keptRecorded);

    // A registry value as it was before the run first changed it (later calls for the same value are
    // ignored); `logged`: the record of installed files got its line from this run.
    void RegistryValue(const CSavedRegistryValue& value, bool logged);

    // Puts back every file of the run, newest first, and every registry value it recorded, and takes
    // its records out of the log. True when every file and value is back (a file that is in use goes back at the next restart and counts as back).
    bool RollBack();
    size_t Size() const { return m_entries.size() + m_values.size(); }

    // The Windows folder + "\PTCHBACK\".
    static std::string BackupRoot();

private:
    struct Entry {
        std::string m_strTarget;
        std::string m_strOriginal;
        std::string m_strKept;
        std::string m_strAside;
        bool m_bReplaced = false;
        bool m_bKeptRecorded = false;
        CInstalledFileLog::Written m_written;
        int16_t m_nDestination = 0;
        bool m_bShared = false;
    };
    bool m_bActive = false;
    CInstalledFileLog m_log{std::string(), std::string()};
    std::string m_strBackupFolder;
    int m_nNextBackup = 0;
    std::vector<Entry> m_entries;
    struct SavedValue {
        CSavedRegistryValue m_value;
        bool m_bLogged = false;
    };
    std::vector<SavedValue> m_values;
};

// The journal of the run going on in this process.
CRunJournal& RunJournal();

// Records a registry value before the caller rewrites it: in the record of installed files of the run
// going on (once per product and value) and in the run's journal (once per run). Does nothing when no
// run with a journal is going on.
void RecordRegistryValueBeforeChange(HKEY root, const std::string& subKey, const std::string& name);
// The same for every value of a key (the product descriptors of a product key, for instance).
void RecordRegistryKeyBeforeChange(HKEY root, const std::string& subKey);

// Takes a file away: at once, or at the next restart when it is in use (renamed aside first, so that
// its name is free now; the run's reboot flag is set and `*atRestart` too). A file that is not there
// counts as taken away. False when neither works.
bool RemoveFileNowOrAtRestart(const std::string& path, bool* atRestart);

// Puts `kept` back at `original` and takes `target` away when it is another file: at once, or, for a
// file in use, at the next restart (then `*atRestart` is set). False when neither could be arranged.
bool PutBackKeptFile(const std::string& kept, const std::string& original, const std::string& target,
                     bool* atRestart);
