/*
 * Reports engine warnings and errors. The message is formatted from the engine's string table. In
 * a batch run it goes to the logs, with a yes-or-no answer chosen by the mode flags. Otherwise it
 * appears in a modal dialog that opens small and expands on the "more" button to show the error
 * detail. Errors that are not CX exceptions are wrapped, so the detail line, title and description
 * always come from CXException's text loaded by LoadMessages. The variadic entry points all funnel
 * into Show; the Continue forms return 1 for continue and 0 for stop.
 */
#include "mender/warning_dialog.h"

#include <memory>

#include "common/sp_log.h"
#include "mender/archive/exceptions.h"
#include "mender/engine_text.h"
#include "mender/error_report.h"
#include "mender/host.h"
#include "mender/module.h"
#include "mender/install_step.h"
#include "mender/resource.h"

namespace {

// These flags are set only by SetWarningMode. Until then the run is interactive and does not
// ignore errors.
bool g_batch = false;
bool g_ignoreErrors = false;

// A CX exception for whatever the caller handed over: the object itself when it is one, else a
// wrapper that `owned` keeps (and deletes afterwards).
const CXException* AsXException(const CException* error, std::unique_ptr<CXException>* owned) {
    if (!error) return nullptr;
    if (auto* x = dynamic_cast<const CXException*>(error)) return x;
    *owned = CXException::FromException(*error);
    return owned->get();
}

// Runs of whitespace collapse to one space and trailing spaces are trimmed. For example, "a\r\n
// b\t" becomes "a b". A single leading space is kept.
std::string OneLine(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::string DetailLine(UINT messageId, const CXException& error) {
    // Gives the message id, a dot, the exception's cause and, in parentheses, its runtime class
    // name, cut to 255 characters.
    return FormatCut(255, "%d.%d (%s)", static_cast<int>(messageId), error.m_cause, error.GetRuntimeClassName());
}

namespace {

// In a batch run: the line for the trace log (and, for an error, the error summary) instead of a
// window. Returns what a person would have answered: continue only when the run ignores errors.
int ReportInBatch(UINT messageId, const std::string& message, const CException* error, bool offersContinue) {
    const std::string text = WarningLogText(messageId, message, error);
    // The run goes on only when continuing is offered and errors are ignored. A plain warning
    // therefore also answers 0.
    const bool goesOn = offersContinue && g_ignoreErrors;
    // An error that stops the run goes to the error line and to the error summary beside the
    // program. Everything else, including an error the run continues past, is logged as a warning.
    if (error && !goesOn) {
        WriteErrorLine(text);
        WriteErrorSummaryTo(ErrorSummaryPathFor(host::ProgramPath()), text);
    } else {
        WriteWarningLine(text);
    }
    return goesOn ? 1 : 0;
}

int Show(UINT messageId, const CException* error, va_list arguments, bool withContinue) {
    // The text is formatted before the batch check, so the logs and the dialog show the same
    // message, capped at kWarningMessageLimit.
    const std::string message = FormatCutV(kWarningMessageLimit, LoadEngineString(messageId).c_str(), arguments);
    if (g_batch) return ReportInBatch(messageId, message, error, withContinue);
    std::unique_ptr<CXException> owned;
    const CXException* x = AsXException(error, &owned);
    CWarningDialog dialog(messageId, message, x, withContinue);
    // Over the page on show (which it keeps from being used meanwhile), else over the host's window.
    CInstallStep* page = StepChain() ? StepChain()->Current() : nullptr;
    HWND owner = page ? page->GetSafeHwnd() : nullptr;
    // The host's main window is used when no page is current or the page is hidden. If that window
    // is not visible either, the dialog has no owner.
    if (!owner || !IsWindowVisible(owner)) owner = host::FindMainWindow(GetCurrentThreadId());
    INT_PTR answer = dialog.DoModal(owner && IsWindowVisible(owner) ? owner : nullptr);
    // Any way of closing other than OK counts as 0.
    return answer == IDOK ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

CWarningDialog::CWarningDialog(UINT messageId, std::string message, const CXException* error, bool withContinue)
    : CDialogBase(IDD_WARNING_DIALOG, MenderModule()), message_(std::move(message)), withContinue_(withContinue),
      hasError_(error != nullptr) {
    if (error) {
        detail_ = ::DetailLine(messageId, *error);
        // LoadMessages fills CXException's shared title and description. They are copied right
        // away, before another error's LoadMessages could replace them.
        error->LoadMessages();
        title_ = CXException::ErrorTitle();
        description_ = CXException::ErrorDescription();
    }
}

CWarningDialog::~CWarningDialog() {
    // Both GDI objects are created in OnInitDialog, so they are still null when the dialog was
    // never shown.
    if (detailFont_) DeleteObject(detailFont_);
    if (faceBrush_) DeleteObject(faceBrush_);
}

BOOL CWarningDialog::OnInitDialog() {
    // The template is the small dialog; the full one reaches below its lowest control by the margin
    // the frame keeps at the top.
    RECT window, client;
    GetWindowRect(m_hWnd, &window);
    GetClientRect(m_hWnd, &client);
    LONG bottom = client.bottom;
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        if (rect.bottom > bottom) bottom = rect.bottom;
    }
    RECT message;
    GetWindowRect(GetDlgItem(IDC_WARNING_MESSAGE), &message);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&message), 2);
    // The window grows by the distance from the client bottom to the lowest control, plus the top
    // margin. For example, with a client bottom of 150, a lowest control at 300 and the message at
    // 10, the full window is 160 pixels taller than the template.
    fullSize_ = {window.right - window.left, window.bottom - window.top + (bottom + message.top - client.bottom)};

    SendDlgItemMessageA(m_hWnd, IDC_WARNING_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_EXCLAMATION)), 0);
    SetDlgItemText(IDC_WARNING_MESSAGE, message_);
    SetDlgItemText(IDC_WARNING_DETAIL, detail_);
    SetDlgItemText(IDC_WARNING_TITLE, title_);
    SetDlgItemText(IDC_WARNING_DESCRIPTION, description_);

    HDC screen = GetDC(nullptr);
    // This converts 8 points to pixels for the screen's DPI; the negative value asks for character
    // height. At 96 DPI, MulDiv(8, 96, 72) is 11, giving -11.
    const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    detailFont_ = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
    for (int id : {IDC_WARNING_DETAIL, IDC_WARNING_DESCRIPTION})
        SendDlgItemMessageA(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(detailFont_), FALSE);
    // The brush is returned from OnMessage to paint the description's background, so it must live
    // as long as the dialog.
    faceBrush_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));

    if (withContinue_) {
        SetDlgItemText(IDOK, LoadEngineString(IDS_CONTINUE_OPERATION));
        SetDlgItemText(IDCANCEL, LoadEngineString(IDS_CANCEL_OPERATION));
    } else {
        // Without the continue choice, only OK stays visible.
        ShowDlgItem(IDCANCEL, false);
    }
    if (!hasError_) ShowDlgItem(IDC_WARNING_MORE, false);

    // The full size must be measured before this call, because shrinking the window changes the
    // layout it reads.
    SetSmall(true);
    CenterWindow();
    return TRUE;
}

