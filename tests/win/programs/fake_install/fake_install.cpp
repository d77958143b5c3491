// Stand-in installation library: each entry point answers something derived from its arguments, so a
// caller can see they arrived unchanged.
#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" {

// Answers the first 32-bit word of the data it is given, plus one.
__declspec(dllexport) unsigned long WINAPI Install(void* data) {
    return data ? *static_cast<unsigned long*>(data) + 1 : 0xBAD;
}

__declspec(dllexport) unsigned long WINAPI UnInstall() { return 3010; }

__declspec(dllexport) unsigned long WINAPI IsInstalled(int* installed) {
    if (installed) *installed = 1;
    return 11;
}

__declspec(dllexport) unsigned long WINAPI IsInstalledVersionNewer(int* newer) {
    if (newer) *newer = 0;
    return 12;
}

__declspec(dllexport) unsigned long WINAPI GetDebugErrorString(unsigned long code, char* buf, unsigned long size) {
    std::snprintf(buf, size, "error %lu", code);
    return size;
}

#ifdef WITH_INSTALL_PATH
__declspec(dllexport) unsigned long WINAPI GetInstallPath(char* buf, unsigned long size) {
    std::snprintf(buf, size, "C:\\Installed\\Here");
    return static_cast<unsigned long>(std::strlen(buf));
}
#endif

}  // extern "C"
