/*
 * Fills in the run settings, then reads the install profile into the run state unless the run only
 * configures, and goes on to the environment check.
 */
#include "mender/steps/read_profile_step.h"

#include "common/sp_log.h"
#include "mender/engine_text.h"
#include "mender/profile/install_profile.h"
#include "mender/resource.h"
#include "mender/run_state.h"

CReadProfileStep::CReadProfileStep(const CSettings& settings)
    : CInstallStep(settings, IDD_READ_PROFILE_STEP, IDD_WAIT_PAGE, 0, IDD_CHECK_ENVIRONMENT_STEP) {}

int CReadProfileStep::DoModelessWork() {
    TraceScope trace("CReadProfileStep::DoModelessWork()");
    SetDlgItemText(IDC_STATUS, LoadEngineString(IDS_READING_INFORMATION));
    m_settings.Initialize();
    if (!m_settings.ConfigurationOnly())
        LoadInstallProfile(m_settings.Profile(), MenderRunState(), DispatchPendingMessages);
    return NextStep();
}
