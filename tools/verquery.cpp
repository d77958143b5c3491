// verquery LIBRARY...: loads each version library by file name, binds NvvGetVersionA and
// NvvGetBuildNumberA by name as the engine does, and prints what they answer.
// Exit code: 0 when every library answered both questions, 1 otherwise, 2 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

using TextExport = DWORD(WINAPI*)(char*);

// Prints one answer; returns whether the library gave it.
bool Ask(HMODULE library, const char* exportName, const char* label) {
    auto query = reinterpret_cast<TextExport>(reinterpret_cast<void*>(GetProcAddress(library, exportName)));
    if (!query) {
        printf("  %-8s %s is not exported\n", label, exportName);
        return false;
    }
    char text[512] = {};
    DWORD result = query(text);
    printf("  %-8s %s -> %lu \"%s\"\n", label, exportName, static_cast<unsigned long>(result), text);
    return result != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: verquery LIBRARY...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        HMODULE library = LoadLibraryA(argv[i]);
        printf("%s\n", argv[i]);
        if (!library) {
            printf("  cannot be loaded (error %lu)\n", static_cast<unsigned long>(GetLastError()));
            status = 1;
            continue;
        }
        bool version = Ask(library, "NvvGetVersionA", "version");
        bool build = Ask(library, "NvvGetBuildNumberA", "build");
        if (!version || !build) status = 1;
        FreeLibrary(library);
    }
    return status;
}
