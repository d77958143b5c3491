// update.exe's wizard as a person sees it: on an Xvfb screen, a driver finds the wizard by its caption,
// checks each page's texts and buttons, unticks an eligible product, presses Next and Finish, answers
// the restart question, and the test checks which setups ran. A screenshot of each page is kept in
// build/win/screenshots/. Silent runs go through the same sheet and show nothing.
// The suite's registry keys of the prefix belong to these tests while they run.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "common/registry_key.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"
#include "tests/win/support/status_listener.h"
#include "tests/win/support/window_driver.h"
#include "tests/win/support/xvfb_desktop.h"

namespace {

using namespace window_driver;

const std::string kDescriptor = std::string("HKEY_LOCAL_MACHINE\\") + kProducts + "\\";
const char kRebootQuestion[] = "Setup requires rebooting the system.  Do you want to reboot your system now?";

// A screenshot once the page has had a moment to paint itself.
bool PageScreenshot(const XvfbDesktop& screen, const std::string& name);

std::string ScreenshotPath(const std::string& name) {
    std::string folder = BinDir() + "..\\screenshots\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + name;
}

bool PageScreenshot(const XvfbDesktop& screen, const std::string& name) {
    Sleep(400);
    return screen.Screenshot(ScreenshotPath(name));
}

class UpdateWizard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SeedInstalledAgents());
        ASSERT_TRUE(sp_.AddUpdateProgram());
        for (const char* setup : {"NT\\setup.exe", "SQL\\setup.exe", "EX\\setup.exe", "OF\\setup.exe", "SRV\\setup.exe"})
            ASSERT_TRUE(sp_.AddSetup(setup));
        sp_.WriteIcf("[Install]\nNTagent=1\n");
        // A program started on the X screen keeps the prefix's own temporary folder: the trace log is
        // read there.
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        log_ = std::string(temp) + "OVSPsetup.LOG";
    }
    void TearDown() override { RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey); }

    // Five products; the NT agent's setup takes `ntArguments` and asks for a restart (Reboot=yes).
    void WriteCatalogue(const std::string& ntArguments) {
        sp_.WriteCatalogue(
            "ProductTitle=Lumora SP2\nProductGroup=Lumora\n"
            "Product=NTagent\nDisplayName=NT Agent\nProductDescription=Client agent for Windows NT\n"
            "ProductDescriptor=" + kDescriptor + "ClientAgentNT\nUpdateRange=1000,1200\n"
            "InstallPath=NT\\setup.exe -SMSInstall " + ntArguments + "\n"
            "InstallPathSilent=NT\\setup.exe -SMSInstall " + ntArguments + "\nReboot=yes\n-EOF-\n"
            "Product=DBASQL\nDisplayName=SQL Agent\nProductDescription=Agent for SQL Server databases\n"
            "ProductDescriptor=" + kDescriptor + "SQLAgent\nUpdateRange=1000,1200\n"
            "InstallPath=SQL\\setup.exe -SMSInstall\nInstallPathSilent=SQL\\setup.exe -SMSInstall\n-EOF-\n"
            "Product=Exchange\nDisplayName=Exchange Agent\nProductDescription=Agent for Exchange mailboxes\n"
            "ProductDescriptor=" + kDescriptor + "Exchange\nUpdateRange=1000,1200\n"
            "InstallPath=EX\\setup.exe\nInstallPathSilent=EX\\setup.exe\n-EOF-\n"
            "Product=OPNF\nDisplayName=Open Files\nInstallPath=OF\\setup.exe\nInstallPathSilent=OF\\setup.exe\n-EOF-\n"
            "Product=Server\nDisplayName=Backup Server\nProductDescriptor=" + kDescriptor + "Server\n"
            "InstallPath=SRV\\setup.exe\nInstallPathSilent=SRV\\setup.exe\n-EOF-\n");
    }
    std::vector<std::string> Log() const {
        HANDLE file = CreateFileA(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        std::string text;
        if (file != INVALID_HANDLE_VALUE) {
            char buffer[65536];
            DWORD read = 0;
            while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) text.append(buffer, read);
            CloseHandle(file);
        }
        return LogMessages(text);
    }
    void ExpectLogInOrder(const std::vector<std::string>& lines) const {
        std::string missing;
        EXPECT_TRUE(InOrder(Log(), lines, &missing)) << "missing or out of order: " << missing;
    }

    ServicePackFolder sp_;
    std::string log_;
};

