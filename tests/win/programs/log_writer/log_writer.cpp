// Writes setup-log lines from a process of its own: log_writer FILE TAG COUNT EVENT
// waits for the named event EVENT (so that several writers start together), then writes COUNT lines
// "TAG line N" through CLog::Write. Exit code: the number of failed writes.
#include <windows.h>

#include <cstdlib>

#include "tackle/log.h"

int main(int argc, char** argv) {
    if (argc != 5) return 1000;
    if (HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[4])) {
        WaitForSingleObject(go, 30000);
        CloseHandle(go);
    }
    char format[] = "%s line %d";
    const char* file = argv[1];   // a char* file name would also match the member form
    int failed = 0;
    for (int i = 0, count = atoi(argv[3]); i < count; ++i)
        failed += CLog::Write(file, format, argv[2], i) ? 0 : 1;
    return failed;
}
