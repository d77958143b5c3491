/*
 * Implements the engine's exported operations. The check path reads SETUP.INF from the given
 * folder and compares the patch DLL's version-build word with the installed product's registry
 * record. It also fills the host's byte record. The install and uninstall paths take the
 * per-machine named mutex, fill the host's setup record, bind to the host and send the chain to
 * the first step. StartChain turns a failure of that first move into an immediate end with result
 * 1, and returns the mutex either way.
 */
#include "mender/patch_entry.h"

#include <cstring>
#include <string>

#include "common/message_box.h"
#include "common/sp_log.h"
#include "mender/archive/exceptions.h"
#include "mender/engine_text.h"
#include "mender/error_report.h"
#include "mender/host.h"
#include "mender/host_record.h"
#include "mender/resource.h"
#include "mender/run_switches.h"
#include "mender/step_runner.h"
#include "mender/warning_dialog.h"
#include "tackle/build_range.h"
#include "tackle/pell_registry.h"
#include "tackle/platform.h"
#include "tackle/settings.h"
#include "tackle/setup_icf.h"
#include "tackle/setup_inf.h"
#include "tackle/setup_info.h"
#include "tackle/version_query.h"

namespace {

// Starts the editor for the ICF, shown normally; true when it started.
bool StartNotepad(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into its command line, so a writable copy is passed.
    std::string line = commandLine;
    // The launch goes through Platform(), so an installed platform table can refuse it.
    if (!Platform().CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process))
        return false;
    // Both handles are closed at once, because nothing waits on the editor.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// A null or empty computer name: this computer.
const char* Machine(const char* computer) { return computer && *computer ? computer : nullptr; }

std::string ReadProfileText(const std::string& file, const char* section, const char* key, const char* fallback,
                            DWORD size) {
    // Reads at most size characters plus the terminator, and cuts the buffer to the length
    // reported; with size 259, up to 259 characters are returned.
    std::string buffer(size + 1, '\0');
    DWORD length = GetPrivateProfileStringA(section, key, fallback, &buffer[0], size + 1, file.c_str());
    buffer.resize(length);
    return buffer;
}

std::string WindowsFolderFile(const char* name) {
    char folder[MAX_PATH + 1] = {};
    UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    // A failed or over-long GetWindowsDirectoryA result gives an empty folder, so the result is
    // the bare name behind a backslash.
    std::string path(folder, length < MAX_PATH ? length : 0);
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + name;
}

// Takes the build from the high 16 bits, or the byte at bits 8-15; 0x04D20105 gives 1234 with high
// and 1 without.
int Split(unsigned long word, bool high) { return static_cast<int>(high ? word >> 16 : (word >> 8) & 0xFF); }

// Prepares a run: takes the mutex and fills the host's record. 0 when another run holds the mutex.
HANDLE PrepareRun(tagSETUP_INFO* info, bool uninstall) {
    if (RunActive()) return nullptr;   // this process already runs a patch
    // The mutex is created as already owned, and the zero-timeout wait then decides. If another
    // run holds it, the wait times out and the handle is closed; WAIT_ABANDONED means a former
    // owner ended without releasing it, and the mutex is taken over.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kPatchMutexName);
    if (!mutex) return nullptr;
    DWORD wait = WaitForSingleObject(mutex, 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return nullptr;
    }
    FillSetupInfo(info, uninstall);
    return mutex;
}

}  // namespace

void FillSetupInfo(tagSETUP_INFO* info, bool uninstall) {
    const std::string uninstallLog = WindowsFolderFile("UNINPTCH.LOG");
    info->SetText(tagSETUP_INFO::kProductName, "");
    if (uninstall) {
        info->SetText(tagSETUP_INFO::kProfile, uninstallLog);
    } else {
        std::string program = host::ProgramPath();
        size_t slash = program.find_last_of("\\/");
        size_t dot = program.rfind('.');
        // Only a dot after the last separator counts as the extension, so "C:\X\SETUP.EXE" gives
        // "C:\X\SETUP" and then "C:\X\SETUP.INI".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) program.resize(dot);
        info->SetText(tagSETUP_INFO::kProfile, program + ".INI");
    }
    // The trace file is the uninstall log for both install and uninstall runs.
    info->SetText(tagSETUP_INFO::kTraceFile, uninstallLog);
    // A MIF file the host already named is kept.
    if (info->Text(tagSETUP_INFO::kMIFFile).empty())
        info->SetText(tagSETUP_INFO::kMIFFile, WindowsFolderFile("MENDER.MIF"));
    info->SetText(tagSETUP_INFO::kLogFile, "C:\\MENDER.LOG");
    info->SetInt(tagSETUP_INFO::kProductTypeOffset, 33);
    info->SetInt(2108, 0);
    static const char kUninstaller[] = "UNINPTCH.EXE";
    // The uninstaller name is copied with its terminator into the record's raw bytes.
    std::memcpy(info->bytes + 2112, kUninstaller, sizeof kUninstaller);
}

