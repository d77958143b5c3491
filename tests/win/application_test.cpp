/*
 * Tests CApplication's two jobs against real helper processes: telling whether a program is
 * running from its named mutex, and closing program windows found by class or by text in their
 * title. Each case starts test_window.exe through TestWindow, which passes class, title and the
 * optional mutex, record file and --ignore-close flags, waits for the window, and kills the
 * process when the object goes. Names come from Unique, so the class lookups and mutex checks only
 * meet this run's own helpers. The record file the helpers write into shows which close message
 * arrived and whether the window was hidden. The last case swaps the platform table through
 * PlatformOverride, so the close loop runs against recorded calls instead of real ones.
 */
#include "tackle/application.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tackle/platform.h"
#include "tests/win/support/run_program.h"

namespace {

// Adds the process id and a per-process counter to the stem, e.g. "SpTestAppMutex-4120-1" and then
// "-4120-2", so two calls never give the same name within one test run.
std::string Unique(const std::string& stem) {
    static int counter = 0;
    return stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// A test_window process; ended at the latest when the object goes.
class TestWindow {
public:
    // StartProgram's handle is kept for Window, Ended and the destructor; an empty mutex or record
    // name and a false ignoreClose leave their option off the command line.
    TestWindow(const std::string& windowClass, const std::string& title, const std::string& mutex,
               const std::string& record, bool ignoreClose = false)
        : class_(windowClass) {
        std::string line = "\"" + BinDir() + "test_window.exe\" --class \"" + windowClass + "\" --title \"" + title + "\"";
        if (!mutex.empty()) line += " --mutex " + mutex;
        if (!record.empty()) line += " --record \"" + record + "\"";
        if (ignoreClose) line += " --ignore-close";
        process_ = StartProgram(line);
    }
    // Kills the helper even if it already ended, then waits up to 5 s, so the process is gone
    // before a TempDir declared earlier in the test removes the folder holding its record file.
    ~TestWindow() {
        if (process_) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
    }
    // The program's window once it exists (null after 15 s).
    HWND Window() const {
        // 300 rounds of at most 50 ms make the 15 s bound; the lookup is by class alone, so the
        // class must be unique, and a helper that exits before its window appears ends the wait at
        // once with null.
        for (int i = 0; i < 300; ++i) {
            if (HWND window = FindWindowA(class_.c_str(), nullptr)) return window;
            if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) return nullptr;
        }
        return nullptr;
    }
    // The default waits up to 10 s; Ended(0) only checks whether the process has already ended.
    bool Ended(DWORD timeoutMs = 10000) const { return WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0; }
    // Used to check that a window found by title belongs to this helper and not to the test
    // process.
    DWORD ProcessId() const { return GetProcessId(process_); }

private:
    std::string class_;
    HANDLE process_ = nullptr;
};

// Opening only succeeds while some handle to the named mutex is open; the handle is closed at once
// so the check itself doesn't keep the mutex alive.
bool MutexExists(const std::string& name) {
    HANDLE handle = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (handle) CloseHandle(handle);
    return handle != nullptr;
}

}  // namespace

TEST(Application, IsRunningByTheProgramsMutexLeavingNoMutexBehind) {
    const std::string mutex = Unique("SpTestAppMutex");
    // No one made this mutex yet: the answer is 0, and the next line proves IsRunning didn't
    // create it and leave it open.
    EXPECT_EQ(CApplication::IsRunning(mutex.c_str()), 0);
    EXPECT_FALSE(MutexExists(mutex));
    EXPECT_EQ(CApplication::IsRunning(""), 0);

    // An existing mutex that nobody owns: not running, and not left owned by us.
    HANDLE mine = CreateMutexA(nullptr, FALSE, mutex.c_str());
    EXPECT_EQ(CApplication::IsRunning(mutex.c_str()), 0);
    // A mutex is re-entrant for the thread that owns it, so the ownership check has to run on
    // another thread: a zero wait there gets WAIT_OBJECT_0 only if no thread holds the mutex.
    DWORD otherThreadWait = WAIT_FAILED;
    std::thread other([&] {
        otherThreadWait = WaitForSingleObject(mine, 0);
        if (otherThreadWait == WAIT_OBJECT_0) ReleaseMutex(mine);
    });
    other.join();
    EXPECT_EQ(otherThreadWait, WAIT_OBJECT_0) << "the test left the mutex owned";
    // Once our handle is closed the mutex must vanish, which shows IsRunning closed every handle
    // it opened.
    CloseHandle(mine);
    EXPECT_FALSE(MutexExists(mutex));

    const std::string windowClass = Unique("SpTestRunningClass");
    TempDir dir;
    // The helper is given the mutex name, and waiting for its window gives it time to start before
    // IsRunning is asked.
    TestWindow program(windowClass, "Running", mutex, "");
    ASSERT_NE(program.Window(), nullptr);
    CApplication application(windowClass.c_str(), mutex.c_str());
    EXPECT_EQ(application.IsRunning(), 1);
    EXPECT_EQ(CApplication::IsRunning(mutex.c_str()), 1);
    // Closing ends the helper, which releases its mutex, so the running check goes back to 0.
    EXPECT_EQ(application.CloseWindow(), 1);
    ASSERT_TRUE(program.Ended());
    EXPECT_EQ(application.IsRunning(), 0);
}

