// Stand-in for the backup server's version library.
#include <windows.h>

#include <cstring>

extern "C" DWORD WINAPI NvvGetVersionA(char* buffer) {
    strcpy(buffer, "9.1");
    return 3;
}
