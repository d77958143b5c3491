// A listener of status messages for tests: status_listener NAME OUTFILE EVENT COUNT TIMEOUT_MS
// creates the mailslot \\.\mailslot\NAME, sets the named event EVENT once it exists, then reads up to
// COUNT messages, waiting at most TIMEOUT_MS for each, and writes every message to OUTFILE as its
// length in decimal, a colon, the message's bytes and a line feed. Exit code: 0 when COUNT messages
// arrived, 2 on a time-out, 3 when the mailslot could not be created.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6) return 4;
    std::string path = std::string("\\\\.\\mailslot\\") + argv[1];
    int count = atoi(argv[4]);
    DWORD timeout = static_cast<DWORD>(atoi(argv[5]));
    HANDLE slot = CreateMailslotA(path.c_str(), 0, timeout, nullptr);
    if (slot == INVALID_HANDLE_VALUE) return 3;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (ready) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out) return 4;
    // Large enough for any message: a small buffer would silently cut what arrives.
    std::vector<char> buffer(65536);
    int received = 0;
    while (received < count) {
        DWORD read = 0;
        if (!ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) break;
        fprintf(out, "%lu:", static_cast<unsigned long>(read));
        fwrite(buffer.data(), 1, read, out);
        fputc('\n', out);
        fflush(out);
        ++received;
    }
    fclose(out);
    CloseHandle(slot);
    return received == count ? 0 : 2;
}
