/*
 * Pages of the update wizard and the sheet that holds them. Each page fills its texts from the
 * host's string table in OnInitDialog, and work that needs the page already shown is posted to the
 * page as a private message and done in OnMessage. The product page lists the host's records and
 * marks the ticked ones required. The install page starts a worker thread that runs the host's
 * setups, reports the outcome, and presses Next. The completion page reads the host's result and
 * error file. All pages share one CWizardHost, and the sheet adds the pages in a fixed order that
 * the page removals rely on.
 */
#include "update/wizard97_sheet.h"

#include <commctrl.h>

#include "common/sp_log.h"
#include "update/resource.h"
#include "update/update_text.h"
#include "update/wizard_resource.h"

namespace {

// Private messages: work that must wait until a page is fully set up and shown.
constexpr UINT kAdvanceSilently = WM_APP + 1;   // product page of a silent run
constexpr UINT kStartInstall = WM_APP + 2;      // install page: start the install thread
constexpr UINT kRepaintSheet = WM_APP + 3;      // completion page: repaint the whole sheet

// The large bold title of the exterior pages.
HFONT CreateTitleFont(HWND page) {
    HDC dc = GetDC(page);
    // Converts 12 points to pixels: at 96 dpi, MulDiv(12, 96, 72) gives 16, so the height is -16.
    // A negative height asks CreateFont for a character height rather than a cell height.
    int height = -MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(page, dc);
    return CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Verdana");
}

// The install or remove caption is chosen by Installing(), and the product title goes into its
// first "%s".
std::string Caption(const CWizardHost& host) {
    return InsertText(host.LoadText(host.Installing() ? IDS_INSTALL_CAPTION : IDS_REMOVE_CAPTION),
                      host.ProductTitle());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// CWelcome

CWelcome::CWelcome(CWizardHost* host)
    : CPropertyPageEx(IDD_WELCOME, 0, 0, true, host->ResourceModule()), m_host(host) {}

// The font exists only after OnInitDialog and stays null before it. It is deleted here, not after
// WM_SETFONT, because the title control uses it for as long as the page lives.
CWelcome::~CWelcome() {
    if (m_titleFont) DeleteObject(m_titleFont);
}

// Next is the only button, because the welcome page comes first and has nothing to go back to.
BOOL CWelcome::OnSetActive() {
    TraceScope trace("CWelcome::OnSetActive");
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return TRUE;
}

BOOL CWelcome::OnInitDialog() {
    TraceScope trace("CWelcome::OnInitDialog");
    const std::string title = m_host->ProductTitle();
    GetSheet()->SetCaption(Caption(*m_host));
    m_titleFont = CreateTitleFont(GetSafeHwnd());
    // FALSE asks for no immediate redraw. The title text set on the next line is drawn with this
    // font.
    SendMessageA(GetDlgItem(IDC_WELCOME_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont), FALSE);
    SetDlgItemText(IDC_WELCOME_TITLE, InsertText(m_host->LoadText(IDS_WELCOME_TITLE), title));
    // Inserts go in order: the title fills the first "%s", then the product group fills the next
    // one. For example, "Update %s of %s" becomes "Update T of %s" and then "Update T of G".
    SetDlgItemText(IDC_WELCOME_TEXT,
                   InsertText(InsertText(m_host->LoadText(IDS_WELCOME_TEXT), title), m_host->ProductGroup()));
    SetDlgItemText(IDC_WELCOME_CONTINUE, m_host->LoadText(IDS_WELCOME_CONTINUE));
    SetDlgItemText(IDC_WELCOME_NOTICE1, m_host->LoadText(IDS_WELCOME_NOTICE1));
    SetDlgItemText(IDC_WELCOME_NOTICE2, m_host->LoadText(IDS_WELCOME_NOTICE2));
    return TRUE;
}

// Returning 0 lets the sheet go on to the next page in order.
LRESULT CWelcome::OnWizardNext() {
    TraceScope trace("CWelcome::OnWizardNext");
    return 0;
}

BOOL CWelcome::OnKillActive() {
    TraceScope trace("CWelcome::OnKillActive");
    return TRUE;
}

BOOL CWelcome::OnQueryCancel() {
    TraceScope trace("CWelcome::OnQueryCancel");
    // The host is told first, and TRUE then lets the sheet close.
    m_host->Cancelled();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------------
// CCustomOption

CCustomOption::CCustomOption(CWizardHost* host)
    : CPropertyPageEx(IDD_CUSTOM_OPTION, IDS_SELECT_TITLE, IDS_SELECT_SUBTITLE, false, host->ResourceModule()),
      m_host(host) {}

BOOL CCustomOption::OnSetActive() {
    TraceScope trace("CCustomOption::OnSetActive");
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return TRUE;
}

BOOL CCustomOption::OnInitDialog() {
    TraceScope trace("CCustomOption::OnInitDialog");
    // The check list must be bound to its control before any line is added.
    m_options.Attach(GetSafeHwnd(), IDC_OPTIONS);
    std::vector<_UpdateStruct>& records = m_host->Records();
    const int count = static_cast<int>(records.size());
    m_eligible = 0;
    for (int i = 0; i < count; ++i) {
        _UpdateStruct& record = records[i];
        // Lines are added in record order, so list line i is record i. OnWizardNext and
        // SetDescriptionText rely on this.
        int line = m_options.AddString(record.displayName);
        // CheckRegistry, and the NTagent product not while the XP edition of the agent is installed.
        bool eligible = IsEligible(record) != 0;
        // Each line is ticked exactly when its product is eligible. An ineligible product is
        // unticked and also disabled, so it cannot be chosen.
        m_options.SetCheck(line, eligible);
        // A required product that may be updated is ticked for good; any other line can be changed
        // exactly when its product may be updated.
        m_options.Enable(line, eligible && !record.required);
        // The count is kept for EligibleCount and for the nothing-to-update test below.
        if (eligible) ++m_eligible;
    }
    // The first product is selected so its description shows at once. With no records, index 0 is
    // out of range and only the prefix is shown.
    m_selected = 0;
    if (count > 0) m_options.SetCurSel(0);
    SetDescriptionText();

    SetDlgItemText(IDC_SELECT_CAPTION, m_host->LoadText(IDS_SELECT_CAPTION));
    SetDlgItemText(IDC_PRODUCTS_CAPTION, m_host->LoadText(IDS_PRODUCTS_CAPTION));
    SetDlgItemText(IDC_DESCRIPTION_CAPTION, m_host->LoadText(IDS_DESCRIPTION_CAPTION));
    SetDlgItemText(IDC_SPACE_NEEDED, m_host->LoadText(IDS_SPACE_NEEDED));
    // The space-needed label is shown only when installing, not when removing.
    ShowDlgItem(IDC_SPACE_NEEDED, m_host->Installing());
    SetDlgItemText(IDC_SPACE_AVAILABLE, m_host->LoadText(IDS_SPACE_AVAILABLE));

    // The host shows the text, records it in the error file, and marks the run failed. The page
    // itself stays up.
    if (m_eligible == 0) {
        m_host->NothingToUpdate(m_host->LoadText(IDS_NOTHING_TO_UPDATE));
    }
    // A silent run goes on by itself once the page is up.
    if (m_host->Silent()) PostMessageA(GetSafeHwnd(), kAdvanceSilently, 0, 0);
    return TRUE;
}

void CCustomOption::AdvanceSilently() {
    TraceScope trace("CCustomOption::AdvanceSilently");
    // The ticked records must be marked required before the page is removed and the install page
    // starts the setups.
    OnWizardNext();
    // This page is the sheet's first now (the welcome page was never added): removing it brings up
    // the install page.
    GetSheet()->RemovePage(0);
}

void CCustomOption::OnSelchangeOptions() {
    TraceScope trace("CCustomOption::OnSelchangeOptions");
    // The new selection becomes the index that SetDescriptionText reads.
    m_selected = m_options.GetCurSel();
    SetDescriptionText();
}

void CCustomOption::SetDescriptionText() {
    TraceScope trace("CCustomOption::SetDescriptionText");
    const std::vector<_UpdateStruct>& records = m_host->Records();
    std::string text = m_host->LoadText(IDS_DESCRIPTION_PREFIX);
    // Any index outside the records, such as a negative one or one from an empty list, leaves only
    // the prefix.
    if (m_selected >= 0 && m_selected < static_cast<int>(records.size())) text += records[m_selected].description;
    SetDlgItemText(IDC_DESCRIPTION, text);
}

LRESULT CCustomOption::OnWizardNext() {
    TraceScope trace("CCustomOption::OnWizardNext");
    std::vector<_UpdateStruct>& records = m_host->Records();
    // The loop is bounded by both the list and the records, so a mismatch in their counts reads
    // past neither.
    for (int i = 0; i < m_options.GetCount() && i < static_cast<int>(records.size()); ++i)
        if (m_options.GetCheck(i)) records[i].required = 1;   // unticked lines keep their field
    // A silent run presses Finish here too; the button is hidden on this page, so the
    // press changes nothing and the page's removal moves the run on.
    if (m_host->Silent()) GetSheet()->PressButton(PSBTN_FINISH);
    // 0 lets the sheet go on to the install page.
    return 0;
}

BOOL CCustomOption::OnKillActive() {
    TraceScope trace("CCustomOption::OnKillActive");
    return TRUE;
}

BOOL CCustomOption::OnQueryCancel() {
    TraceScope trace("CCustomOption::OnQueryCancel");
    m_host->Cancelled();
    return TRUE;
}

bool CCustomOption::OnCommand(WORD id, WORD code, HWND control) {
    // Only a selection change in the product list is handled here. Every other command goes to the
    // base page.
    if (id == IDC_OPTIONS && code == LBN_SELCHANGE) {
        OnSelchangeOptions();
        return true;
    }
    return CPropertyPageEx::OnCommand(id, code, control);
}

bool CCustomOption::OnMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR* result) {
    switch (message) {
        case WM_MEASUREITEM:
            // The list is owner-drawn. The helper's return value becomes both the message result
            // and the handled flag, so a zero result leaves the message to default handling.
            return (*result = CCheckListBox::MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), IDC_OPTIONS));
        case WM_DRAWITEM:
            return (*result = m_options.DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)));
        // This message is posted by OnInitDialog in a silent run, so it arrives after the page is
        // up.
        case kAdvanceSilently:
            AdvanceSilently();
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// CInstallComponentStep