void CWarningDialog::SetSmall(bool small) {
    small_ = small;
    RECT frame;
    GetWindowRect(GetDlgItem(IDC_WARNING_FRAME), &frame);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&frame), 2);   // client coordinates

    // The controls below and right of the frame can't be reached while hidden.
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == IDC_WARNING_FRAME) continue;
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        // A control that reaches past the frame on the right or bottom even partly counts as
        // outside and is disabled while the dialog is small.
        const bool inside = rect.right <= frame.right && rect.bottom <= frame.bottom;
        if (!inside) EnableWindow(child, !small);
    }

    SIZE size = fullSize_;
    if (small) {
        // The frame's corner is already in client coordinates, so a client area from the origin to
        // that corner is widened by the window's style to get the small window size.
        RECT client = {0, 0, frame.right, frame.bottom};
        AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE)));
        size = {client.right - client.left, client.bottom - client.top};
    }
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    std::string label = GetDlgItemText(IDC_WARNING_MORE);
    const std::string from = small ? "<<" : ">>", to = small ? ">>" : "<<";
    size_t at = label.find(from);
    // Only the first arrow pair is swapped: small shows ">>" and full shows "<<". A label without
    // the pair stays as it is.
    if (at != std::string::npos) label.replace(at, 2, to);
    SetDlgItemText(IDC_WARNING_MORE, label);
}

bool CWarningDialog::OnCommand(WORD id, WORD code, HWND control) {
    if (id == IDC_WARNING_MORE && code == BN_CLICKED) {
        SetSmall(!small_);
        return true;
    }
    return CDialogBase::OnCommand(id, code, control);
}

bool CWarningDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    // The description is painted with the button-face colours, whichever of the two colour
    // messages its control kind sends.
    if ((message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT) &&
        GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_WARNING_DESCRIPTION) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        *result = reinterpret_cast<INT_PTR>(faceBrush_);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------

void SetWarningMode(bool batch, bool ignoreErrors) {
    g_batch = batch;
    g_ignoreErrors = ignoreErrors;
}

bool WarningBatchMode() { return g_batch; }

std::string WarningLogText(UINT messageId, const std::string& message, const CException* error) {
    std::string text = message;
    if (error) {
        std::unique_ptr<CXException> owned;
        const CXException* x = AsXException(error, &owned);
        x->LoadMessages();
        // The file name is taken from the caller's original error, since a wrapper would not be a
        // CFileException.
        text += " [" + DetailLine(messageId, *x) + "]";
        if (!CXException::ErrorTitle().empty()) text += " " + CXException::ErrorTitle();
        if (!CXException::ErrorDescription().empty()) text += " " + CXException::ErrorDescription();
        if (auto* file = dynamic_cast<const CFileException*>(error))
            if (!file->m_strFileName.empty()) text += " (" + file->m_strFileName + ")";
    }
    // For example, the message "Copy failed.\r\n" with no error is logged as "Copy failed.".
    return OneLine(text);
}

void EngineWarningV(UINT messageId, const CException* error, va_list arguments) {
    Show(messageId, error, arguments, false);
}

int EngineWarningContinueV(UINT messageId, const CException* error, va_list arguments) {
    return Show(messageId, error, arguments, true);
}

void EngineWarning(UINT messageId, const CException* error, ...) {
    va_list arguments;
    va_start(arguments, error);
    EngineWarningV(messageId, error, arguments);
    va_end(arguments);
}

int EngineWarningContinue(UINT messageId, const CException* error, ...) {
    va_list arguments;
    va_start(arguments, error);
    // The answer is kept until va_end has run, then returned: 1 to continue and 0 to stop.
    int answer = EngineWarningContinueV(messageId, error, arguments);
    va_end(arguments);
    return answer;
}
