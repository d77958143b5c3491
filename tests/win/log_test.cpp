/*
 * Checks that CLog appends one time-stamped line per call, ending in CR LF, through both its
 * static and member forms. It also checks that over-long text is cut, that unopenable paths return
 * 0, and that concurrent writers never split or overwrite each other's lines. Lines and MessageOf
 * split the file back into CR LF lines and strip the stamp, and every test reads its result
 * through them. The locking tests hold the end of the file from a second handle, or append behind
 * the writer through the end-read hook. The last test runs two writer processes that a named event
 * releases together.
 */
#include "tackle/log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/support/run_program.h"

namespace {

// Splits at CR LF; every line must end with one (the last element is what follows the last CR LF).
std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t end; (end = content.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(content.substr(pos, end - pos));
    // Whatever follows the last CR LF is kept as the final element, so "a\r\nb\r\n" gives {"a",
    // "b", ""}. A file of n whole lines therefore yields n + 1 elements, and a missing trailing CR
    // LF shows up as a non-empty last element.
    lines.push_back(content.substr(pos));
    return lines;
}

// A stamped line is three two-digit date fields, a space, a two-digit time, a tab, then the
// message. Group 1 is compared with the month and group 3 is range-checked as the hour; group 6 is
// the message.
const std::regex kLine(R"((\d\d)/(\d\d)/\d\d (\d\d):(\d\d):(\d\d)\t(.*))");

std::string MessageOf(const std::string& line) {
    std::smatch match;
    // A line that fails the pattern comes back tagged instead of throwing, so the EXPECT_EQ that
    // follows prints the raw line.
    if (!std::regex_match(line, match, kLine)) return "<malformed: " + line + ">";
    return match[6];
}

}  // namespace

TEST(Log, StaticAndMemberFormsAppendStampedLines) {
    TempDir dir;
    const std::string file = dir.Path() + "setup.log";
    // These are writable arrays, so each one passes as char*. The "%%" in format must come out as
    // a single percent sign, as the first two lines check.
    char format[] = "%s: %d%% of %s";
    char plain[] = "%s";
    // Text arguments of the member form are passed as const char*, never as literals: a literal could
    // bind to the static form's `char* fmt`.
    const char* copy = "copy";
    const char* files = "files";
    const char* percent = "100% done %s %d";
    // The static form takes the path first and returns 1 for a line written.
    EXPECT_EQ(CLog::Write(file.c_str(), format, "copy", 50, "files"), 1);
    CLog log(file.c_str());
    EXPECT_EQ(log.Write(format, copy, 100, files), 1);
    EXPECT_EQ(log.Write(plain, percent), 1);   // a percent sign in the text stays as it is
    // WriteMessage takes its text verbatim, so "%s" survives unexpanded, unlike the format
    // argument of Write.
    EXPECT_EQ(CLog::WriteMessage(file.c_str(), "50% %s"), 1);

    std::vector<std::string> lines = Lines(dir.Read("setup.log"));
    // Four writes, plus the empty element after the last CR LF.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "");   // the file ends with CR LF
    EXPECT_EQ(MessageOf(lines[0]), "copy: 50% of files");
    EXPECT_EQ(MessageOf(lines[1]), "copy: 100% of files");
    EXPECT_EQ(MessageOf(lines[2]), "100% done %s %d");
    EXPECT_EQ(MessageOf(lines[3]), "50% %s");

    // The month is compared with the local clock and the hour is only range-checked. This shows
    // the stamp uses local time in 24-hour form without depending on the exact second of the
    // write.
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, kLine));
    EXPECT_EQ(std::stoi(match[1]), now.wMonth);
    EXPECT_LT(std::stoi(match[3]), 24);
}

