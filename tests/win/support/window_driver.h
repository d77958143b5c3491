#pragma once
// Drives the windows of another process as a person would: finds top-level windows by caption on a
// desktop, reads control texts and button states, presses enabled buttons, ticks check-list lines and
// answers message boxes. Every wait has a time-out, so a test fails instead of hanging.
#include <windows.h>

#include <string>
#include <vector>

namespace window_driver {

// A visible top-level window of `desktop` (nullptr: this thread's) whose caption is `caption` (and,
// when given, whose class is `className` and whose process is `processId`); nullptr after the
// time-out. Tests running side by side show windows of the same caption: name the process.
HWND WaitForWindow(HDESK desktop, const std::string& caption, DWORD timeoutMs = 20000,
                   const char* className = nullptr, DWORD processId = 0);
// Visible top-level windows of a desktop, in z-order.
std::vector<HWND> TopWindows(HDESK desktop);
// Captions and classes of the top windows, for a failure message.
std::string DescribeTopWindows(HDESK desktop);
// A message box (dialog with its text control) on the desktop; nullptr after the time-out.
HWND WaitForMessageBox(HDESK desktop, DWORD timeoutMs = 20000);

std::string Text(HWND window);
std::string ControlText(HWND dialog, int id);
bool IsUsable(HWND control);   // exists, visible and enabled
// Presses a button (BM_CLICK, posted: a press that opens a message box does not block the driver).
// False when the button is missing, hidden or disabled: a person could not press it either.
bool Press(HWND button);
bool PressControl(HWND dialog, int id);
// Waits until `condition` holds, at most timeoutMs.
template <class Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs = 20000) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (condition()) return true;
        Sleep(50);
    }
    return condition();
}

// Wizard sheets (comctl32): the page on show and the sheet's buttons.
HWND CurrentPage(HWND sheet);
constexpr int kBackButton = 0x3023;
constexpr int kNextButton = 0x3024;
constexpr int kFinishButton = 0x3025;

// Check lists (common/check_list_box.h: a list box whose item data holds the line's state).
struct CheckLine {
    std::string text;
    bool checked = false;
    bool enabled = true;
};
std::vector<CheckLine> CheckLines(HWND list);
// Clicks the check box of a line (as a person clicks it).
bool ClickCheck(HWND list, int index);
// Selects a line with the mouse (the list tells its owner about the new selection).
bool ClickLine(HWND list, int index);

// The caption and text of a message box, and its buttons pressed by id.
std::string MessageBoxText(HWND box);

}  // namespace window_driver