CInstallComponentStep::CInstallComponentStep(CWizardHost* host)
    : CPropertyPageEx(IDD_INSTALL_STEP, IDS_INSTALL_TITLE, 0, false, host->ResourceModule()), m_host(host) {}

CInstallComponentStep::~CInstallComponentStep() {
    // The worker thread was given this page as its parameter. Waiting for it to end keeps the page
    // alive for as long as the thread still uses it.
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
}

BOOL CInstallComponentStep::OnSetActive() {
    TraceScope trace("CInstallComponentStep::OnSetActive");
    // Nothing can be pressed while the setups run; the install thread gives Next and Close back.
    GetSheet()->SetWizardButtons(0);
    GetSheet()->EnableButton(IDCANCEL, false);
    GetSheet()->EnableClose(false);
    return TRUE;
}

BOOL CInstallComponentStep::OnInitDialog() {
    TraceScope trace("CInstallComponentStep::OnInitDialog");
    SetDlgItemText(IDC_INSTALL_TITLE, m_host->LoadText(IDS_INSTALL_CAPTION_TEXT));
    SetDlgItemText(IDC_INFO, m_host->LoadText(IDS_INSTALL_INFO));
    SetDlgItemText(IDC_STATUS_CAPTION, m_host->LoadText(IDS_STATUS_CAPTION));
    HWND animation = GetDlgItem(IDC_ANIMATE);
    SendMessageA(animation, ACM_OPENA, reinterpret_cast<WPARAM>(ResourceModule()),
                 reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_INSTALL_AVI)));
    Animate_Play(animation, 0, -1, -1);
    if (m_host->Silent())
        SetWindowPos(GetSheetHwnd(), nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    // The thread starts once the page is shown and its buttons are disabled.
    PostMessageA(GetSafeHwnd(), kStartInstall, 0, 0);
    return TRUE;
}

