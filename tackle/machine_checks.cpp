/*
 * Answers setup-time questions about a machine from the registry and from system files. It finds
 * the Program Files path, checks whether Windows Installer 2.0 or later is present (locally, or on
 * a remote machine through its administrative share) and checks the server edition. Each check
 * opens what it needs, reads it and releases it before returning, and none keeps state between
 * calls.
 */
#include "tackle/machine_checks.h"

#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "common/text_case.h"
#include "tackle/computer.h"
#include "tackle/pell_registry.h"
#include "tackle/text_util.h"

long NVSetGetProgramFilesPath(char* out, unsigned long* size, HKEY root) {
    if (!out || !size || *size == 0) return ERROR_INVALID_PARAMETER;
    // Only a null root tries the shell folder library; a given root goes straight to its own
    // registry.
    if (!root) {
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        std::string library = std::string(system) + "\\SHFOLDER.DLL";
        if (GetFileAttributesA(library.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (HMODULE shfolder = LoadLibraryA(library.c_str())) {
                using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
                auto get = reinterpret_cast<GetFolderPath>(
                    reinterpret_cast<void*>(GetProcAddress(shfolder, "SHGetFolderPathA")));
                char path[MAX_PATH] = {};
                // An empty path counts as not found; a copy that does not fit the caller's buffer
                // also falls through to the registry.
                bool found = get && SUCCEEDED(get(nullptr, 0x26, nullptr, 1 /* default path */, path)) && path[0];
                FreeLibrary(shfolder);
                if (found && tackle::CopyOut(path, out, size)) return ERROR_SUCCESS;
            }
        }
    }
    RegistryKey key;
    // An error from opening the key is passed back as it is.
    LONG rc = key.Open(root ? root : HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    if (rc != ERROR_SUCCESS) return rc;
    std::string path;
    if (!key.QueryString("ProgramFilesDir", &path)) return ERROR_FILE_NOT_FOUND;
    return tackle::CopyOut(path, out, size) ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

int IsMsiVersionOK(const char* machine) {
    std::string directory;
    if (CComputer::IsLocalMachine(machine)) {
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        directory = system;
    } else {
        std::string name = tackle::BareMachineName(machine);
        RegistryKey remote, key;
        std::string root;
        // Any failure to reach the remote registry, or a SystemRoot without a drive letter,
        // answers 0.
        if (remote.Connect(name) != ERROR_SUCCESS ||
            key.Open(remote.Handle(), "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion") != ERROR_SUCCESS ||
            !key.QueryString("SystemRoot", &root) || root.size() < 2 || root[1] != ':')
            return 0;
        char path[MAX_PATH + 64];
        // The remote system directory is reached through the drive's administrative share: a
        // SystemRoot of "C:\WINNT" on machine "SRV1" gives "\\SRV1\C$\WINNT\System32".
        snprintf(path, sizeof path, "\\\\%s\\%c$%s", name.c_str(), root[0], (root.substr(2) + "\\System32").c_str());
        directory = path;
    }
    std::string msi = directory + "\\Msi.dll";
    if (GetFileAttributesA(msi.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;

    DWORD handle = 0;
    // When the version resource can be read it decides: the high word of the most significant half
    // is the major version, so 1.x answers 0 and 2.0 or later answers 1.
    DWORD size = GetFileVersionInfoSizeA(msi.c_str(), &handle);
    if (size) {
        std::vector<BYTE> info(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (GetFileVersionInfoA(msi.c_str(), 0, size, info.data()) &&
            VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
            return HIWORD(fixed->dwFileVersionMS) > 1 ? 1 : 0;
    }
    // Without a readable version resource the library is loaded and asked for its version instead.
    int result = 0;
    if (HMODULE library = LoadLibraryA(msi.c_str())) {
        using GetVersion = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
        auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetVersion")));
        DLLVERSIONINFO version = {};
        version.cbSize = sizeof version;
        if (get && SUCCEEDED(get(&version)))
            result = version.dwMajorVersion * 65536ul + version.dwMinorVersion > 0x1FFFF ? 1 : 0;
        FreeLibrary(library);
    }
    return result;
}

int IsSBS2000() {
    RegistryKey key;
    std::string suite, version;
    if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\BackOffice") != ERROR_SUCCESS ||
        !key.QueryString("SuiteName", &suite) || !key.QueryString("Version", &version))
        return 0;
    // Both values must be present and match without regard to case.
    return text_case::EqualsNoCaseAnsi(suite, "SBS") && text_case::EqualsNoCaseAnsi(version, "2000") ? 1 : 0;
}

int GetAlertPath(char* out, unsigned long* size, HKEY root) { return CPellRegistry::GetAlertHomeDir(out, size, root); }
