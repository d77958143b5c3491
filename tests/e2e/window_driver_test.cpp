// The driver of the wizard tests, tried on a small window of its own under a real X server: finding a
// window by caption, reading texts and check-list lines, clicking a check box and a button, and taking
// a screenshot of the screen.
#include "tests/win/support/window_driver.h"

#include <gtest/gtest.h>

#include "tests/win/support/run_program.h"
#include "tests/win/support/xvfb_desktop.h"

namespace {

using namespace window_driver;

TEST(WindowDriver, DrivesACheckListOnAnXvfbScreen) {
    XvfbDesktop screen("driver_test");
    ASSERT_TRUE(screen.Ready()) << screen.Error();
    HANDLE process = screen.Start(BinDir() + "check_list_fixture.exe");
    ASSERT_NE(process, nullptr);

    HWND dialog = WaitForWindow(screen.Desktop(), "Check List Fixture");
    if (!dialog) screen.Screenshot(BinDir() + "..\\window-driver-failed.png");
    ASSERT_NE(dialog, nullptr) << DescribeTopWindows(screen.Desktop());
    HWND list = GetDlgItem(dialog, 1007);
    std::vector<CheckLine> lines = CheckLines(list);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "First product");
    EXPECT_TRUE(lines[0].checked);
    EXPECT_TRUE(lines[1].checked);
    EXPECT_FALSE(lines[1].enabled);
    EXPECT_FALSE(lines[2].checked);
    EXPECT_EQ(ControlText(dialog, 1027), "Selected: First product");

    EXPECT_TRUE(ClickLine(list, 2));   // selecting a line tells the owner
    EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, 1027) == "Selected: Third product"; }));
    EXPECT_TRUE(ClickCheck(list, 0));   // unticks
    EXPECT_TRUE(ClickCheck(list, 1));   // disabled: stays ticked
    EXPECT_TRUE(ClickCheck(list, 2));   // ticks
    EXPECT_TRUE(WaitUntil([&] { return CheckLines(list)[2].checked && !CheckLines(list)[0].checked; }));

    std::string picture = BinDir() + "..\\screenshots\\window-driver.png";
    CreateDirectoryA((BinDir() + "..\\screenshots").c_str(), nullptr);
    EXPECT_TRUE(screen.Screenshot(picture));

    EXPECT_TRUE(PressControl(dialog, IDOK));
    ASSERT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, 0x6u);   // lines 1 and 2 ticked, line 0 not
}

}  // namespace
