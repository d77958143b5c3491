// Stand-in core library: every queue function appends one line "Name arg arg ..." to a record and
// answers the value set with FakeCoreAnswer (0 at load). Output arguments get recognisable values.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Returned by every queue function; FakeCoreAnswer sets it, and it stays 0 until then.
long g_answer = 0;
// Every recorded line, each ended by '\n', kept for the life of the process.
std::string g_calls;

// Gives "(null)" instead of a null pointer, so the %s formats never receive null.
const char* Text(const char* text) { return text ? text : "(null)"; }

void Record(const char* format, ...) {
    // A line longer than 1023 characters is cut by vsnprintf, but still gets its own '\n'.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_calls += line;
    g_calls += '\n';
}
}  // namespace

extern "C" {

__declspec(dllexport) void WINAPI FakeCoreAnswer(long answer) { g_answer = answer; }

// Copies the record (cut to size) and returns its full length.
__declspec(dllexport) unsigned long WINAPI FakeCoreCalls(char* buf, unsigned long size) {
    if (buf && size) {
        // Leaves room for the terminator: with a 30-character record and size 10, nine characters
        // are copied and buf[9] is '\0'; the returned 30 lets a caller see the cut and ask again
        // with 31.
        const size_t length = g_calls.size() < size - 1 ? g_calls.size() : size - 1;
        std::memcpy(buf, g_calls.data(), length);
        buf[length] = '\0';
    }
    return static_cast<unsigned long>(g_calls.size());
}

__declspec(dllexport) long WINAPI QSICreateQueue(unsigned long a, const char* name, unsigned long b,
                                                 const char* directory, const char* home) {
    Record("QSICreateQueue %lu %s %lu %s %s", a, Text(name), b, Text(directory), Text(home));
    return g_answer;
}

__declspec(dllexport) long WINAPI QSIGetQJobItemList(char* server, unsigned long size, void* items,
                                                     unsigned long count, unsigned long* found, void* info) {
    Record("QSIGetQJobItemList %s %lu %lu", Text(server), size, count);
    // Fixed four-byte markers, written without a terminator.
    if (items) std::memcpy(items, "ITEM", 4);
    if (info) std::memcpy(info, "INFO", 4);
    // count + 1 lets the caller check that count arrived unchanged.
    if (found) *found = count + 1;
    return g_answer;
}

__declspec(dllexport) long WINAPI QSIMapJobStatus(unsigned long a, unsigned long b) {
    Record("QSIMapJobStatus %lu %lu", a, b);
    return g_answer;
}

__declspec(dllexport) long WINAPI NVAddQueueJob(char* server, char* name, unsigned short type, char* data,
                                                unsigned long size, unsigned long* id) {
    // %.*s prints at most size bytes of data, so data needs no terminator; a null data prints
    // "(null)", also cut to size.
    Record("NVAddQueueJob %s %s %u %.*s %lu", Text(server), Text(name), type, static_cast<int>(size),
           Text(data), size);
    if (id) *id = 4711;
    return g_answer;
}

__declspec(dllexport) long WINAPI QSIDeleteJob(char* server, unsigned long a, unsigned long b) {
    Record("QSIDeleteJob %s %lu %lu", Text(server), a, b);
    return g_answer;
}

__declspec(dllexport) long WINAPI NVGetDefaultQueue(char* server, char* out, unsigned long* size) {
    // Records the size the caller passed in, before it is overwritten below; 0 when size is null.
    Record("NVGetDefaultQueue %s %lu", Text(server), size ? *size : 0);
    // Copies only when the buffer holds eight bytes or more, seven characters plus the terminator:
    // *size 8 copies, *size 7 leaves out untouched.
    if (out && size && *size > 7) std::strcpy(out, "AQ_PELL");
    // Set to the text length without its terminator, whether or not the text was copied.
    if (size) *size = 7;
    return g_answer;
}

}  // extern "C"