// The manager class is answered with a different message from any other class, and both are hidden
// first; the record file is deleted each round because helpers add lines to it, and each helper is
// killed at the end of its round.
TEST(Application, CloseWindowHidesAndPostsTheRightMessage) {
    TempDir dir;
    struct Case {
        std::string windowClass;
        const char* expected;
    } cases[] = {{CApplication::NorvaleManagerClass, "0x637 hidden"},
                 {Unique("SpTestAdminClass"), "WM_CLOSE hidden"}};
    for (const Case& c : cases) {
        const std::string record = dir.Path() + "closed.txt";
        DeleteFileA(record.c_str());
        TestWindow program(c.windowClass, "Close me", "", record);
        ASSERT_NE(program.Window(), nullptr) << c.windowClass;
        EXPECT_EQ(CApplication::CloseWindow(c.windowClass.c_str()), 1);
        ASSERT_TRUE(program.Ended()) << c.windowClass;
        EXPECT_EQ(dir.Read("closed.txt"), std::string(c.expected) + "\r\n");
    }
    // No window of that class exists, so CloseWindow reports 0.
    EXPECT_EQ(CApplication::CloseWindow(Unique("SpTestNoSuchClass").c_str()), 0);
    EXPECT_EQ(CApplication(CApplication::DeviceConfiguration).CloseWindow(), 0);
}

// Each listed program maps to its window class and mutex name; the copy is checked so copying
// keeps both names.
TEST(Application, SuitePrograms) {
    struct Case {
        CApplication::Application application;
        const char* windowClass;
        const char* mutex;
    } cases[] = {
        {CApplication::Manager, "LumoraMgr", "LumoraManagerAppInstMutex"},
        {CApplication::ServerAdmin, "NorvaleAdmin", "NorvaleAdminAppInstMutex"},
        {CApplication::CentralDBConfig, "NVRCentralDBConfig", "NVRCentralDBConfigAppInstMutex"},
        {CApplication::DeviceMonitor, "NVDM32WClass", "NVDM32Mutex"},
        {CApplication::DeviceConfiguration, "Device Configuration", "NorvaleDeviceConfigurationMutex"},
    };
    for (const Case& c : cases) {
        CApplication application(c.application);
        CApplication copy = application;
        EXPECT_STREQ(copy.GetClassNameA(), c.windowClass);
        EXPECT_STREQ(copy.GetMutexName(), c.mutex);
    }
    // A value outside the listed programs gives an empty class name, and both IsRunning and
    // CloseWindow answer 0.
    CApplication none(static_cast<CApplication::Application>(5));
    EXPECT_STREQ(none.GetClassNameA(), "");
    EXPECT_EQ(none.IsRunning(), 0);
    EXPECT_EQ(none.CloseWindow(), 0);
}