namespace {

// Starts the chain at `first`; the handle goes to the host. Nothing raised here leaves the library:
// a chain that cannot start ends at once with end result 1.
HANDLE StartChain(tagSETUP_INFO* info, bool uninstall, int first) {
    HANDLE mutex = PrepareRun(info, uninstall);
    if (!mutex) return nullptr;
    CSettings settings(info, uninstall ? 1 : 0);
    // Warning mode is set from the batch and ignore-errors flags before the host is bound and the
    // run begins.
    SetWarningMode(settings.BatchOperation() != 0, settings.IgnoreErrors() != 0);
    host::Bind();
    BeginRun(mutex);
    try {
        GoToStep(settings, first);
    } catch (const std::exception& error) {
        const std::string text = "Setup cannot continue: the first setup page could not be shown (" +
                                 std::string(error.what()) + ").";
        WriteErrorLine(text);
        WriteErrorSummaryTo(ErrorSummaryPathFor(host::ProgramPath()), text);
        EndRun(1);
    }
    // The mutex is returned even after EndRun(1), since the host closes it once the run ends.
    return mutex;
}

}  // namespace

int EngineGetProductInfo(void* record) {
    CSetupInf inf;
    inf.SetNorvalesetupINFName(host::FilePath("SETUP.INF").c_str());
    int subType = inf.GetProductSubType();
    // Nothing is written unless the sub type is within 0..4 and the record is non-null.
    if (subType < 0 || subType > 4 || !record) return 0;
    auto* bytes = static_cast<uint8_t*>(record);
    host_record::WriteText(bytes, HostProductRecord::kNameOffset, HostProductRecord::kNameSize,
                           LoadEngineString(IDS_PRODUCT_DISPLAY_NAME));
    host_record::WriteInt(bytes, HostProductRecord::kFirstFlagOffset, 1);
    host_record::WriteInt(bytes, HostProductRecord::kSecondFlagOffset, 1);
    return 1;
}

// Each refusal logs its line, sets why and returns with result still 16. Only a full pass sets 3.
// The product-code refusal sets why without logging it.
CInstallCheck CheckInstall(const char* computer, void* record, const char* icfFile, const char* infDirectory,
                           int checkFlag) {
    CInstallCheck check;
    auto refuse = [&](const char* line) {
        WriteToOVSpLog(std::string(" - ") + line);
        check.why = line;
        return check;
    };
    WriteToOVSpLog("Begin CheckInstallInfo()!");
    CSetupIcf icf(icfFile);
    if (!infDirectory) return refuse("Setup cannot find SETUP.INF file.");
    std::string folder = infDirectory;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    const std::string inf = folder + "SETUP.INF";
    WriteToOVSpLog(FormatCut(1023, " - INF file =%s", inf.c_str()));

    const std::string library = folder + ReadProfileText(inf, "ProductInfo", "VerDLL", "", 259);
    WriteToOVSpLog(FormatCut(1023, " - Get version from %s", library.c_str()));
    const unsigned long patch = TackleGetVersionBuildNumber(library);
    check.patchWord = patch;
    WriteToOVSpLog(FormatCut(1023, " - Patch Version = %d; Patch Build = %d", Split(patch, false), Split(patch, true)));

    CPellRegistry registry(1, Machine(computer));
    auto* bytes = static_cast<uint8_t*>(record);
    // The installed flag is written before checkFlag is tested, so the record reflects the
    // registry even when the check refuses.
    if (bytes) host_record::WriteInt(bytes, HostProductRecord::kInstalledOffset, registry.IsNorvaleInstalled());
    const tagProductStruct installed = registry.GetNorvaleProductInfo();
    const unsigned long existing = installed.VersionBuild();
    check.installedWord = existing;

    // A checkFlag of 0 always refuses, as does a null record.
    if (checkFlag == 0 || !bytes || host_record::Installed(bytes) == 0)
        return refuse("Setup detects that the pre-requisit product has not been installed.");
    WriteToOVSpLog(FormatCut(1023, " - Existing Version = %d; Existing Build = %d", Split(existing, false),
                             Split(existing, true)));
    // The low 16 bits must match: 0x04D20105 against 0x05000105 passes, while 0x04D20106 fails.
    if ((existing & 0xFFFF) != (patch & 0xFFFF))
        return refuse("Setup detects that the proper version of product doesn't exist.");
    const std::string shortName = ReadProfileText(inf, "Setup", "ProductShortName", "", 259);
    int low = 0, high = 0;
    // The build range is read from [BuildNumber] under the product's short name, with "0" as the
    // default; the installed build (high 16 bits) must lie within low..high inclusive.
    ParseBuildRange(ReadProfileText(inf, "BuildNumber", shortName.c_str(), "0", kBuildRangeMaxLength), &low, &high);
    check.low = low;
    check.high = high;
    const int build = Split(existing, true);
    if (build < low || build > high) return refuse("Setup detects that the product installed is NOT upgradable.");
    if (shortName == "NVNT" && installed.ProductCode() != 24 && installed.ProductCode() != 105) {
        check.why = "The installed product is not the base product this patch is for (product type " +
                    std::to_string(installed.ProductCode()) + ").";
        return check;
    }
    check.result = 3;
    return check;
}