BOOL CInstallComponentStep::OnKillActive() {
    TraceScope trace("CInstallComponentStep::OnKillActive");
    return TRUE;
}

BOOL CInstallComponentStep::OnQueryCancel() {
    TraceScope trace("CInstallComponentStep::OnQueryCancel");
    return FALSE;
}

bool CInstallComponentStep::OnMessage(UINT message, WPARAM, LPARAM, INT_PTR*) {
    // The m_thread check means a second kStartInstall starts no second thread. Any other message
    // is left unhandled.
    if (message != kStartInstall || m_thread) return false;
    // The thread is created suspended so that its priority is set before it runs any of
    // InstallComponent.
    m_thread = CreateThread(nullptr, 0, InstallComponent, this, CREATE_SUSPENDED, nullptr);
    if (m_thread) {
        SetThreadPriority(m_thread, THREAD_PRIORITY_HIGHEST);
        ResumeThread(m_thread);
    }
    return true;
}

// Runs on the worker thread. It shows the preinstall status, runs the host's setups, and updates
// the page for the outcome. Pressing Next then brings up the completion page, which reads
// Succeeded() from the host.
DWORD WINAPI CInstallComponentStep::InstallComponent(LPVOID parameter) {
    auto* page = static_cast<CInstallComponentStep*>(parameter);
    TraceScope trace("CInstallComponentStep::InstallComponent");
    page->SetDlgItemText(IDC_STATUS, page->m_host->LoadText(IDS_PREINSTALL));
    if (page->DoInstall())
        page->CompleteSuccess();
    else
        page->NoCompleteSuccess();
    // Both outcome methods enable Next before this press, and NoCompleteSuccess has already told
    // the host of the failure.
    page->GetSheet()->PressButton(PSBTN_NEXT);   // on to the completion page
    return 0;
}

