// Option version library (exports through gauge.def): states the version and build of one optional module from text resources of
// this library, so a service pack can ship new texts with a new library.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

HMODULE g_module = nullptr;

constexpr int kVersionId = 102;
constexpr int kBuildId = 106;
constexpr WORD kLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Copies the text resource (type, id) into buffer and terminates it. Returns 0 on success, else the
// system's error code with nothing copied.
DWORD ReadTextResource(const char* type, int id, char* buffer) {
    HRSRC resource = FindResourceExA(g_module, type, MAKEINTRESOURCEA(id), kLanguage);
    if (!resource) return GetLastError();
    DWORD size = SizeofResource(g_module, resource);
    HGLOBAL loaded = LoadResource(g_module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return GetLastError() ? GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND;
    memcpy(buffer, bytes, size);
    buffer[size] = '\0';
    FreeResource(loaded);
    return ERROR_SUCCESS;
}

// The wide forms read through a 256-byte local buffer. A text that would not fit it is refused
// (result 0, caller's buffer unchanged) instead of overrunning the stack.
WORD ReadWideTextResource(const char* type, int id, wchar_t* buffer) {
    HRSRC resource = FindResourceExA(g_module, type, MAKEINTRESOURCEA(id), kLanguage);
    char local[256];
    if (!resource || SizeofResource(g_module, resource) >= sizeof local) return 0;
    if (ReadTextResource(type, id, local) != ERROR_SUCCESS) return 0;
    mbstowcs(buffer, local, strlen(local) + 1);
    return 1;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

DWORD WINAPI NvvGetBuildNumberA(char* buffer) {
    return ReadTextResource("BUILD", kBuildId, buffer) == ERROR_SUCCESS ? 1 : 0;
}

DWORD WINAPI NvvGetVersionA(char* buffer) {
    return ReadTextResource("VERSION", kVersionId, buffer) == ERROR_SUCCESS ? 1 : 0;
}

DWORD WINAPI OptionGetBuildNumber(char* buffer) { return NvvGetBuildNumberA(buffer); }

DWORD WINAPI OptionGetVersion(char* buffer) { return NvvGetVersionA(buffer); }

WORD WINAPI NvvGetBuildNumberW(wchar_t* buffer) {
    return ReadWideTextResource("BUILD", kBuildId, buffer);
}

WORD WINAPI NvvGetVersionW(wchar_t* buffer) {
    return ReadWideTextResource("VERSION", kVersionId, buffer);
}

WORD WINAPI OptionUninstall() { return 1; }

}  // extern "C"