TEST(Log, LongMessageIsCutAndUnopenableFileFails) {
    TempDir dir;
    const std::string file = dir.Path() + "setup.log";
    // 2000 characters against a cut at 511, as the expected message shows. The excess is dropped
    // rather than wrapped, since only one line and the trailing empty element appear.
    std::string long_text(2000, 'L');
    char plain[] = "%s";
    EXPECT_EQ(CLog::Write(file.c_str(), plain, long_text.c_str()), 1);
    std::vector<std::string> lines = Lines(dir.Read("setup.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), std::string(511, 'L'));

    // The path lies under a folder that does not exist. Both forms must return 0, and neither may
    // create the folder.
    const std::string missing = dir.Path() + "no such folder\\setup.log";
    EXPECT_EQ(CLog::Write(missing.c_str(), plain, "x"), 0);
    const char* x = "x";
    EXPECT_EQ(CLog(missing.c_str()).Write(plain, x), 0);
    EXPECT_FALSE(dir.Exists("no such folder"));
    // An empty path also fails with 0.
    EXPECT_EQ(CLog::Write("", plain, "x"), 0);
}

// A writer that finds the end of the file locked by another writer waits for it, then appends after
// what the other one wrote.
TEST(Log, WriterWaitsForALockedEnd) {
    TempDir dir;
    const std::string file = dir.Path() + "setup.log";
    char plain[] = "%s";
    ASSERT_EQ(CLog::Write(file.c_str(), plain, "first"), 1);
    // A second handle opened with shared read and write access acts as another writer that holds
    // the end of the file.
    HANDLE other = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DWORD size = GetFileSize(other, nullptr);
    // Locks 4096 bytes starting at the current end, which is the region the next append would land
    // in.
    ASSERT_TRUE(LockFile(other, size, 0, 4096, 0));

    int result = -1;
    std::thread writer([&] { result = CLog::Write(file.c_str(), plain, "second"); });
    // After half a second the writer thread must still be blocked; result stays -1 until Write
    // returns.
    Sleep(500);
    EXPECT_EQ(result, -1) << "wrote into a locked region";
    const std::string inserted = "held by another writer\r\n";
    DWORD written = 0;
    // Appending before unlocking moves the end, so the waiting writer must place "second" after
    // this line and not at the end it first saw.
    SetFilePointer(other, 0, nullptr, FILE_END);
    WriteFile(other, inserted.data(), static_cast<DWORD>(inserted.size()), &written, nullptr);
    UnlockFile(other, size, 0, 4096, 0);
    CloseHandle(other);
    writer.join();
    EXPECT_EQ(result, 1);

    std::vector<std::string> lines = Lines(dir.Read("setup.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(MessageOf(lines[0]), "first");
    EXPECT_EQ(lines[1], "held by another writer");
    EXPECT_EQ(MessageOf(lines[2]), "second");
}

namespace {

// Appends a line through a handle of its own, once, between the writer's reading of the end of the
// file and its lock there: the end the writer read is stale when it gets its lock.
std::string g_appendFile;
int g_appendCalls = 0;
void AppendBehindTheWriter(const char* file) {
    // Acts only on the first call and only for the test's file. Later calls just count, which is
    // how the test sees the end being read again.
    if (g_appendCalls++ != 0 || g_appendFile != file) return;
    HANDLE other = CreateFileA(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    if (other == INVALID_HANDLE_VALUE) return;
    const std::string inserted = "appended by another writer\r\n";
    DWORD written = 0;
    WriteFile(other, inserted.data(), static_cast<DWORD>(inserted.size()), &written, nullptr);
    CloseHandle(other);
}

}  // namespace

TEST(Log, WriterWhoseEndMovedBeforeItsLockWritesAtTheNewEnd) {
    TempDir dir;
    const std::string file = dir.Path() + "setup.log";
    char plain[] = "%s";
    ASSERT_EQ(CLog::Write(file.c_str(), plain, "first"), 1);
    g_appendFile = file;
    g_appendCalls = 0;
    // The hook receives the file name when the writer reads the end. The previous hook is put back
    // afterwards so later tests run without it.
    CLog::EndReadHook previous = CLog::SetEndReadHook(AppendBehindTheWriter);
    const int result = CLog::Write(file.c_str(), plain, "second");
    CLog::SetEndReadHook(previous);
    EXPECT_EQ(result, 1);
    // At least two calls: the one that appended, and a further read after the writer found that
    // the end had moved.
    EXPECT_GE(g_appendCalls, 2);   // the end was read again after the append

    std::vector<std::string> lines = Lines(dir.Read("setup.log"));
    ASSERT_EQ(lines.size(), 4u) << dir.Read("setup.log");
    EXPECT_EQ(MessageOf(lines[0]), "first");
    EXPECT_EQ(lines[1], "appended by another writer");
    EXPECT_EQ(MessageOf(lines[2]), "second");
}

TEST(Log, TwoProcessesWritingAtOnceLeaveWholeLines) {
    TempDir dir;
    const std::string file = dir.Path() + "shared.log";
    // The event is named by process id so concurrent test runs do not share it. It is
    // manual-reset, so one SetEvent releases both writers.
    const std::string event = "SpTestLogWritersGo-" + std::to_string(GetCurrentProcessId());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    ASSERT_NE(go, nullptr);
    std::vector<HANDLE> writers;
    for (const char* tag : {"alpha", "beta"}) {
        // Each writer process gets the file, its tag, a count of 500 and the event name.
        HANDLE process = StartProgram("\"" + BinDir() + "log_writer.exe\" \"" + file + "\" " + tag + " 500 " + event);
        ASSERT_NE(process, nullptr);
        writers.push_back(process);
    }
    // Gives both processes time to start and wait on the event before it is set.
    Sleep(300);
    SetEvent(go);
    for (HANDLE process : writers) {
        ASSERT_EQ(WaitForSingleObject(process, 120000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(process, &code);
        EXPECT_EQ(code, 0u) << "failed writes";
        CloseHandle(process);
    }
    CloseHandle(go);

    std::vector<std::string> lines = Lines(dir.Read("shared.log"));
    // Two writers times 500 lines, plus the empty element after the final CR LF.
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines.back(), "");
    std::vector<int> next = {0, 0};
    bool interleaved = false;
    std::string previous;
    // Each tag's lines must be whole and numbered 0, 1, 2 and so on in order, while lines of the
    // two tags may alternate freely.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::string message = MessageOf(lines[i]);
        std::string tag = message.substr(0, message.find(' '));
        int index = tag == "alpha" ? 0 : tag == "beta" ? 1 : -1;
        ASSERT_NE(index, -1) << "line " << i << ": " << lines[i];
        EXPECT_EQ(message, tag + " line " + std::to_string(next[index])) << "line " << i;
        ++next[index];
        if (!previous.empty() && previous != tag) interleaved = true;
        previous = tag;
    }
    EXPECT_EQ(next[0], 500);
    EXPECT_EQ(next[1], 500);
    // Overlap is only reported, not required, since scheduling can let one writer finish before
    // the other starts.
    if (!interleaved) std::printf("note: the two writers did not overlap in this run\n");
}
