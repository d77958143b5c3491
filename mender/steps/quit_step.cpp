#include "mender/steps/quit_step.h"

#include <string>

#include "mender/engine_text.h"
#include "mender/error_report.h"
#include "mender/host.h"
#include "mender/removal/patch_removal.h"
#include "mender/resource.h"
#include "tackle/mif.h"

CQuitStep::CQuitStep(const CSettings& settings, int from)
    : CInstallStep(settings, IDD_QUIT_STEP, IDD_QUIT_STEP, from, kStepAborted) {
    // A run that had begun to copy leaves the machine as it found it.
    const bool rolledBack = RollBackRun();
    if (m_settings.MIF()) {
        CMIF::WriteStatus(m_settings.MIFFile(), "Installation Uncompleted", 0);
        CMIF::WriteEndOfMIF(m_settings.MIFFile());
    }
    // The update program reads the error summary for its result: a run that stops here says so there.
    std::string reason = AbortReason();
    if (reason.empty()) reason = "the run was abandoned";
    const int step = StepChain() ? StepChain()->LeftStepId() : 0;
    const std::string text = step != 0 ? "Setup stopped at step " + std::to_string(step) + ": " + reason
                                       : "Setup stopped: " + reason;
    WriteErrorLine(text);
    if (!rolledBack) WriteErrorSummaryTo(ErrorSummaryPathFor(host::ProgramPath()), "Setup could not put back every file it had changed");
    WriteErrorSummaryTo(ErrorSummaryPathFor(host::ProgramPath()), text);
}

BOOL CQuitStep::OnInitDialog() {
    BOOL result = CInstallStep::OnInitDialog();
    if (!QuitPageText().empty())
        SetDlgItemText(IDC_STEP_TEXT, QuitPageText());
    else if (m_settings.ConfigurationOnly())
        SetDlgItemText(IDC_STEP_TEXT, LoadEngineString(IDS_NOT_CONFIGURED));
    return result;
}
