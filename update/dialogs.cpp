/*
 * Handles the two dialogs. The wait window centres and shows itself when created and repaints at
 * once when its text changes. The browser notice fills in the product title and ends with 1 for
 * Continue or 2 for Exit Setup; Modify ICF opens the ICF in Notepad and leaves the notice open.
 * While minimised, the notice draws its own icon.
 */
#include "update/dialogs.h"

#include "common/message_box.h"
#include "tackle/platform.h"
#include "update/resource.h"
#include "update/update_text.h"

// ---- wait window ----

CWaitCreateDlg::CWaitCreateDlg(HMODULE resources) : CDialogBase(IDD_WAIT_CREATE, resources) {}

BOOL CWaitCreateDlg::OnInitDialog() {
    CenterWindowOn(GetSafeHwnd());
    ShowWindow(GetSafeHwnd(), SW_SHOW);
    return TRUE;
}

void CWaitCreateDlg::SetText(const std::string& text) {
    // Before the window exists there is nothing to set, so the call is ignored.
    if (!GetSafeHwnd()) return;
    ::SetDlgItemTextA(GetSafeHwnd(), IDC_WAIT_TEXT, text.c_str());
    // UpdateWindow paints at once, so the new text shows even when the thread does not return to
    // its message loop soon.
    UpdateWindow(GetSafeHwnd());
}

// ---- notice: browser too old ----

CIE5NotFoundDlg::CIE5NotFoundDlg(HMODULE resources, std::string productTitle, std::string icfPath,
                                 bool completelySilent)
    : CDialogBase(IDD_IE5_NOT_FOUND, resources),
      productTitle_(std::move(productTitle)),
      icfPath_(std::move(icfPath)),
      completelySilent_(completelySilent) {}

BOOL CIE5NotFoundDlg::OnInitDialog() {
    icon_ = LoadIconA(ResourceModule(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    ::SetDlgItemTextA(GetSafeHwnd(), IDC_IE5_TEXT,
                    FormatInserts(LoadResourceText(ResourceModule(), IDS_IE5_NOTICE), productTitle_).c_str());
    return TRUE;
}

bool CIE5NotFoundDlg::OnCommand(WORD id, WORD code, HWND) {
    // Only button clicks are handled here; returning false leaves every other command unhandled by
    // this dialog.
    if (code != BN_CLICKED) return false;
    switch (id) {
    case IDOK:
        EndDialog(1);
        return true;
    case IDCANCEL:
        EndDialog(2);
        return true;
    case IDC_MODIFY_ICF:
        OnModifyicf();
        return true;
    default:
        return false;
    }
}

void CIE5NotFoundDlg::OnModifyicf() {
    const std::string command = "Notepad.exe " + icfPath_;
    // WinExec answers 31 or below when the program could not be started.
    if (Platform().WinExec(command.c_str(), SW_SHOW) <= 31) {
        ShowMessageBox(GetSafeHwnd(), FormatInserts(LoadResourceText(ResourceModule(), IDS_FAILED_TO_OPEN), icfPath_),
                       LoadResourceText(ResourceModule(), IDS_APP_TITLE), MB_ICONWARNING, completelySilent_);
    }
}

bool CIE5NotFoundDlg::OnMessage(UINT message, WPARAM, LPARAM, INT_PTR* result) {
    if (message == WM_PAINT && IsIconic(GetSafeHwnd())) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(GetSafeHwnd(), &paint);
        SendMessageA(GetSafeHwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RECT client;
        GetClientRect(GetSafeHwnd(), &client);
        // Centres the icon in the client area: a client 36 pixels wide and a 32-pixel icon give x
        // = (36 - 32 + 1) / 2 = 2.
        int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(dc, x, y, icon_);
        EndPaint(GetSafeHwnd(), &paint);
        *result = TRUE;
        return true;
    }
    if (message == WM_QUERYDRAGICON) {
        // A dialog procedure returns a message's value through DWLP_MSGRESULT, so the icon is
        // stored there as well as in *result.
        SetWindowLongPtrA(GetSafeHwnd(), DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(icon_));
        *result = reinterpret_cast<INT_PTR>(icon_);
        return true;
    }
    return false;
}
