#pragma once
// A list box whose lines carry check boxes: a line can be ticked, unticked and disabled (shown grey,
// its tick fixed). The list box in the dialog template must be owner-drawn with strings
// (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS); its owner forwards WM_MEASUREITEM and WM_DRAWITEM.
// Each line's state is kept in its item data (kChecked, kDisabled), so it can be read from outside.
#include <windows.h>

#include <string>

class CCheckListBox {
public:
    static constexpr LPARAM kChecked = 1;
    static constexpr LPARAM kDisabled = 2;
    // Sent to the owner (WM_COMMAND) when the user changed a line's tick.
    static constexpr WORD kCheckChange = 0x0040;

    CCheckListBox() = default;
    ~CCheckListBox();
    CCheckListBox(const CCheckListBox&) = delete;
    CCheckListBox& operator=(const CCheckListBox&) = delete;

    // Binds the object to the list box control `id` of `dialog`.
    bool Attach(HWND dialog, int id);
    HWND GetSafeHwnd() const { return m_hWnd; }

    int AddString(const std::string& text);
    int GetCount() const;
    int GetCurSel() const;
    void SetCurSel(int index) const;
    std::string GetText(int index) const;

    void SetCheck(int index, bool checked) const;
    bool GetCheck(int index) const;
    void Enable(int index, bool enabled) const;
    bool IsEnabled(int index) const;

    // For the owner's WM_MEASUREITEM (sent while the dialog is created, before Attach) and
    // WM_DRAWITEM; true when the message was for list `id` (respectively this list).
    static bool MeasureItem(MEASUREITEMSTRUCT* measure, int id);
    bool DrawItem(const DRAWITEMSTRUCT* draw) const;

private:
    static LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LPARAM State(int index) const;
    void SetState(int index, LPARAM state) const;
    // The user toggles a line: ignored when the line is disabled.
    void Toggle(int index) const;

    HWND m_hWnd = nullptr;
    int m_id = 0;
    WNDPROC m_previous = nullptr;
};
