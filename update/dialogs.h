#pragma once
// The two small dialogs of the unattended road: the notice that the browser is too old for the wizard
// (with the choice to edit the ICF first), and the wait window shown while the product setups run.
#include <windows.h>

#include <string>

#include "common/dialog.h"
#include "common/resource_text.h"

// Dialog 162: text 1077 says which product is being updated. Created modeless and centred.
class CWaitCreateDlg : public CDialogBase {
public:
    explicit CWaitCreateDlg(HMODULE resources);
    void SetText(const std::string& text);

protected:
    BOOL OnInitDialog() override;
};

// Dialog 163: Continue (1), Exit Setup (2), Modify ICF... (opens the ICF in Notepad, stays open).
class CIE5NotFoundDlg : public CDialogBase {
public:
    CIE5NotFoundDlg(HMODULE resources, std::string productTitle, std::string icfPath, bool completelySilent);

    // Opens the ICF in Notepad; a start that fails is told in a warning box.
    void OnModifyicf();

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

private:
    std::string productTitle_;
    std::string icfPath_;
    bool completelySilent_;
    HICON icon_ = nullptr;
};