BOOL CInstallComponentStep::DoInstall() {
    // The status control is handed to the host so that it can name each product there while it
    // runs.
    return m_host->InstallChosen(GetDlgItem(IDC_STATUS));
}

// The animation is stopped and hidden, and the texts are replaced with the done texts. Next and
// the close box come back, while Cancel, disabled in OnSetActive, is not enabled again here.
void CInstallComponentStep::CompleteSuccess() {
    TraceScope trace("CInstallComponentStep::CompleteSuccess");
    HWND animation = GetDlgItem(IDC_ANIMATE);
    Animate_Close(animation);
    ShowWindow(animation, SW_HIDE);
    SetDlgItemText(IDC_STATUS, m_host->LoadText(IDS_UPDATE_DONE));
    SetDlgItemText(IDC_INFO, m_host->LoadText(IDS_UPDATE_DONE_INFO));
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    GetSheet()->EnableClose(true);
}

void CInstallComponentStep::NoCompleteSuccess() {
    TraceScope trace("CInstallComponentStep::NoCompleteSuccess");
    HWND animation = GetDlgItem(IDC_ANIMATE);
    Animate_Close(animation);
    ShowWindow(animation, SW_HIDE);
    SetDlgItemText(IDC_STATUS, m_host->LoadText(IDS_UPDATE_NOT_DONE));
    SetDlgItemText(IDC_INFO, m_host->LoadText(IDS_UPDATE_NOT_DONE_INFO));
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    GetSheet()->EnableClose(true);
    // This is called before InstallComponent presses Next, so the completion page's Succeeded()
    // check already sees the failure.
    m_host->InstallFailed();
}

// ---------------------------------------------------------------------------------------------------
// CComplete

CComplete::CComplete(CWizardHost* host)
    : CPropertyPageEx(IDD_COMPLETE, 0, 0, true, host->ResourceModule()), m_host(host) {}

CComplete::~CComplete() {
    if (m_titleFont) DeleteObject(m_titleFont);
}

