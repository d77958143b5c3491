/*
 * Undoes a product patch from its record of installed files and rolls back a failed run.
 * RemovePatchFiles walks the log's records and finds each file's folder in field 2 of its recorded
 * destination line. It lowers the file's shared count where it has one, then restores the kept
 * original, keeps the file or deletes it. CallRemovalLibraries loads optional suite libraries from
 * the source folder and calls one export in each; RollBackRun hands the run journal its rollback.
 */
#include "mender/removal/patch_removal.h"

#include <windows.h>

#include "common/files.h"
#include "common/sp_log.h"
#include "mender/error_report.h"
#include "mender/host.h"
#include "mender/install/install_entry.h"
#include "mender/install/installed_file_log.h"
#include "mender/install/shared_dll_count.h"
#include "mender/profile/destination.h"
#include "mender/profile/profile_fields.h"
#include "mender/removal/run_journal.h"
#include "tackle/pell_registry.h"
#include "tackle/platform.h"

namespace {

std::string ReadInf(const char* key) {
    char text[260] = {};
    // Values longer than the 260-byte buffer are cut; a missing SETUP.INF or key gives an empty
    // name.
    GetPrivateProfileStringA("Setup", key, "", text, sizeof text, host::FilePath("SETUP.INF").c_str());
    return text;
}

}  // namespace

std::string PatchProductName(const CSettings& settings) {
    std::string name = settings.ProductName();
    if (name.empty()) name = ReadInf("ProductShortName");
    if (name.empty()) name = ReadInf("ProductName");
    return name;
}

CRemovalResult RemovePatchFiles(CInstalledFileLog& log, const std::function<void(const std::string&)>& onFile) {
    TraceScope trace("RemovePatchFiles()");
    CRemovalResult result;
    for (const CInstalledFileRecord& record : log.Records()) {
        std::string folder;
        // Field 2 of a destination line is the record's own folder, as ReadDestinations lays it
        // out; only that folder is used here, never one derived from a parent.
        ExtractProfileField(log.DestinationLine(record.m_nDestination), 2, &folder);
        if (folder.empty()) {
            WriteErrorLine("No folder is recorded for '" + record.m_strFileName + "'");
            ++result.m_nFailed;
            continue;
        }
        if (folder.back() != '\\') folder += '\\';
        const std::string target = folder + record.m_strFileName;
        if (onFile) onFile(target);

        long remaining = 0;
        // The count is lowered before the decision below, so a replaced file's count falls too,
        // even though its old copy is put back.
        if (record.m_bShared) {
            remaining = CPellRegistry::DecrementSharedDLLCount(target.c_str());
        } else if (record.m_nDestination == kDestSystem) {
            CSharedDllCount count(target);
            count.Decrement();
            remaining = static_cast<long>(count.Count());
        }

        bool done = true;
        std::string kept, original;
        // A replaced file is put back whatever count remains; only added files are kept or deleted
        // by their count.
        if (record.m_bReplaced) {
            if (log.KeptCopy(target, &kept, &original) && FileExists(kept)) {
                done = PutBackKeptFile(kept, original, target, &result.m_bRestart);
                if (done) ++result.m_nRestored;
            } else {
                // Nothing of the old file was kept: the patched file stays rather than leave none.
                WriteWarningLine("No copy of the file the patch replaced at '" + target + "' was kept");
                done = false;
            }
        } else if (remaining > 0) {
            ++result.m_nKept;
        } else {
            done = RemoveFileNowOrAtRestart(target, &result.m_bRestart);
            if (done) ++result.m_nRemoved;
        }
        if (!done) {
            ++result.m_nFailed;
            WriteErrorLine("Cannot remove or put back '" + target + "'");
        } else {
            WriteToOVSpLog("INFO: " + std::string(record.m_bReplaced ? "Put back: " : "Removed: ") + target);
        }
    }
    return result;
}

int CallRemovalLibraries(const std::string& sourceFolder) {
    int called = 0;
    struct Library {
        const char* file;
        const char* function;
    };
    // The directory-service library goes by the name of its setup library in the source folder.
    const Library libraries[] = {{"PELLDS.DLL", "PellDSRemove"}, {"PELLPROD.DLL", "CPGetNumberOfProducts"}};
    for (const Library& library : libraries) {
        // sourceFolder is joined without a separator, so it must end with one.
        const std::string path = sourceFolder + library.file;
        if (!FileExists(path)) {
            WriteToOVSpLog(std::string("INFO: ") + library.file + " is not in the source folder: skipped");
            continue;
        }
        HMODULE module = LoadLibraryA(path.c_str());
        if (!module) {
            WriteWarningLine(std::string("Cannot load ") + path);
            continue;
        }
        using Function = int(WINAPI*)();
        auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, library.function)));
        // A library without the export is still unloaded but not counted.
        if (function) {
            const int answer = function();
            WriteToOVSpLog(std::string("INFO: ") + library.function + " answered " + std::to_string(answer));
            ++called;
        }
        FreeLibrary(module);
    }
    return called;
}

bool RollBackRun() {
    CRunJournal& journal = RunJournal();
    // An inactive or empty journal means nothing changed, so no trace is written and the result is
    // true.
    if (!journal.Active() || journal.Size() == 0) return true;
    TraceScope trace("RollBackRun()");
    const bool complete = journal.RollBack();
    WriteToOVSpLog(complete ? "INFO: Every file and registry value the run had changed was put back"
                            : "ERROR: Not everything the run had changed could be put back");
    return complete;
}