int EngineCheckInstallInfo(const char* computer, void*, void*, void*, void*, void* record, const char* icfFile,
                           const char* infDirectory, int checkFlag) {
    return CheckInstall(computer, record, icfFile, infDirectory, checkFlag).result;
}

int EngineAllowInstallation(const char* computer, void*, void*, void*, void*, void* record) {
    const int check = static_cast<int>(
        GetPrivateProfileIntA("Setup", "CheckProducts", 0, host::FilePath("RSETUP.INI").c_str()));
    CPellRegistry registry(0, Machine(computer));
    const std::string home = registry.GetNorvaleHomeDir();
    // Refuses only when CheckProducts is nonzero and a home folder is registered.
    if (check != 0 && !home.empty()) return 0;
    if (record) {
        static const char kDefault[] = "Default";
        // Writes "Default" with its terminator, 8 bytes, into the record.
        host_record::WriteText(static_cast<uint8_t*>(record), HostProductRecord::kSetupTypeOffset, sizeof kDefault,
                               kDefault);
    }
    return 1;
}

int EngineCreateSilentConfigIni(void*, void*, void*, void*, char* path) {
    if (!path) return 1;
    size_t length = strnlen(path, MAX_PATH);
    // No terminator within the first 260 characters means the path is refused.
    if (length == MAX_PATH) return 1;   // not a path this engine can work on
    static const char kIcf[] = "UPDATE.ICF";
    if (length > 0 && path[length - 1] == '\\') {
        // "C:\ICF\" (7) plus the 10 characters of the name is 17, so it becomes
        // "C:\ICF\UPDATE.ICF"; a total of 260 or more is refused, leaving room for the terminator.
        if (length + sizeof kIcf - 1 >= MAX_PATH) return 1;   // would not fit in 260 characters
        std::memcpy(path + length, kIcf, sizeof kIcf);
    }
    // An existing file is kept as it is; otherwise the template beside the host is copied, and the
    // copy never overwrites a file.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES &&
        !CopyFileA(host::FilePath(kIcf).c_str(), path, TRUE))
        return 1;
    const std::string command = "Notepad.exe " + std::string(path);
    // If the editor cannot start, a message is shown and the result is still 0.
    if (!StartNotepad(command))
        ShowMessageBox(host::FindMainWindow(GetCurrentThreadId()), FormatInserts(LoadEngineString(IDS_OPEN_ICF_FAILED), path),
                       "Setup", MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

HANDLE EngineInstall(tagSETUP_INFO* info) {
    if (!info) return nullptr;
    const std::string inf = host::FilePath("SETUP.INF");
    SetStandAlonePatch(static_cast<int>(GetPrivateProfileIntA("Setup", "StandAlonePatch", 0, inf.c_str())));
    SetOverwriteLog(static_cast<int>(GetPrivateProfileIntA("Setup", "OverwriteLog", 0, inf.c_str())));
    const std::string log = SpLogPath();
    // A missing log is created empty; an existing one is deleted when OverwriteLog is nonzero.
    if (GetFileAttributesA(log.c_str()) == INVALID_FILE_ATTRIBUTES) {
        HANDLE file = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    } else if (OverwriteLog()) {
        DeleteFileA(log.c_str());
    }
    WriteToOVSpLog("========================");
    WriteToOVSpLog(StandAlonePatch() ? "Installing patch package" : "Installing Service Pack");
    return StartChain(info, false, IDD_READ_PROFILE_STEP);
}

HANDLE EngineUninstall(tagSETUP_INFO* info) {
    if (!info) return nullptr;
    return StartChain(info, true, 1545);
}

