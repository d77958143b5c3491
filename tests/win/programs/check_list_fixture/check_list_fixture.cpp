// A small window for the driver's own tests: a dialog "Check List Fixture" with a check list of three
// lines (the second ticked and disabled), a text that follows the selection, and OK. The exit code
// tells the ticks at the end: bit n set when line n is ticked.
#include <windows.h>

#include "common/check_list_box.h"
#include "common/dialog.h"
#include "tests/win/support/dialog_template.h"

namespace {

constexpr int kList = 1007;
constexpr int kText = 1027;

class FixtureDialog : public CDialogBase {
public:
    explicit FixtureDialog(const DLGTEMPLATE* memory) : CDialogBase(memory) {}
    int ticks = 0;

protected:
    BOOL OnInitDialog() override {
        m_list.Attach(GetSafeHwnd(), kList);
        for (const char* line : {"First product", "Required product", "Third product"}) m_list.AddString(line);
        m_list.SetCheck(0, true);
        m_list.SetCheck(1, true);
        m_list.Enable(1, false);
        m_list.SetCurSel(0);
        SetDlgItemText(kText, "Selected: First product");
        return TRUE;
    }
    bool OnCommand(WORD id, WORD code, HWND control) override {
        if (id == kList && code == LBN_SELCHANGE) {
            SetDlgItemText(kText, "Selected: " + m_list.GetText(m_list.GetCurSel()));
            return true;
        }
        return CDialogBase::OnCommand(id, code, control);
    }
    void OnOK() override {
        for (int i = 0; i < m_list.GetCount(); ++i)
            if (m_list.GetCheck(i)) ticks |= 1 << i;
        EndDialog(IDOK);
    }
    bool OnMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR* result) override {
        if (message == WM_MEASUREITEM)
            return (*result = CCheckListBox::MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), kList));
        if (message == WM_DRAWITEM)
            return (*result = m_list.DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)));
        return false;
    }

private:
    CCheckListBox m_list;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    DialogTemplate memory("Check List Fixture", 220, 110);
    memory.ListBox(kList, 7, 7, 140, 60,
                   LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP)
        .Static(kText, "", 7, 75, 200, 10)
        .Button(IDOK, "OK", 163, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP);
    FixtureDialog dialog(memory.Get());
    if (dialog.DoModal() != IDOK) return 100;
    return dialog.ticks;
}
