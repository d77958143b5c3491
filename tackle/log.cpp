#include "tackle/log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "tackle/date_time_text.h"

namespace {

const size_t kMessageSize = 512;

// Longest wait for the end of the file to be free; after it the line is written unlocked.
const DWORD kLockWaitMs = 10000;

CLog::EndReadHook g_endReadHook = nullptr;

std::string FormatMessage512(const char* fmt, va_list args) {
    char message[kMessageSize] = {};
    if (fmt) std::vsnprintf(message, sizeof message, fmt, args);
    return message;
}

}  // namespace

CLog::EndReadHook CLog::SetEndReadHook(EndReadHook hook) {
    EndReadHook previous = g_endReadHook;
    g_endReadHook = hook;
    return previous;
}

CLog::CLog(const char* file) : m_sFile(file ? file : "") {}
CLog::CLog(const CLog& other) = default;
CLog& CLog::operator=(const CLog& other) = default;
CLog::~CLog() = default;

int CLog::Write(const char* file, char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string message = FormatMessage512(fmt, args);
    va_end(args);
    return WriteMessage(file, message.c_str());
}

int CLog::Write(char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string message = FormatMessage512(fmt, args);
    va_end(args);
    return WriteMessage(m_sFile.c_str(), message.c_str());
}

int CLog::WriteMessage(const char* file, const char* message) {
    if (file == nullptr || *file == '\0') return 0;
    std::string text(message ? message : "");
    if (text.size() >= kMessageSize) text.resize(kMessageSize - 1);
    const std::string line = LocalDateTimeText() + "\t" + text + "\r\n";

    HANDLE handle = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;

    // Every writer locks the bytes its line will take at the end of the file before writing them.
    // Two writers that saw the same end can't both hold their locks, and a writer that gets its lock
    // after the end has moved on lets go and tries again at the new end: no line overwrites another.
    const DWORD length = static_cast<DWORD>(line.size());
    LARGE_INTEGER end = {};
    bool locked = false;
    const DWORD start = GetTickCount();
    for (;;) {
        LARGE_INTEGER zero = {};
        if (!SetFilePointerEx(handle, zero, &end, FILE_END)) break;
        if (g_endReadHook) g_endReadHook(file);
        if (LockFile(handle, end.LowPart, static_cast<DWORD>(end.HighPart), length, 0)) {
            LARGE_INTEGER size = {};
            if (GetFileSizeEx(handle, &size) && size.QuadPart == end.QuadPart) {
                locked = true;
                break;
            }
            UnlockFile(handle, end.LowPart, static_cast<DWORD>(end.HighPart), length, 0);
        }
        if (GetTickCount() - start > kLockWaitMs) break;   // write anyway, as an unlocked append
        Sleep(1);
    }

    DWORD written = 0;
    BOOL ok = WriteFile(handle, line.data(), length, &written, nullptr) && written == length;
    if (locked) UnlockFile(handle, end.LowPart, static_cast<DWORD>(end.HighPart), length, 0);
    CloseHandle(handle);
    return ok ? 1 : 0;
}
