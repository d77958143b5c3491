/*
 * Implements the step base class. Each dialog posts itself a start message from OnInitDialog and
 * runs DoModelessWork when that message arrives. It moves the run along the chain held in g_chain,
 * which every step in the process uses. Every handler holds a BusyScope while it runs. A
 * CException raised by the work, by the cancel question or by a chain move ends in AbortWithError,
 * which records a reason, shows the warning, marks the settings aborted and sends the chain to the
 * quit step. The abort reason and the quit page text are strings shared by all steps until
 * ClearAbortReason empties both.
 */
#include "mender/install_step.h"

#include "common/message_box.h"
#include "common/sp_log.h"
#include "mender/archive/exceptions.h"
#include "mender/engine_text.h"
#include "mender/host.h"
#include "mender/module.h"
#include "mender/resource.h"
#include "mender/warning_dialog.h"
#include "tackle/log.h"

namespace {

// Holds the first abort reason of the run; SetAbortReason never replaces a non-empty one.
std::string g_abortReason;
// Null until SetStepChain is called; while it is null, GoTo does nothing and AbortWithError skips
// its chain move.
CStepChain* g_chain = nullptr;
std::string g_quitPageText;

}  // namespace

void SetStepChain(CStepChain* chain) { g_chain = chain; }
CStepChain* StepChain() { return g_chain; }

// The step keeps its own CSettings member built from the argument, and Reboot(0) is applied to
// that member.
CInstallStep::CInstallStep(const CSettings& settings, int stepId, UINT templateId, int exitCode, int nextStep)
    : CDialogBase(templateId, MenderModule()), m_nTemplateId(templateId), m_nNextStep(nextStep),
      m_nExitCode(exitCode), m_settings(settings), m_nStepId(stepId) {
    // This brush answers WM_CTLCOLORSTATIC for read-only edits and lives as long as the step.
    m_brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    m_settings.Reboot(0);
}

CInstallStep::~CInstallStep() {
    // The window is destroyed before the brush is freed, so no colour reply can hand out a deleted
    // brush.
    DestroyWindow();
    if (m_brush) DeleteObject(m_brush);
}

void CInstallStep::CenterStep() { CenterWindow(); }

int CInstallStep::DoModelessWork() { return 0; }

bool CInstallStep::QueryCancel() {
    return ShowMessageBox(m_hWnd, LoadEngineString(IDS_QUERY_CANCEL), Caption(),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, m_settings.BatchOperation() != 0) == IDYES;
}

bool CInstallStep::QueryDisplayStep() { return true; }

BOOL CInstallStep::OnInitDialog() {
    CenterStep();
    // SWP_NOSIZE is not given, so the zero cx and cy apply along with the zero position.
    if (m_settings.BatchOperation())
        SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    // In batch the window is shown without taking activation.
    ShowWindow(m_hWnd, m_settings.BatchOperation() ? SW_SHOWNOACTIVATE : SW_SHOW);
    // Posting the start message, instead of calling RunWork here, lets the dialog finish creation
    // and show before the work runs.
    PostMessageA(m_hWnd, kStepStartMessage, 0, 0);
    return TRUE;
}

void CInstallStep::OnOK() {
    BusyScope busy(this);
    GoTo(m_nNextStep);
}

void CInstallStep::OnCancel() {
    BusyScope busy(this);
    try {
        // An error raised while asking takes the abort path instead of cancelling; a No simply
        // returns.
        if (!QueryCancel()) return;
    } catch (const CException& error) {
        AbortWithError(error);
        return;
    }
    // This reason is kept only when no earlier reason was recorded.
    SetAbortReason("setup was cancelled by the user");
    m_settings.Abort();
    GoTo(kQuitStep);
}

// Returns true with *result set when the message is handled; false leaves it to the base class.
bool CInstallStep::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    if (message == kStepStartMessage) {
        RunWork();
        *result = TRUE;
        return true;
    }
    if (message == WM_CTLCOLORSTATIC) {
        // Read-only edits: transparent text on the step's button-face brush.
        HWND control = reinterpret_cast<HWND>(lParam);
        // A 16-byte buffer fits "Edit" with its terminator; a longer class name is cut to 15
        // characters and can never compare equal.
        char className[16] = {};
        GetClassNameA(control, className, sizeof className);
        if (lstrcmpiA(className, "Edit") == 0 && (GetWindowLongA(control, GWL_STYLE) & ES_READONLY)) {
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            *result = reinterpret_cast<INT_PTR>(m_brush);
            return true;
        }
    }
    return false;
}

// Runs once per start message. If the work pumps messages, the chain can move on meanwhile; Left()
// then drops both the result and any error. A result of 0 waits for the user, except in batch,
// where it continues as OK to NextStep.
void CInstallStep::RunWork() {
    BusyScope busy(this);
    int next = kQuitStep;
    try {
        next = DoModelessWork();
    } catch (const CException& error) {
        if (!Left()) AbortWithError(error);
        return;
    } catch (const std::exception& error) {
        // A standard exception is reported as a CUserException, because the guard only takes
        // CException.
        if (!Left()) AbortWithError(CUserException());
        (void)error;
        return;
    }
    if (Left()) return;   // the chain moved on while the work let messages run
    if (next != 0)
        GoTo(next);
    else if (m_settings.BatchOperation())
        OnOK();
}

void CInstallStep::AbortWithError(const CException& error) {
    // The step stays busy through the warning dialog, so the runner keeps the step while the
    // warning is shown.
    BusyScope busy(this);
    SetAbortReason(WarningLogText(IDS_SETUP_CANNOT_CONTINUE, LoadEngineString(IDS_SETUP_CANNOT_CONTINUE), &error));
    EngineWarning(IDS_SETUP_CANNOT_CONTINUE, &error);
    m_settings.Abort();
    // With no chain, the run is only marked aborted.
    if (!g_chain) return;
    try {
        g_chain->GoTo(m_settings, kQuitStep);
    } catch (...) {
        // Not even the quit page can be shown: end the run here, never leave the host waiting.
        g_chain->End(m_nTemplateId != 0 ? static_cast<int>(m_nTemplateId) : 1);
    }
}

// Any failure of a move becomes an abort; an error that is not a CException is reported as a
// resource error.
void CInstallStep::GoTo(int step) {
    if (!g_chain) return;
    try {
        g_chain->GoTo(m_settings, step);
    } catch (const CException& error) {
        AbortWithError(error);
    } catch (...) {
        AbortWithError(CResourceException());
    }
}

void CInstallStep::PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // WM_QUIT is posted again and pumping stops, so an outer message loop still sees the
            // quit request.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CInstallStep::WriteSetupLog(const std::string& text) {
    char format[] = "%s";
    // The text is passed as an argument to "%s", so percent signs in it are not read as
    // directives.
    CLog::Write(m_settings.LogFile(), format, text.c_str());
}

std::string CInstallStep::Caption() const {
    // With no window yet, or an empty title, the caption is "Setup".
    std::string caption = m_hWnd ? GetWindowText() : std::string();
    return caption.empty() ? std::string("Setup") : caption;
}

void CInstallStep::SetAbortReason(const std::string& reason) {
    if (g_abortReason.empty()) g_abortReason = reason;
}

std::string CInstallStep::AbortReason() { return g_abortReason; }

// Empties both shared strings, so a new run starts with no reason and the quit page's own text.
void CInstallStep::ClearAbortReason() {
    g_abortReason.clear();
    g_quitPageText.clear();
}

void CInstallStep::SetQuitPageText(const std::string& text) { g_quitPageText = text; }

std::string CInstallStep::QuitPageText() { return g_quitPageText; }