BOOL CComplete::OnSetActive() {
    TraceScope trace("CComplete::OnSetActive");
    // Next is enabled along with Finish, though this is the last page.
    GetSheet()->SetWizardButtons(PSWIZB_NEXT | PSWIZB_FINISH);
    // Coming from a page with a header, parts of the header band can stay on the screen; the whole
    // sheet is painted again once this page is up.
    PostMessageA(GetSafeHwnd(), kRepaintSheet, 0, 0);
    return TRUE;
}

BOOL CComplete::OnInitDialog() {
    TraceScope trace("CComplete::OnInitDialog");
    const std::string errorFile = m_host->ErrorFile();
    // The error count comes from the host's error file.
    int errors = GetNumberOfErrors(errorFile);
    // A failure reported by the host forces at least one error. For example, an empty error file
    // after InstallFailed still gives errors = 1 and the not-completed texts.
    if (!m_host->Succeeded()) errors = 1;
    const std::string title = m_host->ProductTitle();

    m_titleFont = CreateTitleFont(GetSafeHwnd());
    SendMessageA(GetDlgItem(IDC_COMPLETE_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont), FALSE);
    SetDlgItemText(IDC_COMPLETE_TITLE,
                   InsertText(m_host->LoadText(errors == 0 ? IDS_COMPLETED_TITLE : IDS_NOT_COMPLETED_TITLE), title));
    SetDlgItemText(IDC_COMPLETE_TEXT,
                   errors == 0 ? m_host->LoadText(IDS_COMPLETED_TEXT)
                               : InsertText(m_host->LoadText(IDS_NOT_COMPLETED_TEXT), title));
    // The last error is read only when there are errors. An empty text hides the error line
    // instead of showing an empty insert.
    const std::string lastError = errors != 0 ? GetErrors(errorFile) : std::string();
    if (!lastError.empty())
        SetDlgItemText(IDC_COMPLETE_ERROR, InsertText(m_host->LoadText(IDS_COMPLETE_ERROR), lastError));
    else
        ShowDlgItem(IDC_COMPLETE_ERROR, false);

    // A silent run ends the sheet here, so Finish and the host's Finished are never reached. The
    // road then decides about the restart on its own after the sheet.
    if (m_host->Silent()) GetSheet()->EndSheet(0);
    return TRUE;
}

BOOL CComplete::OnWizardFinish() {
    TraceScope trace("CComplete::OnWizardFinish");
    // The host asks the restart question, and TRUE lets the sheet close.
    m_host->Finished();
    return TRUE;
}

bool CComplete::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    if (message == kRepaintSheet) {
        // Invalidates and erases the sheet, its frame, and every child window, so the stale header
        // band is painted over.
        RedrawWindow(GetSheetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
        return true;
    }
    // The error text in dark red, so it is not taken for the page's ordinary text.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_COMPLETE_ERROR)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(160, 0, 0));
        // A transparent background, together with the window-colour brush returned as the result,
        // keeps the static control's background matching the page.
        SetBkMode(dc, TRANSPARENT);
        *result = reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// CWizard97Sheet

CWizard97Sheet::CWizard97Sheet(CWizardHost& host, const std::string& caption, HBITMAP watermark, HBITMAP header)
    : CPropertySheetEx(caption, nullptr, 0, watermark, nullptr, header),
      m_host(host),
      m_welcome(&host),
      m_customOption(&host),
      m_installStep(&host),
      m_complete(&host) {
    // The order fixes the page indices: 0 welcome, 1 product, 2 install, 3 completion. Both the
    // RemovePage(0) before DoModal and the one in AdvanceSilently depend on the welcome page being
    // first.
    AddPage(&m_welcome);
    AddPage(&m_customOption);
    AddPage(&m_installStep);
    AddPage(&m_complete);
    Header().dwFlags |= PSH_WIZARD97;   // 0x01000000
}

void CWizard97Sheet::OnInitDialog() {
    TraceScope trace("CWizard97Sheet::OnInitDialog");
    // A silent run shows nothing, from the first page on; otherwise the wizard sits in the middle of
    // the screen, on the background.
    if (m_host.Silent()) {
        SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    CenterWindowOn(GetSafeHwnd());
}
