#pragma once
// The wizard road, taken when the browser the wizard needs is there: the full-screen background and
// the four-page wizard (unattended and invisible in a silent run), then the run's result.
#include <windows.h>

#include "update/update_run.h"
#include "update/wizard_host.h"

class CWizardRoad : public CWizardHost {
public:
    explicit CWizardRoad(CUpdateRun& run) : run_(run) {}

    // The whole road; the run's exit code tells how it went. FALSE: the process ends after it.
    BOOL Run();

    // CWizardHost
    HMODULE ResourceModule() const override { return run_.ResourceModule(); }
    std::string LoadText(UINT id) const override { return run_.LoadText(id); }
    std::string ProductTitle() const override { return run_.GetProductTitle(); }
    std::string ProductGroup() const override { return run_.GetProductGroup(); }
    bool Installing() const override { return run_.Install() != FALSE; }
    bool Silent() const override { return run_.IsSilent() != FALSE; }
    std::string ErrorFile() const override { return run_.GetSpErrortxt(); }
    std::vector<_UpdateStruct>& Records() override { return run_.Records(); }
    void NothingToUpdate(const std::string& text) override;
    void Cancelled() override { cancelled_ = true; }
    BOOL InstallChosen(HWND status) override { return run_.DoInstall(status); }
    void InstallFailed() override { run_.InstallSuccess(FALSE); }
    bool Succeeded() const override { return run_.InstallSuccess() != FALSE; }
    void Finished() override;

private:
    // The background window and the sheet; FALSE when the background window cannot be created.
    BOOL RunWizard();

    CUpdateRun& run_;
    bool cancelled_ = false;        // Cancel or the close box before the setups started
    bool restartPending_ = false;   // the restart was declined on Finish
};
