#pragma once
// The dialog classes of every window of the project: a dialog (modal or modeless), a property page and
// a property sheet in the Wizard 97 style over comctl32.
//
// One static dialog procedure serves dialogs and pages alike. Its WM_INITDIALOG parameter is always a
// PROPSHEETPAGE whose lParam is the C++ object (comctl32 passes the page's own record; a dialog passes
// one made up for the purpose), so the procedure can keep `this` in DWLP_USER and forward every later
// message to the object's virtual handlers.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

// Moves a window to the middle of `reference` when that is given and visible, otherwise to the middle
// of the work area; never past the area's top or left edge.
void CenterWindowOn(HWND window, HWND reference = nullptr);

class CDialogBase {
public:
    // A dialog from resource `templateId` of module `resources` (nullptr: the program itself), or from
    // an in-memory template that the caller keeps alive while the dialog exists.
    explicit CDialogBase(UINT templateId, HINSTANCE resources = nullptr);
    explicit CDialogBase(const DLGTEMPLATE* memoryTemplate);
    virtual ~CDialogBase();
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    // Modal: returns the value given to EndDialog, or -1 when the dialog cannot be created.
    INT_PTR DoModal(HWND parent = nullptr);
    // Modeless: false when the dialog cannot be created. The caller destroys it (DestroyWindow).
    bool Create(HWND parent = nullptr);
    void DestroyWindow();
    void EndDialog(INT_PTR result);

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    void SetDlgItemText(int id, const std::string& text) const;
    std::string GetDlgItemText(int id) const;
    void SetWindowText(const std::string& text) const;
    std::string GetWindowText() const;
    void ShowDlgItem(int id, bool show) const;
    void EnableDlgItem(int id, bool enable) const;
    void CenterWindow() const;   // over the parent when it is visible, otherwise the work area
    HINSTANCE ResourceModule() const;

    // Returns the object that owns a dialog window of these classes, or nullptr.
    static CDialogBase* FromHandle(HWND window);

protected:
    // Handlers. OnInitDialog returns what WM_INITDIALOG returns (TRUE: the system sets the focus).
    virtual BOOL OnInitDialog();
    // A command (button, menu, control notification); true when handled. The default ends a modal
    // dialog on IDOK and IDCANCEL through OnOK and OnCancel.
    virtual bool OnCommand(WORD id, WORD code, HWND control);
    virtual void OnOK();
    virtual void OnCancel();
    // WM_NOTIFY; sets *result (stored in DWLP_MSGRESULT) and returns true when handled.
    virtual bool OnNotify(NMHDR* header, LRESULT* result);
    // Every other message; return true when handled, with *result the dialog procedure's answer.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);
    // The window is gone (WM_NCDESTROY); the handle is already cleared.
    virtual void OnDestroyed();
    // A handler of this dialog let an exception out (`what` describes it). Exceptions never cross the
    // system's window procedures: the dialog procedure catches every one and hands it here, then answers
    // the message as unhandled. The default writes "ERROR: <what>" to the trace log and ends the dialog
    // with -1 (a page ends its sheet with -1). An exception from this handler itself ends the dialog
    // the same way without a trace line.
    virtual void OnError(const std::string& what);

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // Dispatch with every exception caught and handed to OnError.
    INT_PTR GuardedDispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // Ends the dialog (or a page's sheet) with `result` whatever kind it is.
    virtual void EndAfterError(INT_PTR result);

    HWND m_hWnd = nullptr;
    UINT m_templateId = 0;
    HINSTANCE m_resources = nullptr;
    const DLGTEMPLATE* m_memoryTemplate = nullptr;
    bool m_modal = false;
};

class CPropertySheetEx;

