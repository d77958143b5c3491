/*
 * Enumerates visible top-level windows of a desktop, reads texts and list contents through
 * SendMessageTimeout with a five-second abort-if-hung limit, and posts presses and mouse clicks
 * instead of sending them. The wait functions rebuild the window list on each poll of WaitUntil,
 * so windows that appear later are found. Reads of a hung or vanished window give empty text, zero
 * or nullptr rather than blocking.
 */
#include "tests/win/support/window_driver.h"

#include <commctrl.h>

#include <cstring>

#include "common/check_list_box.h"

namespace window_driver {

namespace {

// Enumeration callback: param is the caller's vector, and returning TRUE keeps the enumeration
// going.
BOOL CALLBACK CollectTop(HWND window, LPARAM param) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

std::string ClassName(HWND window) {
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

}  // namespace

// A null desktop falls back to EnumWindows, which lists the calling thread's desktop.
std::vector<HWND> TopWindows(HDESK desktop) {
    std::vector<HWND> windows;
    if (desktop)
        EnumDesktopWindows(desktop, CollectTop, reinterpret_cast<LPARAM>(&windows));
    else
        EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::string DescribeTopWindows(HDESK desktop) {
    std::string text = "top windows:";
    for (HWND window : TopWindows(desktop)) text += " [" + Text(window) + "|" + ClassName(window) + "]";
    return text;
}

HWND WaitForWindow(HDESK desktop, const std::string& caption, DWORD timeoutMs, const char* className,
                   DWORD processId) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND window : TopWindows(desktop)) {
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                // A processId of 0 accepts every process and a null className every class; the
                // first match in enumeration order wins.
                if (processId && owner != processId) continue;
                if (Text(window) == caption && (!className || ClassName(window) == className)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

HWND WaitForMessageBox(HDESK desktop, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND window : TopWindows(desktop))
                if (ClassName(window) == "#32770" && GetDlgItem(window, 0xFFFF)) {
                    found = window;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

std::string Text(HWND window) {
    if (!window) return std::string();
    char text[4096] = {};
    // WM_GETTEXT reaches windows of other processes (GetWindowText does not for their controls).
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    // The buffer starts zeroed, so a failed or timed-out send gives an empty string; longer texts
    // are cut at 4095 characters.
    return text;
}

std::string ControlText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

// IsWindowVisible also fails when any parent is hidden, so a control on a page that is not shown
// is unusable.
bool IsUsable(HWND control) { return control && IsWindowVisible(control) && IsWindowEnabled(control); }

bool Press(HWND button) {
    if (!IsUsable(button)) return false;
    // True only says the click was queued, not that the button handled it.
    return PostMessageA(button, BM_CLICK, 0, 0) != FALSE;
}

bool PressControl(HWND dialog, int id) { return Press(GetDlgItem(dialog, id)); }

HWND CurrentPage(HWND sheet) {
    DWORD_PTR page = 0;
    // page stays 0 when the sheet is hung or gone, giving nullptr.
    SendMessageTimeoutA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, 5000, &page);
    return reinterpret_cast<HWND>(page);
}

std::vector<CheckLine> CheckLines(HWND list) {
    std::vector<CheckLine> lines;
    DWORD_PTR count = 0;
    // count stays 0 when the message fails, giving an empty list.
    SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    for (int i = 0; i < static_cast<int>(count); ++i) {
        CheckLine line;
        DWORD_PTR length = 0, state = 0;
        SendMessageTimeoutA(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 5000, &length);
        // Across processes the text comes back as Unicode whatever was asked: take it as Unicode, in
        // a buffer with room to spare.
        std::vector<WCHAR> wide(length + 64, 0);
        SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(wide.data()), SMTO_ABORTIFHUNG, 5000,
                            nullptr);
        wide.back() = 0;
        char text[1024] = {};
        // Converted to the ANSI code page and cut at 1023 bytes.
        WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, text, sizeof text - 1, nullptr, nullptr);
        line.text = text;
        SendMessageTimeoutA(list, LB_GETITEMDATA, i, 0, SMTO_ABORTIFHUNG, 5000, &state);
        // The item data holds the line's state bits; a line is enabled unless kDisabled is set.
        line.checked = (state & CCheckListBox::kChecked) != 0;
        line.enabled = (state & CCheckListBox::kDisabled) == 0;
        lines.push_back(line);
    }
    return lines;
}

namespace {

bool ClickAt(HWND list, int index, bool onCheckBox) {
    RECT item = {};
    if (!IsUsable(list)) return false;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item), SMTO_ABORTIFHUNG,
                             5000, &result) ||
        static_cast<LONG_PTR>(result) == LB_ERR)
        return false;
    int height = item.bottom - item.top;
    // The check box is taken as a square of the item's height at its left edge: for an item from
    // top 32 to bottom 48 at left 0, the check click lands at (8, 40) and the line click at (36,
    // 40), past the box.
    int x = onCheckBox ? item.left + height / 2 : item.left + height + 20;
    int y = item.top + height / 2;
    LPARAM point = MAKELPARAM(x, y);
    PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
    // Down then up at the same client point make one click; true only means both were posted.
    PostMessageA(list, WM_LBUTTONUP, 0, point);
    return true;
}

}  // namespace

bool ClickCheck(HWND list, int index) { return ClickAt(list, index, true); }

bool ClickLine(HWND list, int index) { return ClickAt(list, index, false); }

std::string MessageBoxText(HWND box) { return ControlText(box, 0xFFFF); }

}  // namespace window_driver
