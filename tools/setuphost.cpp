// setuphost: the reference product setup. A product team ships it beside mender.dll, tackle.dll,
// SETUP.INF, the install profile (setuphost.INI) and the pack's archives; the update program starts it
// with "-SMSInstall:<ICF>" for an unattended run.
//
//   setuphost [-SMSInstall[:<ICF>]] [-IgnoreErrors] [-MIF:<file>] [-PrepareICF[:<path>]]
//   setuphost -SMSUninstall[:<ICF>] | -Uninstall  [-MIF:<file>] [-Group:<program group>]
//   setuphost -Plan:<file> [-SMSInstall:<ICF>] [-IgnoreErrors]
//
//   -SMSInstall:<ICF>   a silent, batch run with that answer file (the path may be in double quotes;
//                       without a path, UPDATE.ICF beside setuphost). Without the switch: interactive.
//   -IgnoreErrors       a batch run goes on with the next source after a file that cannot be installed
//   -MIF:<file>         writes the installation status to that MIF file
//   -PrepareICF[:path]  only prepares an answer file for a later silent run (copies UPDATE.ICF to the
//                       path and opens it in Notepad), then ends
//   -SMSUninstall:<ICF> removes the patch again, silently (batch); -Uninstall does it with its pages
//   -Group:<name>       the product's program group, whose program items a removal takes away
//   -Plan:<file>        changes nothing: writes to the file what a batch run would do (the path may be
//                       in double quotes); exit code 0 when the plan was made, 1603 when it could not
//                       be (its last line, "ERROR: ...", says why). No window is shown. The SETUPPLAN
//                       resource (setuphost.rc) tells update.exe's plan that this switch is understood.
//
// It asks the engine, in this order, GetProductInfo, CheckInstallInfo, AllowInstallation, then Install
// (a removal: GetProductInfo, then Uninstall), and keeps its (hidden) main window's messages running until the engine's end message. Exit code: 0
// when the patch was applied, 3010 when it was applied and the computer must restart, 1603 for every
// failure (the patch does not apply, another patch run holds the machine, the run was abandoned).
#include <windows.h>

#include <cstring>
#include <string>

#include "mender/host_record.h"
#include "tackle/mif.h"
#include "tackle/setup_info.h"

namespace {

constexpr UINT kEndMessage = WM_USER + 100;
constexpr int kExitSuccess = 0;
constexpr int kExitRestart = 3010;
constexpr int kExitFailure = 1603;

using GetProductInfoFn = int(WINAPI*)(void*);
using CheckInstallInfoFn = int(WINAPI*)(const char*, void*, void*, void*, void*, void*, const char*, const char*, int);
using AllowInstallationFn = int(WINAPI*)(const char*, void*, void*, void*, void*, void*);
using CreateSilentConfigIniFn = int(WINAPI*)(void*, void*, void*, void*, char*);
using InstallFn = HANDLE(WINAPI*)(tagSETUP_INFO*);
using PlanInstallFn = int(WINAPI*)(tagSETUP_INFO*, void*, const char*);

// An export of the engine as its own type (a null pointer when the engine lacks it).
template <typename Fn>
Fn EngineExport(HMODULE engine, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(engine, name)));
}

// The end of a run: its exit code from the engine's end result, the MIF closed when the engine could
// not do it (no run at all).
int ExitCodeOf(int result) { return result == 0 ? kExitSuccess : result == 2 ? kExitRestart : kExitFailure; }

std::string OwnFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\') + 1);
}

bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Finds "-<name>" (without regard to case) at the start of an argument of the command line. *value is
// what follows a ':' after it: up to the closing quote when the value or the whole argument is quoted,
// else the longest run of blank-separated words that names an existing file, else the first word.
bool FindSwitch(const std::string& line, const std::string& name, bool* hasValue, std::string* value) {
    const std::string wanted = "-" + name;
    for (size_t at = 0; at + wanted.size() <= line.size(); ++at) {
        if (_strnicmp(line.c_str() + at, wanted.c_str(), wanted.size()) != 0) continue;
        const bool argumentQuoted = at > 0 && line[at - 1] == '"';
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t' && !argumentQuoted) continue;
        size_t end = at + wanted.size();
        if (end < line.size() && line[end] != ':' && line[end] != ' ' && line[end] != '"' && line[end] != '\t') continue;
        *hasValue = end < line.size() && line[end] == ':';
        value->clear();
        if (!*hasValue) return true;
        size_t start = end + 1;
        if (start < line.size() && line[start] == '"') {
            size_t close = line.find('"', start + 1);
            *value = line.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
        } else if (argumentQuoted) {
            size_t close = line.find('"', start);
            *value = line.substr(start, close == std::string::npos ? std::string::npos : close - start);
        } else {
            size_t blank = line.find(' ', start);
            *value = line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
            for (size_t next = blank; next != std::string::npos; next = line.find(' ', next + 1)) {
                std::string candidate = line.substr(start, line.find(' ', next + 1) - start);
                if (FileExists(candidate)) *value = candidate;
            }
        }
        *hasValue = !value->empty();
        return true;
    }
    return false;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateHostWindow(HINSTANCE instance) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "SetupHostWindow";
    RegisterClassA(&windowClass);
    // Kept hidden: the engine's pages are the windows a person sees.
    return CreateWindowExA(0, windowClass.lpszClassName, "Setup", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

// Runs messages until the engine's end message (to the window or to the thread); its result.
int WaitForEnd() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == kEndMessage) return static_cast<int>(message.wParam);
        HWND active = GetActiveWindow();
        if (active && IsDialogMessageA(active, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 1;   // the loop was ended from outside: not a completed run
}

// A plan that the engine cannot make at all: its one line.
void WritePlanError(const std::string& planFile, const std::string& why) {
    HANDLE file = CreateFileA(planFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string line = "ERROR: " + why + "\r\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

// -Plan:<file>: what a batch run would do, written to the file by the engine; nothing else changes and
// no window is shown. The answer file is that of -SMSInstall when given, else UPDATE.ICF beside us.
int Plan(HMODULE engine, const std::string& folder, const std::string& line, const std::string& planFile) {
    auto getProductInfo = EngineExport<GetProductInfoFn>(engine, "GetProductInfo");
    auto planInstall = EngineExport<PlanInstallFn>(engine, "PlanInstall");
    if (!getProductInfo || !planInstall) {
        WritePlanError(planFile, "this mender.dll cannot make a plan (no PlanInstall)");
        return kExitFailure;
    }
    bool hasValue = false;
    std::string value;
    const bool silent = FindSwitch(line, "SMSInstall", &hasValue, &value);
    const std::string icf = silent && hasValue ? value : folder + "UPDATE.ICF";
    HostProductRecord record;
    if (getProductInfo(record.bytes) != 1) {
        WritePlanError(planFile, "SETUP.INF in " + folder + " names no product sub type the engine knows (GetProductInfo)");
        return kExitFailure;
    }
    tagSETUP_INFO info;
    info.SetText(tagSETUP_INFO::kSourcePath, folder);
    info.SetText(tagSETUP_INFO::kBatchFile, icf);
    info.SetInt(tagSETUP_INFO::kBatchOperationOffset, 1);
    info.SetInt(tagSETUP_INFO::kIgnoreErrorsOffset, FindSwitch(line, "IgnoreErrors", &hasValue, &value) ? 1 : 0);
    return planInstall(&info, record.bytes, planFile.c_str()) == 1 ? kExitSuccess : kExitFailure;
}

int Run(HINSTANCE instance) {
    const std::string folder = OwnFolder();
    const std::string line = GetCommandLineA();
    bool hasValue = false;
    std::string value;

    bool planned = FindSwitch(line, "Plan", &hasValue, &value);
    const std::string planFile = planned && hasValue ? value : std::string();
    if (planned && planFile.empty()) return kExitFailure;   // nowhere to write it

    HMODULE engine = LoadLibraryA((folder + "mender.dll").c_str());
    if (!engine) {
        if (planned) WritePlanError(planFile, "mender.dll cannot be loaded from " + folder);
        return kExitFailure;
    }
    if (planned) {
        const int exitCode = Plan(engine, folder, line, planFile);
        FreeLibrary(engine);
        return exitCode;
    }
    auto getProductInfo = EngineExport<GetProductInfoFn>(engine, "GetProductInfo");
    auto checkInstallInfo = EngineExport<CheckInstallInfoFn>(engine, "CheckInstallInfo");
    auto allowInstallation = EngineExport<AllowInstallationFn>(engine, "AllowInstallation");
    auto createSilentConfigIni =
        EngineExport<CreateSilentConfigIniFn>(engine, "CreateSilentConfigIni");
    auto install = EngineExport<InstallFn>(engine, "Install");
    auto uninstall = EngineExport<InstallFn>(engine, "Uninstall");
    if (!getProductInfo || !checkInstallInfo || !allowInstallation || !createSilentConfigIni || !install || !uninstall) {
        FreeLibrary(engine);
        return kExitFailure;
    }

    if (FindSwitch(line, "PrepareICF", &hasValue, &value)) {
        char path[MAX_PATH + 1] = {};
        std::string target = hasValue ? value : folder;
        if (target.size() >= MAX_PATH) return kExitFailure;
        memcpy(path, target.c_str(), target.size());
        int result = createSilentConfigIni(nullptr, nullptr, nullptr, nullptr, path);
        FreeLibrary(engine);
        return result == 0 ? kExitSuccess : kExitFailure;
    }

    std::string group;
    if (FindSwitch(line, "Group", &hasValue, &value) && hasValue) group = value;
    const bool silentRemoval = FindSwitch(line, "SMSUninstall", &hasValue, &value);
    const std::string removalIcf = silentRemoval ? (hasValue ? value : folder + "UPDATE.ICF") : std::string();
    if (silentRemoval || FindSwitch(line, "Uninstall", &hasValue, &value)) {
        std::string mif;
        if (FindSwitch(line, "MIF", &hasValue, &value) && hasValue) mif = value;
        HWND window = CreateHostWindow(instance);
        int exitCode = kExitFailure;
        HostProductRecord record;
        if (window && getProductInfo(record.bytes) == 1) {
            tagSETUP_INFO info;
            info.SetText(tagSETUP_INFO::kSourcePath, folder);
            info.SetText(tagSETUP_INFO::kBatchFile, removalIcf);
            info.SetText(tagSETUP_INFO::kMIFFile, mif);
            info.SetText(tagSETUP_INFO::kProgramGroupName, group);
            info.SetInt(tagSETUP_INFO::kBatchOperationOffset, silentRemoval ? 1 : 0);
            info.SetInt(tagSETUP_INFO::kMIFOffset, mif.empty() ? 0 : 1);
            // The uninstall welcome step creates the MIF of a removal.
            HANDLE mutex = uninstall(&info);
            if (mutex) {
                exitCode = ExitCodeOf(WaitForEnd());
                CloseHandle(mutex);
            }
        }
        if (window) DestroyWindow(window);
        FreeLibrary(engine);
        return exitCode;
    }

    const bool silent = FindSwitch(line, "SMSInstall", &hasValue, &value);
    const std::string icf = silent ? (hasValue ? value : folder + "UPDATE.ICF") : std::string();
    const bool ignoreErrors = FindSwitch(line, "IgnoreErrors", &hasValue, &value);
    std::string mif;
    if (FindSwitch(line, "MIF", &hasValue, &value) && hasValue) mif = value;

    HWND window = CreateHostWindow(instance);
    int exitCode = kExitFailure;
    HostProductRecord record;
    if (window && getProductInfo(record.bytes) == 1 &&
        checkInstallInfo(nullptr, nullptr, nullptr, nullptr, nullptr, record.bytes, icf.c_str(), folder.c_str(), 1) == 3 &&
        allowInstallation(nullptr, nullptr, nullptr, nullptr, nullptr, record.bytes) == 1) {
        tagSETUP_INFO info;
        info.SetText(tagSETUP_INFO::kSourcePath, folder);
        info.SetText(tagSETUP_INFO::kBatchFile, icf);
        info.SetText(tagSETUP_INFO::kMIFFile, mif);
        info.SetInt(tagSETUP_INFO::kBatchOperationOffset, silent ? 1 : 0);
        info.SetInt(tagSETUP_INFO::kIgnoreErrorsOffset, ignoreErrors ? 1 : 0);
        info.SetInt(tagSETUP_INFO::kMIFOffset, mif.empty() ? 0 : 1);
        if (!mif.empty()) CMIF::Create(mif.c_str(), 1);
        HANDLE mutex = install(&info);
        if (mutex) {
            const int result = WaitForEnd();
            CloseHandle(mutex);
            exitCode = ExitCodeOf(result);
            if (!mif.empty() && exitCode != kExitFailure) {
                CMIF::WriteStatus(mif.c_str(), "Installation Completed", 1);
                CMIF::WriteEndOfMIF(mif.c_str());
            }
        } else if (!mif.empty()) {
            CMIF::WriteStatus(mif.c_str(), "Installation Uncompleted", 0);
            CMIF::WriteEndOfMIF(mif.c_str());
        }
    }
    if (window) DestroyWindow(window);
    FreeLibrary(engine);
    return exitCode;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return Run(instance); }
