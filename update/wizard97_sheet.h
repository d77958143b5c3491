#pragma once
// The update wizard: welcome page, product page (check list of the catalogue's products), install page
// (a worker thread runs the chosen products' setups) and completion page. Silent runs use the same
// sheet unattended and invisible: no welcome page, the product page ticks and removes itself, the
// install page shrinks the sheet to nothing and the completion page ends it.
#include <windows.h>

#include <atomic>
#include <string>

#include "common/check_list_box.h"
#include "common/dialog.h"
#include "update/eligibility.h"
#include "update/wizard_host.h"

class CWizard97Sheet;

class CWelcome : public CPropertyPageEx {
public:
    explicit CWelcome(CWizardHost* host);
    ~CWelcome() override;

protected:
    BOOL OnSetActive() override;
    BOOL OnInitDialog() override;
    LRESULT OnWizardNext() override;
    BOOL OnKillActive() override;
    BOOL OnQueryCancel() override;   // Cancel or the close box: the run is cancelled

private:
    CWizardHost* m_host;
    HFONT m_titleFont = nullptr;
};

// The product page; its eligibility checks are the members of CEligibility.
class CCustomOption : public CPropertyPageEx, public CEligibility {
public:
    explicit CCustomOption(CWizardHost* host);

    void SetDescriptionText();
    int EligibleCount() const { return m_eligible; }

protected:
    BOOL OnSetActive() override;
    BOOL OnInitDialog() override;
    LRESULT OnWizardNext() override;
    BOOL OnKillActive() override;
    BOOL OnQueryCancel() override;   // Cancel or the close box: the run is cancelled
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void OnSelchangeOptions();

private:
    void AdvanceSilently();

    CWizardHost* m_host;
    CCheckListBox m_options;
    int m_selected = 0;
    int m_eligible = 0;
};

class CInstallComponentStep : public CPropertyPageEx {
public:
    explicit CInstallComponentStep(CWizardHost* host);
    ~CInstallComponentStep() override;

    // The install thread's work: runs the setups, then reports on the page and presses Next.
    static DWORD WINAPI InstallComponent(LPVOID page);
    BOOL DoInstall();
    void CompleteSuccess();
    void NoCompleteSuccess();

protected:
    BOOL OnSetActive() override;
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    BOOL OnQueryCancel() override;   // always refused: the setups cannot be interrupted
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

private:
    CWizardHost* m_host;
    HANDLE m_thread = nullptr;
};

class CComplete : public CPropertyPageEx {
public:
    explicit CComplete(CWizardHost* host);
    ~CComplete() override;

protected:
    BOOL OnSetActive() override;
    BOOL OnInitDialog() override;
    BOOL OnWizardFinish() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

private:
    CWizardHost* m_host;
    HFONT m_titleFont = nullptr;
};

class CWizard97Sheet : public CPropertySheetEx {
public:
    CWizard97Sheet(CWizardHost& host, const std::string& caption, HBITMAP watermark, HBITMAP header);

protected:
    void OnInitDialog() override;

private:
    CWizardHost& m_host;
    CWelcome m_welcome;
    CCustomOption m_customOption;
    CInstallComponentStep m_installStep;
    CComplete m_complete;
};