DWORD WaitForExit(HANDLE process, DWORD timeoutMs = 60000) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 9999);
        WaitForSingleObject(process, 5000);
        return 9999;
    }
    GetExitCodeProcess(process, &code);
    return code;
}

TEST_F(UpdateWizard, PersonUpdatesTheTickedProductAndDeclinesTheRestart) {
    // The NT agent's setup takes a while, so the install page can be seen at work.
    WriteCatalogue("--sleep 3000 --log nt-setup-ran");
    XvfbDesktop screen("update_wizard");
    ASSERT_TRUE(screen.Ready()) << screen.Error();
    HANDLE update = screen.Start(sp_.Path() + "update.exe");
    ASSERT_NE(update, nullptr) << screen.Error();
    HDESK desktop = screen.Desktop();

    // The background covers the screen behind the wizard.
    HWND sheet = WaitForWindow(desktop, "Install Lumora SP2", 60000, "#32770");
    ASSERT_NE(sheet, nullptr) << DescribeTopWindows(desktop);
    HWND background = WaitForWindow(desktop, "Lumora SP2", 5000, "DiruzevaBackground");
    ASSERT_NE(background, nullptr) << DescribeTopWindows(desktop);
    EXPECT_TRUE(IsZoomed(background));
    HWND next = GetDlgItem(sheet, kNextButton), back = GetDlgItem(sheet, kBackButton);
    HWND finish = GetDlgItem(sheet, kFinishButton), cancel = GetDlgItem(sheet, IDCANCEL);

    // Welcome page.
    HWND page = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (page = CurrentPage(sheet)) && GetDlgItem(page, 1000); }));
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(next); }));
    EXPECT_EQ(ControlText(page, 1000), "Welcome to the Lumora SP2");
    EXPECT_EQ(ControlText(page, 1001),
              "This wizard will guide you through the process of installing the Lumora SP2 on your computer.\n\n"
              "Please close all Lumora applications before continuing with the setup!");
    EXPECT_EQ(ControlText(page, 1002), "To continue, click Next.");
    EXPECT_FALSE(ControlText(page, 1003).empty());
    EXPECT_FALSE(ControlText(page, 1004).empty());
    EXPECT_FALSE(IsUsable(back));
    EXPECT_TRUE(IsUsable(cancel));
    EXPECT_TRUE(PageScreenshot(screen, "wizard-1-welcome.png"));
    ASSERT_TRUE(Press(next));

    // Product page: the two eligible products ticked, the others unticked and fixed.
    ASSERT_TRUE(WaitUntil([&] { return (page = CurrentPage(sheet)) && GetDlgItem(page, 1007); }));
    HWND list = GetDlgItem(page, 1007);
    ASSERT_TRUE(WaitUntil([&] { return CheckLines(list).size() == 5; }));
    std::vector<CheckLine> lines = CheckLines(list);
    const char* names[] = {"NT Agent", "SQL Agent", "Exchange Agent", "Open Files", "Backup Server"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].text, names[i]);
        EXPECT_EQ(lines[i].checked, i < 2) << names[i];
        EXPECT_EQ(lines[i].enabled, i < 2) << names[i];
    }
    EXPECT_EQ(ControlText(page, 1039), "Select or Unselect the product(s) that you want to install.");
    EXPECT_EQ(ControlText(page, 1040), "Products:");
    EXPECT_EQ(ControlText(page, 1042), "Space needed For Setup:");
    EXPECT_EQ(ControlText(page, 1043), "Space available on disk:");
    EXPECT_EQ(ControlText(page, 1027), "Description:\nClient agent for Windows NT");
    ASSERT_TRUE(ClickLine(list, 1));
    EXPECT_TRUE(WaitUntil([&] { return ControlText(page, 1027) == "Description:\nAgent for SQL Server databases"; }));
    ASSERT_TRUE(ClickCheck(list, 1));   // the person does not want the SQL agent updated
    ASSERT_TRUE(ClickCheck(list, 2));   // and cannot tick the Exchange agent
    ASSERT_TRUE(WaitUntil([&] { return !CheckLines(list)[1].checked; }));
    EXPECT_FALSE(CheckLines(list)[2].checked);
    EXPECT_TRUE(IsUsable(back));
    EXPECT_TRUE(IsUsable(next));
    EXPECT_TRUE(PageScreenshot(screen, "wizard-2-products.png"));
    ASSERT_TRUE(Press(next));

    // Install page, while the NT agent's setup runs: nothing can be pressed.
    ASSERT_TRUE(WaitUntil([&] { return (page = CurrentPage(sheet)) && GetDlgItem(page, 1037); }));
    ASSERT_TRUE(WaitUntil([&] { return ControlText(page, 1037) == "Now Updating NT Agent"; }, 10000))
        << ControlText(page, 1037);
    EXPECT_EQ(ControlText(page, 1059), "Update Products");
    EXPECT_EQ(ControlText(page, 1060), "Current Status:");
    EXPECT_EQ(ControlText(page, 1038),
              "Please wait while Setup completes installation.  This may take several minutes depending on the "
              "products you selected.");
    EXPECT_FALSE(IsUsable(next));
    EXPECT_FALSE(IsUsable(back));
    EXPECT_FALSE(IsUsable(cancel));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 1035)));   // the animation plays
    EXPECT_TRUE(PageScreenshot(screen, "wizard-3-install.png"));
    PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);   // Cancel is refused while the setups run

    // Completion page, reached by the install thread itself.
    ASSERT_TRUE(WaitUntil([&] { return (page = CurrentPage(sheet)) && GetDlgItem(page, 1025); }, 30000));
    EXPECT_EQ(ControlText(page, 1025), "Lumora SP2 Setup Completed.");
    EXPECT_EQ(ControlText(page, 1024), "Click Finish to exit the Setup.");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1075)));
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(finish); }));
    EXPECT_TRUE(PageScreenshot(screen, "wizard-4-complete.png"));
    ASSERT_TRUE(Press(finish));

    // The ticked product asked for a restart: the person declines.
    HWND box = WaitForMessageBox(desktop);
    ASSERT_NE(box, nullptr) << DescribeTopWindows(desktop);
    EXPECT_EQ(MessageBoxText(box), kRebootQuestion);
    ASSERT_TRUE(PressControl(box, IDNO));

    EXPECT_EQ(WaitForExit(update), 3010u);   // done, but the restart is still needed
    CloseHandle(update);
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "\"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall:" + sp_.Path() + "update.icf --sleep 3000 --log nt-setup-ran");
    ExpectLogInOrder({"CWizard97Sheet::OnInitDialog - Start", "CWelcome::OnInitDialog - Start",
                      "CCustomOption::OnInitDialog - Start", "CInstallComponentStep::OnInitDialog - Start",
                      "InstallComponentStep - DoInstall - Start", "CInstallComponentStep::OnQueryCancel - Start",
                      "nt-setup-ran", "InstallComponentStep - DoInstall - End",
                      "CComplete::OnInitDialog - Start", "CComplete::OnWizardFinish - Start", kRebootQuestion,
                      "Lumora SP2 setup completed successfully.", "*** END OF SETUP ***"});
}

