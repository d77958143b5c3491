/*
 * Drives the unattended road of one update run through the shared CUpdateRun, which holds the
 * records, the ICF, the texts and the exit code. Run shows the browser notice unless the run is
 * silent. Then RunSetupForLowerThanIE5 marks the products through
 * RunSetupForLowerThanIE5_GetNeedUpdate and has the run install them. Afterwards Run reads the
 * error file, shows the result box, asks about a restart, reports to the remote host and sets the
 * exit code.
 */
#include "update/unattended_road.h"

#include "common/sp_log.h"
#include "common/text_case.h"
#include "update/dialogs.h"
#include "update/eligibility.h"
#include "update/resource.h"
#include "update/update_text.h"

BOOL CUnattendedRoad::Run() {
    WriteToOVSpLog(run_.IsSilent() ? "INFO: CDiruzevaApp::InitInstance - IE5 or above is not installed."
                           : "INFO: CDiruzevaApp::InitInstance - IE5 or above is not installed. Setup will run "
                             "in silent mode.");
    WriteToOVSpLog("INFO: using ICF file - " + run_.IcfPath());

    BOOL result = FALSE;
    // A silent run skips the notice. Otherwise only the dialog's Continue (1) goes on; any other
    // answer leaves result FALSE, so the run fails.
    bool proceed = run_.IsSilent() || ShowIe5Notice() == 1;
    if (proceed) {
        result = RunSetupForLowerThanIE5();
    } else {
        WriteToOVSpLog("CDiruzevaApp::InitInstance - User does not want to upgrade to " + run_.GetProductTitle());
    }

    // As on the wizard road, an error that a product setup recorded in the error file fails the run
    // even when the setup's exit code said success.
    const bool success = result && GetNumberOfErrors(run_.GetSpErrortxt()) == 0;
    bool restartStillNeeded = false;
    if (success) {
        const std::string text = FormatInserts(run_.LoadText(IDS_SETUP_SUCCEEDED), run_.GetProductTitle());
        WriteToOVSpLog(text);
        run_.ShowBox(text, MB_ICONINFORMATION);
        // AskForReboot fills restartStillNeeded, which decides between the restart-needed and
        // plain success exit codes.
        run_.AskForReboot(&restartStillNeeded);
    } else {
        const std::string text = FormatInserts(run_.LoadText(IDS_SETUP_FAILED), run_.GetProductTitle(), SpLogPath());
        WriteToOVSpLog(text);
        run_.ShowBox(text, MB_ICONERROR);
        // Setups that all ran may still have replaced files in use: their restart is not lost.
        if (result) run_.AskForReboot(&restartStillNeeded);
    }
    WriteToOVSpLog("CDiruzevaApp::InitInstance - End");
    WriteToOVSpLog("*** END OF SETUP ***");
    run_.ReportToRemoteHost(success);
    // Example: all setups succeeded, but the error file holds one recorded error. Then success is
    // false and the exit code is kExitFailure, even if a restart was asked for.
    run_.SetExitCode(!success             ? CUpdateRun::kExitFailure
                     : restartStillNeeded ? CUpdateRun::kExitRestartNeeded
                                          : CUpdateRun::kExitSuccess);
    return success ? TRUE : FALSE;
}

// Marks records in the same way: icfSelected for every record, required for each selected eligible
// one, and NTagent left out on an XP agent. The count goes into the trace's closing line.
int CUnattendedRoad::RunSetupForLowerThanIE5_GetNeedUpdate() {
    TraceScope trace("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate");
    CEligibility checks;
    int count = 0;
    for (_UpdateStruct& record : run_.Records()) {
        const BOOL selected = run_.IsSelectedInIcf(record.product);
        if (!selected) WriteToOVSpLog(Format("INFO: %s is unselected in ICF file", record.product));
        record.icfSelected = selected ? 1 : 0;
        bool eligible = checks.CheckRegistry(record) != 0;
        if (text_case::EqualsNoCase(record.product, "NTagent") && checks.IsXPagent()) {
            WriteToOVSpLog("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - XP agent. Don't update XP agent "
                           "with SP2");
            eligible = false;
        }
        if (selected && eligible) {
            WriteToOVSpLog(Format("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - We need to update %s. "
                                  "Increasing Upgrade count to %d.",
                                  record.product, count + 1));
            record.required = 1;
            ++count;
        }
    }
    if (count)
        trace.EndWith(Format("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - UpgCount = %d - End", count));
    else
        trace.EndWith("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - Product Need to update = 0. End");
    return count;
}

BOOL CUnattendedRoad::RunSetupForLowerThanIE5() {
    TraceScope trace("CDiruzevaApp::RunSetupForLowerThanIE5");
    if (RunSetupForLowerThanIE5_GetNeedUpdate() == 0) {
        // The nothing-to-update box is hidden in a silent run, and Run then ends the road as a
        // failure.
        run_.ShowBox(run_.LoadText(IDS_NOTHING_TO_UPDATE), MB_OK, run_.IsSilent() != FALSE);
        trace.EndWith("CDiruzevaApp::RunSetupForLowerThanIE5 - No product to update - End");
        return FALSE;
    }
    if (run_.RunSetupForLowerThanIE5_DoInstall()) {
        trace.EndWith("CDiruzevaApp::RunSetupForLowerThanIE5 - Setup Successfull - End");
        return TRUE;
    }
    trace.EndWith("CDiruzevaApp::RunSetupForLowerThanIE5 - Setup Failed - End");
    return FALSE;
}

int CUnattendedRoad::ShowIe5Notice() {
    // The dialog gets the completely-silent flag, and DoModal's result is returned unchanged.
    CIE5NotFoundDlg notice(run_.ResourceModule(), run_.GetProductTitle(), run_.IcfPath(), run_.IsCompletelySilent() != FALSE);
    return static_cast<int>(notice.DoModal());
}
