#pragma once
// One run of the update program: its mode and files, the catalogue's products, and what both roads
// (the wizard and the unattended one) do with them: run the chosen products' setups, start a setup,
// keep the error file and trace log, ask for the restart, report to the remote host. The application
// object fills it at start-up; a road takes it from there.
#include <windows.h>

#include <string>
#include <vector>

#include "update/update_struct.h"

class CUpdateRun {
public:
    // Process exit codes (those of Windows Installer, which distribution systems understand).
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitCancelled = 1602;
    static constexpr int kExitFailure = 1603;
    static constexpr int kExitAlreadyRunning = 1618;
    static constexpr int kExitRestartNeeded = 3010;

    CUpdateRun() = default;
    virtual ~CUpdateRun() = default;
    CUpdateRun(const CUpdateRun&) = delete;
    CUpdateRun& operator=(const CUpdateRun&) = delete;

    int ExitCode() const { return exitCode_; }
    void SetExitCode(int code) { exitCode_ = code; }

    // The catalogue's products and texts.
    int GetProductNum() const { return productNum_; }
    std::vector<_UpdateStruct>& Records() { return records_; }
    void ClearRecords() { records_.clear(); }
    std::string GetProductTitle() const { return productTitle_; }
    std::string GetProductGroup() const { return productGroup_; }
    BOOL IsSelectedInIcf(const std::string& product);

    // Mode and files.
    BOOL Install() const { return install_; }
    void Install(BOOL install) { install_ = install; }
    BOOL RemoteSetup() const { return remoteSetup_; }
    std::string RemoteHostServer() const { return remoteHostServer_; }
    BOOL IsSilent() const { return silent_; }
    BOOL IsCompletelySilent() const { return completelySilent_; }
    std::string IcfPath() const { return icfPath_; }
    std::string ProgramFolder() const { return programFolder_; }
    HMODULE ResourceModule() const { return resources_ ? resources_ : GetModuleHandleA(nullptr); }

    // Outcome so far.
    BOOL InstallSuccess() const { return success_; }
    void InstallSuccess(BOOL success) { success_ = success; }
    BOOL IsNeedReboot() const { return rebootFlag_; }
    void SetRebootFlag(int flag) { rebootFlag_ = flag; }

    // The chosen products' setups (records marked required), in catalogue order. The wizard's install
    // page names each product in `status`; the unattended road shows the wait window instead.
    BOOL DoInstall(HWND status = nullptr);
    BOOL RunSetupForLowerThanIE5_DoInstall();

    // The command line that starts one of a product's setups, from its catalogue text (relative to the
    // service pack's folder): the program in quotes, and the ICF after "SMSInstall" when handIcf is set
    // (the wizard road hands it over, the unattended road does not). False when the program is missing
    // (*program names it, *command is empty).
    bool SetupCommand(const std::string& catalogueCommand, bool handIcf, std::string* program,
                      std::string* command) const;

    // Starts a product setup as a detached process and (when wait is set) waits for it: exit code 0 is
    // success, every other code a failure (1603 with the system's text).
    BOOL LaunchProcess(const std::string& commandLine, BOOL wait);

    // Restart requests (read and deleted), the restart itself, and the question at the end of a run:
    // *restartStillNeeded tells that a restart is needed and was not made.
    BOOL MustReboot();
    BOOL NeedReboot();
    BOOL RebootNT();
    void AskForReboot(bool* restartStillNeeded);

    // The status message to the remote host of a remote installation (nothing for a local one).
    void ReportToRemoteHost(bool success);

    // Error file and trace log.
    std::string GetSpErrortxt() const;
    void WriteErrors(const std::string& text);
    void WriteToOVSpLog(const std::string& text);
    void WriteErrorToOVSpLog(const std::string& text);
    void WriteWarningToOVSpLog(const std::string& text);

    // A plan (update.exe /plan) changes nothing: errors go to the trace log and to PlanErrors()
    // instead of the error file, and no message box is shown.
    BOOL IsPlan() const { return plan_; }
    const std::vector<std::string>& PlanErrors() const { return planErrors_; }
    std::string CataloguePath() const { return cataloguePath_; }

    // A string of the program's string table ("" when missing).
    std::string LoadText(UINT id) const;
    // A message box with the program's caption, never shown in a completely silent run.
    int ShowBox(const std::string& text, UINT type, bool suppressedToo = false);

    // Where the run takes place; the program itself keeps the defaults (its own path, command line,
    // resources and instance name). The Windows calls a test must answer go through the platform
    // table (tackle/platform.h) instead.
    void SetModulePath(const std::string& path) { modulePath_ = path; }
    void SetCommandLine(const std::string& line) { commandLine_ = line; }
    void SetInstanceMutexName(const std::string& name) { mutexName_ = name; }
    void SetResourceModule(HMODULE module) { resources_ = module; }

protected:
    // Command line and mode.
    std::string commandLine_;
    std::string modulePath_;
    std::string mutexName_ = "PreventSBS2000SecondInstance";
    BOOL silent_ = FALSE;
    BOOL completelySilent_ = FALSE;
    BOOL remoteSetup_ = FALSE;
    BOOL icfGiven_ = FALSE;
    BOOL install_ = TRUE;
    std::string userIcfPath_;
    std::string remoteHostServer_;

    // Files.
    std::string drive_, folder_, programFolder_;
    std::string icfPath_, cataloguePath_;

    // Catalogue and outcome.
    int productNum_ = 0;
    std::vector<_UpdateStruct> records_;
    std::string productTitle_, productGroup_;
    BOOL rebootFlag_ = FALSE;
    BOOL success_ = TRUE;
    int exitCode_ = kExitFailure;

    HMODULE resources_ = nullptr;
    BOOL plan_ = FALSE;
    std::vector<std::string> planErrors_;

private:
    struct InstallStyle;
    BOOL RunComponents(const InstallStyle& style, HWND status);
};
