/*
 * The final page of the update shows the name of the updated product from the patch's SETUP.INF,
 * or a default name when it gives none. OK writes the completion line and a separator to the logs,
 * then moves on to the next step.
 */
#include "mender/steps/done_step.h"

#include "common/sp_log.h"
#include "mender/engine_text.h"
#include "mender/host.h"
#include "mender/resource.h"
#include "tackle/setup_inf.h"

CDoneStep::CDoneStep(const CSettings& settings)
    : CInstallStep(settings, IDD_DONE_STEP, IDD_DONE_STEP, 0, kStepDone) {}

BOOL CDoneStep::OnInitDialog() {
    WriteToOVSpLog("CDoneStep::OnInitDialog() - Start");
    BOOL result = CInstallStep::OnInitDialog();
    CSetupInf inf;
    inf.SetNorvalesetupINFName(host::FilePath("SETUP.INF").c_str());
    std::string product = inf.GetSetupProductName();
    // An empty product name from SETUP.INF falls back to the engine's default product name.
    if (product.empty()) product = LoadEngineString(IDS_PRODUCT_NAME_DEFAULT);
    SetDlgItemText(IDC_STATUS, "- " + product + "\n");
    WriteToOVSpLog("CDoneStep::OnInitDialog() - End");
    return result;
}

void CDoneStep::OnOK() {
    BusyScope busy(this);
    WriteToOVSpLog("CDoneStep::OnOK() - Start");
    WriteSetupLog(LoadEngineString(IDS_INSTALLATION_COMPLETED));
    WriteToOVSpLog("CDoneStep::OnOK() - End");
    // A line of 65 dashes separates this run from the next one in the trace log.
    WriteToOVSpLog(std::string(65, '-'));
    GoTo(NextStep());
}
