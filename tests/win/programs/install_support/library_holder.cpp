// library_holder LIBRARY READY-FILE: loads the library, writes READY-FILE once it is loaded and keeps
// it loaded (at most two minutes) until it is ended.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) return 1;
    if (FILE* ready = fopen(argv[2], "wb")) fclose(ready);
    Sleep(120000);
    FreeLibrary(library);
    return 0;
}
