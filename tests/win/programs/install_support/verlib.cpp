// A library with nothing but a version resource and one export; the variants differ in that resource.
#include <windows.h>

extern "C" __declspec(dllexport) const char* VerlibText() {
#ifdef VERLIB_OTHER_TEXT
    return "other build of the same version";
#else
    return "version library";
#endif
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
