// PELLDS.DLL for tests: PellDSRemove appends "PellDSRemove" to PellDSRemove.txt beside the library,
// waits two seconds and answers 1.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
HMODULE g_module = nullptr;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

extern "C" int WINAPI PellDSRemove() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(g_module, path, MAX_PATH);
    std::string record = path;
    record = record.substr(0, record.find_last_of('\\') + 1) + "PellDSRemove.txt";
    if (FILE* file = fopen(record.c_str(), "ab")) {
        fputs("PellDSRemove\n", file);
        fclose(file);
    }
    Sleep(2000);
    return 1;
}
