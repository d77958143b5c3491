// Test branding library: gives the registry root strings of a branded suite, answers the Windows
// version check, and records the service account it is asked to create in the file named by the
// environment variable BRANDER_TEST_RECORD (fails for the user "fail").
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {
BOOL Give(char* buffer, DWORD size, const char* text) {
    if (!buffer || size == 0) return FALSE;
    lstrcpynA(buffer, text, static_cast<int>(size));
    return TRUE;
}
}  // namespace

extern "C" {

BOOL WINAPI BrdGetBrandNameStringA(char* buffer, DWORD size) { return Give(buffer, size, "SOFTWARE\\Testbrand"); }

BOOL WINAPI BrdGetRegRootStringA(char* buffer, DWORD size) {
    return Give(buffer, size, "SOFTWARE\\Testbrand\\Branded Backup");
}

BOOL WINAPI BrdGetRegBaseStringA(char* buffer, DWORD size) {
    return Give(buffer, size, "SOFTWARE\\Testbrand\\Branded Backup\\Core");
}

BOOL WINAPI IsWindowsVersionOKA(DWORD major, DWORD minor, DWORD servicePack) {
    return major > 4 || (major == 4 && (minor > 0 || servicePack >= 6));
}

BOOL WINAPI BrdSetUserAccountA(const char* server, const char* server2, const char* record) {
    char file[MAX_PATH];
    if (GetEnvironmentVariableA("BRANDER_TEST_RECORD", file, MAX_PATH)) {
        if (FILE* out = fopen(file, "w")) {
            fprintf(out, "%s|%s|%.64s|%.64s|%.64s|%.64s", server, server2, record, record + 64, record + 128,
                    record + 192);
            fclose(out);
        }
    }
    return strcmp(record + 64, "fail") != 0;
}

}  // extern "C"