// Two helper windows share the tag inside different titles; FindWindowA matches a part of a title,
// e.g. "tag one" inside "Backup tag one two"-style text.
TEST(Application, FindAndCloseWindowsByTitleText) {
    TempDir dir;
    const std::string tag = Unique("SpTestTitle");
    const std::string record = dir.Path() + "closed.txt";
    TestWindow first(Unique("SpTestTitleClass"), "Backup " + tag + " one", "", record);
    TestWindow second(Unique("SpTestTitleClass"), "Restore " + tag + " two", "", record);
    HWND firstWindow = first.Window();
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_NE(second.Window(), nullptr);
    // A window of the calling process (a setup's own dialog) is never found, hidden or closed.
    HWND own = CreateWindowExA(0, "STATIC", ("Own " + tag).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                               50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    // The test's own window carries the tag too but must not be found, because it belongs to the
    // calling process.
    EXPECT_EQ(CApplication::FindWindowA(("Own " + tag).c_str()), nullptr);

    HWND found = CApplication::FindWindowA((tag + " one").c_str());
    EXPECT_EQ(found, firstWindow);
    DWORD owner = 0;
    // Checking the owner proves the match is the helper's window and not the test's own.
    GetWindowThreadProcessId(found, &owner);
    EXPECT_EQ(owner, first.ProcessId());
    // CharUpperA rewrites the tag in place; the tag has lowercase letters, so the upper-case copy
    // differs and must not match.
    std::string upper = tag;
    CharUpperA(&upper[0]);
    EXPECT_EQ(CApplication::FindWindowA(upper.c_str()), nullptr);   // letter case counts
    EXPECT_EQ(CApplication::FindWindowA(""), nullptr);
    EXPECT_EQ(CApplication::FindWindowA(nullptr), nullptr);

    // One call closes every matching window of other processes and returns 1; each helper adds one
    // "WM_CLOSE hidden" line to the shared record.
    EXPECT_EQ(CApplication::CloseWindows(tag.c_str()), 1);
    EXPECT_TRUE(first.Ended());
    EXPECT_TRUE(second.Ended());
    EXPECT_EQ(dir.Read("closed.txt"), "WM_CLOSE hidden\r\nWM_CLOSE hidden\r\n");
    EXPECT_EQ(CApplication::FindWindowA(tag.c_str()), nullptr);
    // With no matching window left, the call answers 0.
    EXPECT_EQ(CApplication::CloseWindows(tag.c_str()), 0);
    // The test's own window stays visible and has no WM_CLOSE waiting in its queue, so it was
    // neither hidden nor asked to close.
    EXPECT_TRUE(IsWindowVisible(own));
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, own, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    DestroyWindow(own);
}

// A window that never closes is given up on after the bound, and it doesn't keep the other matching
// windows, found after it, from being closed.
TEST(Application, CloseWindowsGivesUpOnAWindowThatNeverCloses) {
    TempDir dir;
    const std::string record = dir.Path() + "closed.txt";
    const std::string tag = Unique("SpTestStubborn");
    // Only the willing helper gets a record file; the stubborn one is started with --ignore-close
    // and no record.
    TestWindow willing(Unique("SpTestWillingClass"), "Willing " + tag, "", record);
    ASSERT_NE(willing.Window(), nullptr);
    TestWindow stubborn(Unique("SpTestStubbornClass"), "Stubborn " + tag, "", "", true);
    HWND stubbornWindow = stubborn.Window();
    ASSERT_NE(stubbornWindow, nullptr);
    // The test relies on the stubborn window being met first; if the search order differs, the
    // test stops here.
    ASSERT_EQ(CApplication::FindWindowA(tag.c_str()), stubbornWindow) << "the stubborn window must come first";
    // Unsigned subtraction of tick counts still gives the right span if the counter wraps during
    // the wait.
    DWORD start = GetTickCount();
    EXPECT_EQ(CApplication::CloseWindows(tag.c_str()), 1);
    DWORD took = GetTickCount() - start;
    // The call waited out the whole bound for the stubborn window, then returned 1, and by then
    // the willing helper had already ended.
    EXPECT_GE(took, CApplication::kCloseWindowsTimeoutMs);
    EXPECT_LT(took, CApplication::kCloseWindowsTimeoutMs + 5000);
    EXPECT_TRUE(willing.Ended(0)) << "a window behind the stubborn one was never asked to close";
    EXPECT_EQ(dir.Read("closed.txt"), "WM_CLOSE hidden\r\n");
    // The stubborn window is still found after being hidden, so the title search also sees hidden
    // windows.
    EXPECT_EQ(CApplication::FindWindowA(tag.c_str()), stubbornWindow);   // still there, hidden
    EXPECT_FALSE(IsWindowVisible(stubbornWindow));
}

// The search asks the platform table whether a window is still open: a table that only records the
// closes (the plan of a run) ends the wait after one round, with each window asked once.
TEST(Application, CloseWindowsTakesAWindowThePlatformCallsClosedAsGone) {
    // IsWindow calls any window already posted to gone and asks the real platform for the rest;
    // ShowWindowAsync and PostMessageA do nothing but record, so the helper is never really hidden
    // or closed.
    struct Recording : PlatformApi {
        std::vector<HWND> asked;
        BOOL IsWindow(HWND window) override {
            return std::find(asked.begin(), asked.end(), window) == asked.end() && PlatformApi::IsWindow(window);
        }
        BOOL ShowWindowAsync(HWND, int) override { return TRUE; }
        BOOL PostMessageA(HWND window, UINT, WPARAM, LPARAM) override {
            asked.push_back(window);
            return TRUE;
        }
    } recording;
    const std::string tag = Unique("SpTestRecorded");
    TestWindow program(Unique("SpTestRecordedClass"), "Recorded " + tag, "", "");
    HWND window = program.Window();
    ASSERT_NE(window, nullptr);
    {
        // The override lasts only for this block; calls after it use the real platform again.
        PlatformOverride override(recording);
        EXPECT_EQ(CApplication::CloseWindows(tag.c_str()), 1);
    }
    // The window was asked exactly once, and it stays visible with its process still running.
    EXPECT_EQ(recording.asked, std::vector<HWND>{window});
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(program.Ended(0));
}
