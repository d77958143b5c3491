// A stand-in for a product's setup program, started by update.exe in tests and the demo. It sits in a
// sub-folder of the service pack (as product setups do) and:
//   - appends its whole command line to "calls.txt" in the service-pack folder (its parent folder);
//   - with --log TEXT appends TEXT to the service-pack trace log;
//   - with --error TEXT records TEXT in the error file "SpError.txt" of the service-pack folder, where
//     the patch engine records a product's errors;
//   - with --must-reboot / --reboot records the restart requests the patch engine makes
//     ("MustReboot" under the backup server's key, "Reboot" under the code-name key);
//   - with --icf-value SECTION KEY appends "icf SECTION/KEY=VALUE" to the trace log, the value read
//     from the ICF named by -SMSInstall:<icf> ("<unreadable>" when the ICF gives none);
//   - with --sleep MS waits, then exits with --exit CODE (default 0);
//   - with -Plan:<file> (the path may be in double quotes) does nothing else but copy "plan.txt" of its
//     own folder to that file and exit with 0, or with 1603 after writing "ERROR: no plan.txt" when
//     there is none: a patch engine's plan, as update.exe's plan starts a setup of the engine.
// Every other argument is only recorded.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/registry_key.h"
#include "common/sp_log.h"

namespace {

std::string ServicePackFolder() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    folder = folder.substr(0, folder.rfind('\\'));    // own folder
    return folder.substr(0, folder.rfind('\\') + 1);  // its parent, with a backslash
}

void AppendToFile(const std::string& file, const std::string& line) {
    HANDLE handle = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(handle);
}

void SetRequest(const char* keyPath, const char* value) {
    RegistryKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, keyPath) == ERROR_SUCCESS) key.SetDword(value, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = ServicePackFolder();
    AppendToFile(folder + "calls.txt", std::string(GetCommandLineA()) + "\r\n");
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "-Plan:", 6) != 0) continue;
        const std::string planFile = argv[i] + 6;   // the C runtime has taken the quotes off
        char own[MAX_PATH + 1] = {};
        GetModuleFileNameA(nullptr, own, MAX_PATH);
        std::string source(own);
        source = source.substr(0, source.rfind('\\') + 1) + "plan.txt";
        DeleteFileA(planFile.c_str());
        if (CopyFileA(source.c_str(), planFile.c_str(), FALSE)) return 0;
        AppendToFile(planFile, "ERROR: no plan.txt\r\n");
        return 1603;
    }
    int exitCode = 0;
    std::string icf;
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "-SMSInstall:", 12) == 0) icf = argv[i] + 12;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--icf-value") == 0 && i + 2 < argc) {
            char value[256] = {};
            GetPrivateProfileStringA(argv[i + 1], argv[i + 2], "<unreadable>", value, sizeof value,
                                     icf.empty() ? "<none>" : icf.c_str());
            WriteToOVSpLog(std::string("icf ") + argv[i + 1] + "/" + argv[i + 2] + "=" + value);
            i += 2;
        } else if (strcmp(argv[i], "--exit") == 0 && hasValue) {
            exitCode = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--sleep") == 0 && hasValue) {
            Sleep(static_cast<DWORD>(atoi(argv[++i])));
        } else if (strcmp(argv[i], "--log") == 0 && hasValue) {
            WriteToOVSpLog(argv[++i]);
        } else if (strcmp(argv[i], "--error") == 0 && hasValue) {
            WriteErrors(folder + "SpError.txt", argv[++i]);
        } else if (strcmp(argv[i], "--must-reboot") == 0) {
            SetRequest("SOFTWARE\\Orvindel\\Lumora Norvale Backup", "MustReboot");
        } else if (strcmp(argv[i], "--reboot") == 0) {
            SetRequest("SOFTWARE\\Orvindel\\Quillon", "Reboot");
        }
    }
    return exitCode;
}
