/*
 * Builds the first pages of a run. The shared base loads its bitmap from the engine module into a
 * button, sizes the button to the picture, and frees the bitmap when the page goes away. The
 * welcome step's Next starts the MIF status file and the remote status, then lets only
 * administrators go on; anyone else is stopped through the shared refusal path and sent to the
 * quit step.
 */
#include "mender/steps/welcome_step.h"

#include "common/message_box.h"
#include "mender/engine_text.h"
#include "mender/module.h"
#include "mender/resource.h"
#include "tackle/current_user.h"
#include "tackle/mif.h"
#include "tackle/remote_mailslot.h"

CWelcomePageStep::CWelcomePageStep(const CSettings& settings, int stepId, int nextStep, UINT bitmapId)
    : CInstallStep(settings, stepId, static_cast<UINT>(stepId), 0, nextStep), m_nBitmapId(bitmapId) {}

CWelcomePageStep::~CWelcomePageStep() {
    // The bitmap is loaded in OnInitDialog and freed only here. It stays null when the page was
    // never initialised or the load failed.
    if (m_bitmap) DeleteObject(m_bitmap);
}

BOOL CWelcomePageStep::OnInitDialog() {
    BOOL result = CInstallStep::OnInitDialog();
    m_bitmap = static_cast<HBITMAP>(
        LoadImageA(MenderModule(), MAKEINTRESOURCEA(m_nBitmapId), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (HWND button = GetDlgItem(IDC_WELCOME_BITMAP)) {
        SendMessageA(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_bitmap));
        BITMAP info = {};
        // The button is resized only when the bitmap loaded and its size could be read; otherwise
        // it keeps the template's size.
        if (m_bitmap && GetObjectA(m_bitmap, sizeof info, &info))
            SetWindowPos(button, nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
    }
    return result;
}

void CWelcomePageStep::StopForNonAdministrator() {
    const std::string text = LoadEngineString(IDS_NEEDS_ADMINISTRATOR);
    WriteSetupLog(text);
    ShowMessageBox(m_hWnd, text, Caption(), MB_OK | MB_ICONSTOP, m_settings.BatchOperation() != 0);
    // The reason is recorded before the settings are aborted and the run jumps to the quit step.
    SetAbortReason(text);
    m_settings.Abort();
    GoTo(kQuitStep);
}

CWelcomeStep::CWelcomeStep(const CSettings& settings)
    : CWelcomePageStep(settings, IDD_WELCOME_STEP, IDD_READ_PROFILE_STEP, IDB_WELCOME) {}

void CWelcomeStep::OnOK() {
    // The page stays busy for the whole handler, including the status calls below.
    BusyScope busy(this);
    WriteSetupLog(LoadEngineString(IDS_INITIALIZING));
    // The MIF file and the remote status are started before the administrator check, so a run
    // refused for lack of rights has already started them.
    if (m_settings.MIF()) CMIF::Create(m_settings.MIFFile(), 1);
    if (m_settings.RemoteSetup()) CRemoteMailslot::SendStatus(m_settings.RemoteHostServer(), 1, 1);
    if (CCurrentUser::IsAdministrator())
        GoTo(NextStep());
    else
        StopForNonAdministrator();
}
