#pragma once
// The update program's application object: InitInstance does the whole run (prepare the result files,
// evaluate the command line, refuse a second copy and non-administrators, read the catalogue, run the
// chosen products' setups, report), and ExitCode() tells a software-distribution system the outcome.
#include <windows.h>

#include <string>
#include <vector>

#include "update/update_struct.h"

class CPropertySheetEx;

class CDiruzevaApp {
public:
    // Process exit codes (those of Windows Installer, which distribution systems understand).
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitCancelled = 1602;
    static constexpr int kExitFailure = 1603;
    static constexpr int kExitAlreadyRunning = 1618;
    static constexpr int kExitRestartNeeded = 3010;

    CDiruzevaApp();
    ~CDiruzevaApp();
    CDiruzevaApp(const CDiruzevaApp&) = delete;
    CDiruzevaApp& operator=(const CDiruzevaApp&) = delete;

    // The whole run; FALSE on every road but a successful unattended one (the process ends after it).
    BOOL InitInstance();
    int ExitCode() const { return exitCode_; }

    // Start-up steps.
    void ProcessCommandLine();
    BOOL IsSecondInstance();
    BOOL IsAdministrator();
    BOOL SetAndCheckSettings();

    // Catalogue.
    int SetUpdateStruct(std::vector<_UpdateStruct>* records);
    BOOL IsSelectedInIcf(const std::string& product);

    // Accessors for the wizard pages and the unattended road.
    int GetProductNum() const { return productNum_; }
    _UpdateStruct* GetUpdateStruct() { return records_.empty() ? nullptr : records_.data(); }
    std::string GetProductTitle() const { return productTitle_; }
    std::string GetProductGroup() const { return productGroup_; }
    BOOL Install() const { return install_; }
    void Install(BOOL install) { install_ = install; }
    BOOL InstallSuccess() const { return success_; }
    BOOL IsNeedReboot() const { return rebootFlag_; }
    BOOL RemoteSetup() const { return remoteSetup_; }
    std::string RemoteHostServer() const { return remoteHostServer_; }
    BOOL IsSilent() const { return silent_; }
    BOOL IsCompletelySilent() const { return completelySilent_; }
    std::string IcfPath() const { return icfPath_; }
    std::string ProgramFolder() const { return programFolder_; }

    // Internet Explorer test, unattended road, reboot.
    BOOL IsIEversionOK();
    BOOL GetCurrentIEVersion(unsigned short* major, unsigned short* minor);
    BOOL RunSetupForLowerThanIE5();
    int RunSetupForLowerThanIE5_GetNeedUpdate();
    BOOL RunSetupForLowerThanIE5_DoInstall();
    BOOL MustReboot();
    BOOL NeedReboot();
    void SetRebootFlag(int flag) { rebootFlag_ = flag; }
    BOOL RebootNT();

    // The wizard road's component installation (the install page's work).
    BOOL DoInstall();

    // The wizard (update/wizard97_sheet.cpp): background window and sheet; FALSE when the background
    // window cannot be created.
    BOOL RunWizard();
    HMODULE ResourceModule() const { return resources_ ? resources_ : GetModuleHandleA(nullptr); }
    void InstallSuccess(BOOL success) { success_ = success; }
    // The install page's status text, which DoInstall sets to the product being updated.
    void SetInstallStatusWindow(HWND status) { installStatus_ = status; }
    // Cancel (or the close box) on a page before the setups start: nothing was installed, and the run
    // ends as cancelled rather than as a success or an ordinary failure.
    void UserCancelled() { cancelled_ = TRUE; }
    BOOL IsCancelled() const { return cancelled_; }
    // The completion page's Finish: the restart question (or notice); a declined restart is remembered
    // for the exit code.
    void AskForRebootOnFinish();

    // Starts a product setup as a detached process and (when wait is set) waits for it: exit code 0 is
    // success, every other code a failure (1603 with the system's text).
    BOOL LaunchProcess(const std::string& commandLine, BOOL wait);

    // Error file and trace log.
    std::string GetSpErrortxt() const;
    void WriteErrors(const std::string& text);
    void WriteToOVSpLog(const std::string& text);
    void WriteErrorToOVSpLog(const std::string& text);
    void WriteWarningToOVSpLog(const std::string& text);

    // A string of the program's string table ("" when missing).
    std::string LoadText(UINT id) const;
    // A message box with the program's caption, never shown in a completely silent run.
    int ShowBox(const std::string& text, UINT type, bool suppressedToo = false);

    // Seams for tests; the program itself keeps the defaults.
    void SetModulePath(const std::string& path) { modulePath_ = path; }
    void SetCommandLine(const std::string& line) { commandLine_ = line; }
    void SetInstanceMutexName(const std::string& name) { mutexName_ = name; }
    void SetResourceModule(HMODULE module) { resources_ = module; }
    using AdministratorCheck = BOOL (*)();
    void SetAdministratorCheck(AdministratorCheck check) { administratorCheck_ = check; }
    using ShutdownFunction = BOOL (*)();   // starts the restart; TRUE when it was started
    void SetShutdownFunction(ShutdownFunction shutdown) { shutdown_ = shutdown; }
    using Ie5Notice = int (*)(CDiruzevaApp* app);   // the notice dialog's result (1 = Continue)
    void SetIe5Notice(Ie5Notice notice) { ie5Notice_ = notice; }
    using SheetRunner = INT_PTR (*)(CPropertySheetEx* sheet);   // runs the wizard modally (-1: failed)
    void SetSheetRunner(SheetRunner runner) { sheetRunner_ = runner; }

private:
    struct InstallStyle;
    BOOL RunComponents(const InstallStyle& style);
    BOOL RunWizardRoad();
    BOOL RunUnattendedRoad();
    bool PrepareResultFiles();
    void AskForReboot(bool* restartStillNeeded);
    void ReportToRemoteHost(bool success);
    int ShowIe5Notice();   // the notice dialog of the unattended road; 1 = Continue

    // Command line and mode.
    std::string commandLine_;
    std::string modulePath_;
    std::string mutexName_ = "PreventSBS2000SecondInstance";
    HANDLE instanceMutex_ = nullptr;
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

    // Catalogue and run state.
    int productNum_ = 0;
    std::vector<_UpdateStruct> records_;
    std::string productTitle_, productGroup_;
    BOOL rebootFlag_ = FALSE;
    BOOL success_ = TRUE;
    BOOL cancelled_ = FALSE;
    int exitCode_ = kExitFailure;

    HMODULE resources_ = nullptr;
    HWND installStatus_ = nullptr;
    bool restartPending_ = false;
    AdministratorCheck administratorCheck_ = nullptr;
    ShutdownFunction shutdown_ = nullptr;
    Ie5Notice ie5Notice_ = nullptr;
    SheetRunner sheetRunner_ = nullptr;
};
