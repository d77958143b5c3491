// A stand-in program for tests: stub_program [--exit CODE] [--sleep MS] [--box TEXT] [--record FILE]
// appends its command line to FILE (when given), shows a message box with TEXT (when given), waits MS
// milliseconds and exits with CODE.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int exitCode = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--exit") == 0) {
            exitCode = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--sleep") == 0) {
            Sleep(static_cast<DWORD>(atoi(argv[i + 1])));
        } else if (strcmp(argv[i], "--box") == 0) {
            MessageBoxA(nullptr, argv[i + 1], "stub_program", MB_YESNO);
        } else if (strcmp(argv[i], "--record") == 0) {
            if (FILE* record = fopen(argv[i + 1], "ab")) {
                fprintf(record, "%s\r\n", GetCommandLineA());
                fclose(record);
            }
        }
    }
    return exitCode;
}