// A page of a property sheet. Header title and subtitle are string-table ids (0: none); a page without
// a header (welcome and completion pages of a wizard) passes hideHeader.
class CPropertyPageEx : public CDialogBase {
public:
    CPropertyPageEx(UINT templateId, UINT headerTitleId = 0, UINT headerSubTitleId = 0,
                    bool hideHeader = false, HINSTANCE resources = nullptr);
    explicit CPropertyPageEx(const DLGTEMPLATE* memoryTemplate, const std::string& headerTitle = std::string(),
                             const std::string& headerSubTitle = std::string(), bool hideHeader = false);

    // The page record that the sheet hands to comctl32 (valid as long as the page object).
    PROPSHEETPAGEA* PageRecord();

    HWND GetSheetHwnd() const { return m_hWnd ? ::GetParent(m_hWnd) : nullptr; }
    CPropertySheetEx* GetSheet() const { return m_sheet; }
    void SetSheet(CPropertySheetEx* sheet) { m_sheet = sheet; }

    // Wizard notifications. Return values follow the framework's meaning:
    //  OnSetActive: false keeps the page from being shown;
    //  OnKillActive: false keeps the user on the page;
    //  OnWizardNext / OnWizardBack: 0 goes on, -1 stays, a template id jumps to that page;
    //  OnWizardFinish: false keeps the sheet open;
    //  OnQueryCancel: false refuses Cancel.
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual LRESULT OnWizardNext();
    virtual LRESULT OnWizardBack();
    virtual BOOL OnWizardFinish();
    virtual BOOL OnQueryCancel();
    virtual void OnReset();

protected:
    bool OnNotify(NMHDR* header, LRESULT* result) override;
    bool OnCommand(WORD id, WORD code, HWND control) override;   // pages do not end themselves
    void EndAfterError(INT_PTR result) override;                  // ends the sheet

private:
    void FillRecord();

    PROPSHEETPAGEA m_page = {};
    std::string m_headerTitle;
    std::string m_headerSubTitle;
    bool m_hideHeader = false;
    CPropertySheetEx* m_sheet = nullptr;
};

// A property sheet; a wizard when Wizard97 flags are set. Pages are owned by the caller (usually as
// members of a derived sheet) and added in order before DoModal.
class CPropertySheetEx {
public:
    explicit CPropertySheetEx(const std::string& caption, HWND parent = nullptr, UINT startPage = 0,
                              HBITMAP watermark = nullptr, HPALETTE palette = nullptr,
                              HBITMAP header = nullptr);
    virtual ~CPropertySheetEx();
    CPropertySheetEx(const CPropertySheetEx&) = delete;
    CPropertySheetEx& operator=(const CPropertySheetEx&) = delete;

    void AddPage(CPropertyPageEx* page);
    // Before DoModal: drops the page from the list. While the sheet runs: removes it from the sheet.
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPageEx* GetPage(int index) const;

    // The sheet header record (flags such as PSH_WIZARD97 may be set before DoModal).
    PROPSHEETHEADERA& Header() { return m_header; }
    void SetCaption(const std::string& caption);

    // Runs the sheet: the value PropertySheet returns (ID_PSREBOOTSYSTEM etc., 0 for cancelled,
    // -1 for failure), or the value given to EndSheet.
    INT_PTR DoModal();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // While the sheet runs. SetWizardButtons takes PSWIZB_ flags; PressButton PSBTN_ values and may be
    // called from any thread.
    void SetWizardButtons(DWORD flags) const;
    void PressButton(int button) const;
    void EnableButton(int id, bool enable) const;
    // Greys (or enables again) the Close item of the sheet's system menu.
    void EnableClose(bool enable) const;
    // Ends the sheet at once with this result.
    void EndSheet(INT_PTR result);
    bool Ended() const { return m_ended; }

protected:
    // The sheet window exists (before it is shown); the default does nothing.
    virtual void OnInitDialog();

private:
    static int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);

    PROPSHEETHEADERA m_header = {};
    std::string m_caption;
    std::vector<CPropertyPageEx*> m_pages;
    HWND m_hWnd = nullptr;
    bool m_running = false;
    bool m_ended = false;
    INT_PTR m_endResult = 0;
};
