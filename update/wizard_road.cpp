/*
 * Drives one wizard run and turns its outcome into log lines, the report to the remote host, and
 * the exit code. Run resets the run's flags and calls RunWizard, which makes the background frame
 * and a modal sheet with this object as the pages' host. During the sheet, the host callbacks
 * NothingToUpdate and Finished update the run's state. Afterwards Run reads cancelled_,
 * restartPending_ and the install result, and Run always returns FALSE, so the outcome is carried
 * by the exit code.
 */
#include "update/wizard_road.h"

#include "common/sp_log.h"
#include "update/main_frame.h"
#include "update/resource.h"
#include "update/update_text.h"
#include "update/wizard97_sheet.h"
#include "update/wizard_resource.h"

BOOL CWizardRoad::Run() {
    restartPending_ = false;
    cancelled_ = false;
    // RunWizard returns FALSE only when the background window could not be made. A sheet that
    // fails to open still returns TRUE and is reported below as a failure.
    if (!RunWizard()) return FALSE;   // no background window: the run ends

    const std::string title = run_.GetProductTitle();
    if (cancelled_) {
        // Left before any setup ran: neither a success nor an ordinary failure.
        run_.ReportToRemoteHost(false);
        WriteToOVSpLog("CDiruzevaApp::InitInstance - The user cancelled the setup of " + title +
                       ". Nothing was installed.");
        WriteToOVSpLog("CDiruzevaApp::InitInstance - End");
        WriteToOVSpLog("*** END OF SETUP ***");
        run_.ClearRecords();
        run_.SetExitCode(CUpdateRun::kExitCancelled);
        return FALSE;
    }

    bool restartStillNeeded = restartPending_;   // declined on the completion page's Finish
    // A silent run never reaches Finish, so the restart is decided here. A reboot need or
    // requirement logs the question and makes the exit code restart-needed, while a cleanup at
    // reboot only logs its notice.
    if (run_.IsSilent() && run_.InstallSuccess()) {
        if (run_.IsNeedReboot() || run_.MustReboot()) {
            WriteToOVSpLog(run_.LoadText(IDS_REBOOT_QUESTION));
            restartStillNeeded = true;
        } else if (run_.NeedReboot()) {
            WriteToOVSpLog(run_.LoadText(IDS_CLEANUP_AT_REBOOT));
        }
    }

    // Both conditions must hold. For example, an install reported as successful with one error in
    // the error file still counts as a failure, and the failure text gets the log path as its
    // second insert.
    const bool success = run_.InstallSuccess() && GetNumberOfErrors(run_.GetSpErrortxt()) == 0;
    const std::string result = success ? FormatInserts(run_.LoadText(IDS_SETUP_SUCCEEDED), title)
                                       : FormatInserts(run_.LoadText(IDS_SETUP_FAILED), title, SpLogPath());
    run_.ReportToRemoteHost(success);
    WriteToOVSpLog(result);
    WriteToOVSpLog("CDiruzevaApp::InitInstance - End");
    WriteToOVSpLog("*** END OF SETUP ***");
    run_.ClearRecords();
    // Failure wins over restart: a failed run with a restart pending exits with kExitFailure.
    run_.SetExitCode(!success             ? CUpdateRun::kExitFailure
                     : restartStillNeeded ? CUpdateRun::kExitRestartNeeded
                                          : CUpdateRun::kExitSuccess);
    return FALSE;
}

void CWizardRoad::NothingToUpdate(const std::string& text) {
    run_.ShowBox(text, MB_OK, run_.IsSilent() != FALSE);
    run_.WriteErrors(text);
    // The run is marked failed, so Run later reports failure even when no setup was tried.
    run_.InstallSuccess(FALSE);
}

void CWizardRoad::Finished() {
    bool restartStillNeeded = false;
    run_.AskForReboot(&restartStillNeeded);
    // The OR keeps a restart need once it has been recorded.
    restartPending_ = restartPending_ || restartStillNeeded;
}

BOOL CWizardRoad::RunWizard() {
    TraceScope trace("CDiruzevaApp::RunWizard");
    HMODULE resources = run_.ResourceModule();
    // The 256-colour header and watermark are used when the display supports them, and the
    // 16-colour ones otherwise.
    const bool manyColours = Is256ColorSupported() != FALSE;
    HBITMAP header = LoadBitmapA(resources, MAKEINTRESOURCEA(manyColours ? IDB_HEADER256 : IDB_HEADER16));
    HBITMAP watermark = LoadBitmapA(resources, MAKEINTRESOURCEA(manyColours ? IDB_WATERMARK256 : IDB_WATERMARK16));

    const std::string title = run_.GetProductTitle();
    CMainFrame frame(title, Silent(), LoadIconA(resources, MAKEINTRESOURCEA(IDR_MAINFRAME)));
    BOOL created = frame.Create();
    if (!created) {
        const DWORD error = GetLastError();
        WriteErrorToOVSpLog("CDiruzevaApp::RunWizard - The background window could not be created. REASON: " +
                            (error ? GetLastErrorText(error) : std::string("unknown")));
    }
    if (created) {
        CWizard97Sheet sheet(*this, InsertText(LoadText(Installing() ? IDS_INSTALL_CAPTION : IDS_REMOVE_CAPTION), title),
                             watermark, header);
        // The welcome page is removed before the sheet opens, so the product page is the first
        // page of a silent run.
        if (Silent()) sheet.RemovePage(0);   // no welcome page
        INT_PTR shown = sheet.DoModal();
        if (shown == -1) {
            // No sheet, no pages: nothing ran, and that is a failure of its own.
            const DWORD error = GetLastError();
            WriteErrorToOVSpLog("CDiruzevaApp::RunWizard - The wizard could not be created. REASON: " +
                                (error ? GetLastErrorText(error) : std::string("unknown")));
            run_.InstallSuccess(FALSE);
        }
    }
    // This runs after the sheet has left scope, so the bitmaps it used are deleted only once it is
    // gone. The frame is destroyed whether or not it was created.
    frame.DestroyWindow();
    if (header) DeleteObject(header);
    if (watermark) DeleteObject(watermark);
    return created;
}