std::string ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
}

TEST_F(UpdateWizard, CancelBeforeTheSetupsStartEndsTheRunAsCancelled) {
    WriteCatalogue("--log nt-setup-ran");
    const std::string computer = ComputerName();
    ASSERT_FALSE(computer.empty());
    enum Page { kWelcome, kProducts };
    const struct {
        const char* name;
        Page page;
        bool closeBox;   // the sheet's close box instead of its Cancel button
        bool remote;     // started with /r: the remote host hears of the failure
    } cases[] = {
        {"Cancel on the welcome page", kWelcome, false, true},
        {"Cancel on the product page", kProducts, false, false},
        {"close box on the product page", kProducts, true, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sp_.Dir().Write("calls.txt", "");
        std::unique_ptr<StatusListener> listener;
        if (c.remote) {
            listener.reset(new StatusListener(1, 60000));
            ASSERT_TRUE(listener->Listening());
        }
        XvfbDesktop screen("update_cancel_" + std::to_string(++run));
        ASSERT_TRUE(screen.Ready()) << screen.Error();
        std::vector<std::string> arguments;
        if (c.remote) arguments.push_back("/r:" + computer);
        HANDLE update = screen.Start(sp_.Path() + "update.exe", arguments);
        ASSERT_NE(update, nullptr) << screen.Error();
        HDESK desktop = screen.Desktop();
        HWND sheet = WaitForWindow(desktop, "Install Lumora SP2", 60000, "#32770");
        ASSERT_NE(sheet, nullptr) << DescribeTopWindows(desktop);
        HWND page = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (page = CurrentPage(sheet)) && GetDlgItem(page, 1000); }));
        if (c.page == kProducts) {
            HWND next = GetDlgItem(sheet, kNextButton);
            ASSERT_TRUE(WaitUntil([&] { return IsUsable(next); }));
            ASSERT_TRUE(Press(next));
            ASSERT_TRUE(WaitUntil([&] { return (page = CurrentPage(sheet)) && GetDlgItem(page, 1007); }));
        }
        if (c.closeBox)
            PostMessageA(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            ASSERT_TRUE(Press(GetDlgItem(sheet, IDCANCEL)));

        EXPECT_EQ(WaitForExit(update), 1602u);
        CloseHandle(update);
        EXPECT_TRUE(sp_.Calls().empty());
        const std::vector<std::string> log = Log();
        ExpectLogInOrder({c.page == kWelcome ? "CWelcome::OnQueryCancel - Start" : "CCustomOption::OnQueryCancel - Start",
                          "CDiruzevaApp::InitInstance - The user cancelled the setup of Lumora SP2. Nothing was "
                          "installed.",
                          "*** END OF SETUP ***"});
        EXPECT_EQ(CountOf(log, "Lumora SP2 setup completed successfully."), 0u);
        EXPECT_EQ(CountOf(log, "InstallComponentStep - DoInstall - Start"), 0u);
        if (c.remote) {
            const std::vector<std::string> messages = listener->Messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind(computer + "\\26\\3\\", 0), 0u) << messages[0];   // the failure status
        }
    }
}

