/*
 * Writes the trace log and the numbered error file of a service-pack run, and turns system error
 * codes into text. Each trace line, with a ctime-style time or without one, goes to AppendLine,
 * which opens the log, locks one byte, appends the line and closes the file. The temporary folder
 * and its parents are created first when they are missing. One process-wide flag silences every
 * writer, while GetNumberOfErrors and GetErrors still read. WriteErrors raises the error count and
 * then writes its text under the new number.
 */
#include "common/sp_log.h"

#include "common/files.h"

#include <cstdio>
#include <vector>

namespace {

const char kErrorSection[] = "ERROR";
const char kErrorCountKey[] = "NUMBEROFERRORS";

bool g_silenced = false;

// Appends one line, opening and closing the file around it. Writers in other threads and processes
// (the update program, its worker thread, the product setups) take turns through a lock on one byte
// far past the end of any log: appends that collide would otherwise lose lines under Wine.
void AppendLine(const std::string& file, const std::string& line) {
    // OPEN_ALWAYS creates the log on first use, and FILE_APPEND_DATA without write access makes
    // each write land at the current end. The sharing flags let other writers open the file at the
    // same time.
    HANDLE handle = CreateFileA(file.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    OVERLAPPED turn = {};
    // OffsetHigh 0x40000000 with OffsetLow 0 puts the locked byte at offset 2^62, so the lock
    // never overlaps data that a log holds.
    turn.OffsetHigh = 0x40000000;
    // Should locking fail (a file system without locks), the line is still written.
    bool locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if (locked) UnlockFileEx(handle, 0, 1, 0, &turn);
    CloseHandle(handle);
}

}  // namespace

std::string SpLogFolder() {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    // Zero means failure, and a value of the buffer size or more is the size needed, so both cases
    // give an empty folder.
    if (length == 0 || length >= sizeof buffer) return std::string();
    std::string folder(buffer, length);
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

std::string SpLogPath() {
    std::string folder = SpLogFolder();
    return folder.empty() ? std::string() : folder + "OVSPsetup.LOG";
}

bool CreateFolderWithParents(const std::string& folder) {
    if (folder.empty()) return false;
    std::string path = folder;
    // A trailing backslash makes the loop create the last folder itself as well.
    if (path.back() != '\\') path += '\\';
    // Every prefix that ends in a backslash, except the one of the drive ("C:\"); a backslash that is
    // the trail byte of a double-byte character is not a separator.
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i]))) {
            ++i;
            continue;
        }
        // For "C:\a\b\" this creates "C:\a" and then "C:\a\b"; a backslash at the start, after a
        // colon or after another backslash is skipped.
        if (path[i] != '\\' || i == 0 || path[i - 1] == ':' || path[i - 1] == '\\') continue;
        // A failure, including the one for a folder that already exists, is ignored; only the
        // final FolderExists check decides the result.
        CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    }
    return FolderExists(path);
}

std::string SpLogTime(const struct tm& local) {
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // The modulo forms keep a stray field inside its table: tm_wday -1 gives index 6, "Sat". %2d
    // pads the day with a blank, as ctime does.
    snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[(local.tm_wday % 7 + 7) % 7],
             kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             local.tm_year + 1900);
    return text;
}

void SilenceSpLog(bool silenced) { g_silenced = silenced; }
bool SpLogSilenced() { return g_silenced; }

void WriteToOVSpLog(const std::string& text) {
    if (g_silenced) return;
    std::string folder = SpLogFolder();
    if (folder.empty()) return;
    if (!FolderExists(folder) && !CreateFolderWithParents(folder)) return;
    time_t now = time(nullptr);
    struct tm local = {};
    // When localtime gives null, the zeroed tm is formatted instead, as "Sun Jan  0 00:00:00
    // 1900".
    if (struct tm* converted = localtime(&now)) local = *converted;
    AppendLine(folder + "OVSPsetup.LOG", SpLogTime(local) + " --> " + text + "\r\n");
}

void WritePlainToOVSpLog(const std::string& text) {
    if (g_silenced) return;
    std::string folder = SpLogFolder();
    if (folder.empty()) return;
    if (!FolderExists(folder) && !CreateFolderWithParents(folder)) return;
    AppendLine(folder + "OVSPsetup.LOG", text + "\r\n");
}

void WriteErrorToOVSpLog(const std::string& text) { WriteToOVSpLog("ERROR: " + text); }

void WriteWarningToOVSpLog(const std::string& text) { WriteToOVSpLog("WARNING: " + text); }

TraceScope::TraceScope(std::string name) : end_(name + " - End") { WriteToOVSpLog(name + " - Start"); }

TraceScope::~TraceScope() {
    if (!end_.empty()) WriteToOVSpLog(end_);
}

std::string GetLastErrorText(DWORD code) {
    char* message = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, LANG_NEUTRAL, reinterpret_cast<char*>(&message), 0, nullptr);
    // The system allocated the buffer, so it is copied and then handed back with LocalFree.
    if (length == 0 || !message) return std::string();
    std::string text(message, length);
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    char suffix[32];
    snprintf(suffix, sizeof suffix, " (0x%lx)", static_cast<unsigned long>(code));
    return text + suffix;
}

char* GetLastErrorText(char* buffer, unsigned long size, unsigned long code) {
    if (!buffer || size == 0) return buffer;
    buffer[0] = '\0';
    std::string text = GetLastErrorText(static_cast<DWORD>(code));
    // The text is copied only when it fits together with its NUL: a 20-character text in a 10-byte
    // buffer leaves the buffer empty rather than cut.
    if (!text.empty() && text.size() < size) memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

int GetNumberOfErrors(const std::string& errorFile) {
    return static_cast<int>(GetPrivateProfileIntA(kErrorSection, kErrorCountKey, 0, errorFile.c_str()));
}

void IncreaseNumberOfErrors(const std::string& errorFile) {
    if (g_silenced) return;
    int count = GetNumberOfErrors(errorFile) + 1;
    WritePrivateProfileStringA(kErrorSection, kErrorCountKey, std::to_string(count).c_str(), errorFile.c_str());
}

std::string GetErrors(const std::string& errorFile) {
    // Reads the entry the count points at, which is the newest. With a count of 0 it looks up
    // "ERROR0", which WriteErrors does not write, so the default text comes back.
    std::string key = "ERROR" + std::to_string(GetNumberOfErrors(errorFile));
    const char kMissing[] = "No error txt found in SpError.txt";
    char text[260] = {};
    GetPrivateProfileStringA(kErrorSection, key.c_str(), kMissing, text, sizeof text, errorFile.c_str());
    return text;
}

void WriteErrors(const std::string& errorFile, const std::string& text) {
    if (g_silenced) return;
    // Raising the count before reading it back makes the first error "ERROR1", the second
    // "ERROR2", and so on.
    IncreaseNumberOfErrors(errorFile);
    std::string key = "ERROR" + std::to_string(GetNumberOfErrors(errorFile));
    WritePrivateProfileStringA(kErrorSection, key.c_str(), text.c_str(), errorFile.c_str());
    WriteErrorToOVSpLog(text);
}