// Every window of update.exe's process on the screen: none may show anything while a silent run works.
struct ProcessWindows {
    DWORD processId;
    int visibleWithArea = 0;
};

BOOL CALLBACK CountShown(HWND window, LPARAM parameter) {
    auto* windows = reinterpret_cast<ProcessWindows*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    RECT area = {};
    GetWindowRect(window, &area);
    if (owner == windows->processId && IsWindowVisible(window) && area.right > area.left && area.bottom > area.top)
        ++windows->visibleWithArea;
    return TRUE;
}

TEST_F(UpdateWizard, SilentRunsGoThroughTheSheetAndShowNothing) {
    for (const char* mode : {"/Q", "/QC"}) {
        SCOPED_TRACE(mode);
        const std::string desktopName = std::string("update_silent_") + (mode + 1);
        sp_.Dir().Write("calls.txt", "");
        WriteCatalogue("--sleep 2000 --log nt-setup-ran");
        XvfbDesktop screen(desktopName);
        ASSERT_TRUE(screen.Ready()) << screen.Error();
        HANDLE update = screen.Start(sp_.Path() + "update.exe", {mode});
        ASSERT_NE(update, nullptr) << screen.Error();
        DWORD processId = GetProcessId(update);

        // While the setups run, the sheet exists but has no size and the background is hidden.
        int shown = 0, checks = 0;
        while (WaitForSingleObject(update, 100) == WAIT_TIMEOUT && checks < 600) {
            ProcessWindows windows{processId};
            EnumDesktopWindows(screen.Desktop(), CountShown, reinterpret_cast<LPARAM>(&windows));
            shown += windows.visibleWithArea;
            ++checks;
        }
        EXPECT_GT(checks, 5);   // the run was watched while it worked
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(WaitForExit(update), 3010u);   // the restart request is only logged
        CloseHandle(update);

        const std::vector<std::string> calls = sp_.Calls();
        ASSERT_EQ(calls.size(), 2u);   // both eligible products, no page to untick one
        EXPECT_EQ(calls[0].substr(0, calls[0].find(' ')), "\"" + sp_.Path() + "NT\\setup.exe\"");
        EXPECT_EQ(calls[1].substr(0, calls[1].find(' ')), "\"" + sp_.Path() + "SQL\\setup.exe\"");
        std::vector<std::string> log = Log();
        EXPECT_EQ(CountOf(log, "CWelcome::OnInitDialog - Start"), 0u);   // no welcome page
        ExpectLogInOrder({"CWizard97Sheet::OnInitDialog - Start", "CCustomOption::OnInitDialog - Start",
                          "CCustomOption::AdvanceSilently - Start", "CInstallComponentStep::OnInitDialog - Start",
                          "nt-setup-ran", "CComplete::OnInitDialog - Start", kRebootQuestion,
                          "Lumora SP2 setup completed successfully.", "*** END OF SETUP ***"});
        EXPECT_EQ(CountOf(log, "CComplete::OnWizardFinish - Start"), 0u);   // the sheet was ended, not finished
    }
}

}  // namespace
