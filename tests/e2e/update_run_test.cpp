// Whole runs of update.exe under Wine, from a temporary service-pack folder with stand-in product
// setups. The suite's registry keys of the prefix belong to these tests while they run: each test
// builds the records it needs and removes the keys afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "tests/win/support/message_box_answerer.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"
#include "tests/win/support/status_listener.h"

namespace {

const char kIeKey[] = "SOFTWARE\\Microsoft\\Internet Explorer";
const std::string kDescriptor = std::string("HKEY_LOCAL_MACHINE\\") + kProducts + "\\";

// Both texts are matched as whole log lines by ExpectLogInOrder, so a change in their wording on
// the program's side fails every test that uses them.
const char kSucceeded[] = "Lumora SP2 setup completed successfully.";
const char kRebootQuestion[] = "Setup requires rebooting the system.  Do you want to reboot your system now?";

// The buffer is zero-filled and sized in characters, so if GetComputerNameA fails the result is an
// empty string; the remote test asserts it is not empty before using it.
std::string ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
}

class UpdateRun : public ::testing::Test {
protected:
    // The prefix starts the name of the temporary service-pack folder; the derived fixture passes
    // "upd " so that the folder path holds a blank.
    explicit UpdateRun(const std::string& folderPrefix = "sptest-") : sp_(folderPrefix) {}
    void SetUp() override {
        // The seeded records give the builds that decide eligibility: in the first test's log,
        // Exchange at build 1300 is refused against 1000-1200, while NT and SQL are updated.
        ASSERT_TRUE(SeedInstalledAgents());
        // The trace log of update.exe and of the setups it starts goes to a folder of this test.
        temp_ = sp_.Path() + "temp\\";
        CreateDirectoryA(temp_.c_str(), nullptr);
        // This is set before any Run, so the started update.exe and its setups write OVSPsetup.LOG
        // under temp_, which is where Log() reads it.
        SetEnvironmentVariableA("TMP", temp_.c_str());
        ASSERT_TRUE(sp_.AddUpdateProgram());
        for (const char* setup : {"NT\\setup.exe", "SQL\\setup.exe", "EX\\setup.exe", "OF\\setup.exe", "SRV\\setup.exe"})
            ASSERT_TRUE(sp_.AddSetup(setup));
        // This default answer file names only NTagent, yet the first test expects the SQL setup to
        // run too; a product is dropped only by an explicit "=0", as in the /Q test.
        sp_.WriteIcf("[Install]\nNTagent=1\n");
    }
    void TearDown() override { RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey); }

    // Five products; `nt` and `sql` are the arguments of the two eligible products' setups.
    void WriteCatalogue(const std::string& nt, const std::string& sql, const std::string& ntExtra = "") {
        // Only NT and SQL get the caller's arguments, on both the interactive and silent lines, so
        // the same command runs on either kind of run. ntExtra goes before NT's -EOF-, e.g.
        // "Reboot=yes\n". Exchange has a range its build 1300 misses; OPNF and Server have no
        // descriptor or range.
        sp_.WriteCatalogue("ProductTitle=Lumora SP2\nProductGroup=Lumora\n"
                           "Product=NTagent\nDisplayName=NT Agent\nProductDescriptor=" + kDescriptor + "ClientAgentNT\n"
                           "UpdateRange=1000,1200\nInstallPath=NT\\setup.exe -SMSInstall " + nt + "\n"
                           "InstallPathSilent=NT\\setup.exe -SMSInstall " + nt + "\n" + ntExtra + "-EOF-\n"
                           "Product=DBASQL\nDisplayName=SQL Agent\nProductDescriptor=" + kDescriptor + "SQLAgent\n"
                           "UpdateRange=1000,1200\nInstallPath=SQL\\setup.exe -SMSInstall " + sql + "\n"
                           "InstallPathSilent=SQL\\setup.exe -SMSInstall " + sql + "\n-EOF-\n"
                           "Product=Exchange\nDisplayName=Exchange Agent\nProductDescriptor=" + kDescriptor + "Exchange\n"
                           "UpdateRange=1000,1200\nInstallPathSilent=EX\\setup.exe\n-EOF-\n"
                           "Product=OPNF\nDisplayName=Open Files\nInstallPathSilent=OF\\setup.exe\n-EOF-\n"
                           "Product=Server\nDisplayName=Backup Server\nProductDescriptor=" + kDescriptor + "Server\n"
                           "InstallPathSilent=SRV\\setup.exe\n-EOF-\n");
    }

    // The program path is quoted because the folder may hold a blank.
    ProgramResult Run(const std::string& arguments, DWORD timeoutMs = 120000) {
        return RunProgram("\"" + sp_.Path() + "update.exe\" " + arguments, timeoutMs);
    }
    std::vector<std::string> Log() const { return LogMessages(sp_.Dir().Read("temp\\OVSPsetup.LOG")); }
    // The check passes when the given lines appear in the log in this order; the failure message
    // carries what InOrder reports as missing or out of order.
    void ExpectLogInOrder(const std::vector<std::string>& lines) const {
        std::string missing;
        EXPECT_TRUE(InOrder(Log(), lines, &missing)) << "missing or out of order: " << missing;
    }
    // GetPrivateProfileIntA returns the default 0 when the file or the key is absent, so a run
    // that wrote no SpError.txt counts as zero errors.
    int Errors() const {
        return static_cast<int>(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (sp_.Path() + "SpError.txt").c_str()));
    }

    ServicePackFolder sp_;
    std::string temp_;
};

TEST_F(UpdateRun, CompletelySilentRunUpdatesExactlyTheEligibleProducts) {
    WriteCatalogue("--log nt-setup-ran", "--log sql-setup-ran");
    ProgramResult result = Run("/QC");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);

    const std::string icf = sp_.Path() + "update.icf";
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // On this road "-SMSInstall" from the catalogue reaches the setup as "-SMSInstall:" followed
    // by the ICF path, and the catalogue's remaining arguments follow unchanged.
    EXPECT_EQ(calls[0], "\"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall:" + icf + " --log nt-setup-ran");
    EXPECT_EQ(calls[1], "\"" + sp_.Path() + "SQL\\setup.exe\" -SMSInstall:" + icf + " --log sql-setup-ran");
    EXPECT_EQ(Errors(), 0);

    ExpectLogInOrder({
        "CDiruzevaApp::InitInstance - Start Update",
        "CDiruzevaApp::ProcessCommandLine - Start",
        "CDiruzevaApp::ProcessCommandLine - Completely silent install detected",
        "CDiruzevaApp::ProcessCommandLine - End",
        "CDiruzevaApp::SetAndCheckSettings - Start",
        "INFO: using ICF file - " + icf,
        "CDiruzevaApp::SetAndCheckSettings - End",
        "CDiruzevaApp::SetUpdateStruct - Start",
        "CDiruzevaApp::SetUpdateStruct - End",
        "HIBYTE of NvVerNo = 7, Minimum Build No = 1000, Maximum Build No = 1200, Installed Build No = 1300. "
        "Don't Allow Upgrade.",
        "InstallComponentStep - DoInstall - Start",
        "InstallComponentStep - DoInstall - " + calls[0],
        "CDiruzevaApp::LaunchProcess - Start",
        "nt-setup-ran",
        "CDiruzevaApp::LaunchProcess - End",
        "InstallComponentStep - DoInstall - " + calls[1],
        "sql-setup-ran",
        "InstallComponentStep - DoInstall - End",
        kSucceeded,
        "CDiruzevaApp::InitInstance - End",
        "*** END OF SETUP ***",
    });
    // InOrder allows other lines after the listed ones, so this pins the trace log's very last
    // line separately.
    EXPECT_EQ(Log().back(), "*** END OF SETUP ***");
}

TEST_F(UpdateRun, SilentRunHonoursTheIcfAndReportsAFailedSetup) {
    // /Q: the ICF drops the SQL agent; the NT agent's setup records an error and fails with 1603.
    WriteCatalogue("--error NT-patch-failed --exit 1603", "");
    sp_.WriteIcf("[Install]\nDBASQL=0\n");
    // The answerer is created before Run so that every box the /Q run shows is answered and
    // recorded.
    MessageBoxAnswerer answerer;   // /Q still shows errors
    ProgramResult result = Run("/Q");
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1603u);
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The prefix length is worked out as the path plus 15: one quote, "NT\setup.exe" (12
    // characters), one quote and a space. For a 20-character path, 35 characters are compared.
    EXPECT_EQ(calls[0].substr(0, sp_.Path().size() + 15), "\"" + sp_.Path() + "NT\\setup.exe\" ");

    // Two entries are expected: ERROR1 comes from the failing setup itself, and ERROR2 from
    // update.exe after it sees the 1603 exit.
    EXPECT_EQ(Errors(), 2);   // the setup's own entry, then the run's
    EXPECT_NE(sp_.ErrorFile().find("ERROR1=NT-patch-failed"), std::string::npos);
    EXPECT_NE(sp_.ErrorFile().find("ERROR2=Update NT Agent error!"), std::string::npos);
    ExpectLogInOrder({"CDiruzevaApp::ProcessCommandLine - Silent install with limited error handling detected",
                      "INFO: DBASQL is unselected in ICF file", "ERROR: NT-patch-failed",
                      "ERROR: Update NT Agent error!",
                      "Failed to complete setup for Lumora SP2. Please see " + temp_ +
                          "OVSPsetup.LOG file for more information.",
                      "*** END OF SETUP ***"});
    // The boxes of a /Q run: the system's text for 1603 and the run's error.
    std::vector<SeenMessageBox> seen = answerer.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "Update NT Agent error!");
}

TEST_F(UpdateRun, RestartRequestedByASetupEndsWith3010AndIsConsumed) {
    WriteCatalogue("--must-reboot", "");
    ProgramResult result = Run("/QC");
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 3010u);
    ExpectLogInOrder({"InstallComponentStep - DoInstall - End", kRebootQuestion, kSucceeded, "*** END OF SETUP ***"});
    // After the run the flag the setup set must be gone from the product's key; that is what
    // "consumed" in the test name checks.
    RegistryKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Lumora Norvale Backup"), ERROR_SUCCESS);
    EXPECT_FALSE(key.HasValue("MustReboot"));

    // A catalogue's Reboot=yes asks the same; a cleanup request alone does not need a restart.
    DeleteFileA((sp_.Path() + "calls.txt").c_str());
    // --reboot asks only for cleanup at the next restart, so the run still ends with 0 even though
    // the cleanup message is logged.
    WriteCatalogue("--reboot", "");
    result = Run("/QC");
    EXPECT_EQ(result.exitCode, 0u);
    ExpectLogInOrder({"Setup failed to cleanup some temporary files. These files will be removed next time you "
                      "reboot your system.",
                      kSucceeded});
    // The third argument adds Reboot=yes to the NT product's block, and on that alone the exit
    // code is expected to be 3010.
    WriteCatalogue("", "", "Reboot=yes\n");
    result = Run("/QC");
    EXPECT_EQ(result.exitCode, 3010u);
}

TEST_F(UpdateRun, RemoteSetupReportsToTheNamedComputer) {
    const std::string computer = ComputerName();
    ASSERT_FALSE(computer.empty());
    WriteCatalogue("", "");
    {
        // The listener is scoped to this block, so it is gone before the second listener of the
        // failing run is made.
        StatusListener listener(1, 60000);
        ASSERT_TRUE(listener.Listening());
        ProgramResult result = Run("/QC /r:" + computer);
        EXPECT_EQ(result.exitCode, 0u);
        std::vector<std::string> messages = listener.Messages();
        ASSERT_EQ(messages.size(), 1u);
        // A result of 0 from rfind(prefix, 0) means the message starts with the computer name
        // followed by the status fields.
        EXPECT_EQ(messages[0].rfind(computer + "\\4\\2\\", 0), 0u) << messages[0];
    }
    ExpectLogInOrder({"CDiruzevaApp::ProcessCommandLine - Remote install detected", "Remote host server: " + computer,
                      kSucceeded});

    // A failed run waits ten seconds, then reports code 26 with status 3.
    WriteCatalogue("--exit 7", "");
    StatusListener listener(1, 60000);
    ASSERT_TRUE(listener.Listening());
    DWORD start = GetTickCount();
    // This run uses "/r" with no colon, so both forms of the switch are covered.
    ProgramResult result = Run("/QC /r" + computer);
    EXPECT_EQ(result.exitCode, 1603u);
    // The bound is 9500 rather than 10000 to allow for the tick count's coarse resolution; the
    // unsigned subtraction stays correct across a wrap of GetTickCount.
    EXPECT_GE(GetTickCount() - start, 9500u);
    std::vector<std::string> messages = listener.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(computer + "\\26\\3\\", 0), 0u) << messages[0];
}

TEST_F(UpdateRun, SecondCopyIsRefusedAndLeavesTheFirstRunAlone) {
    // Each setup sleeps for four seconds, which keeps the first copy busy while the second copy
    // starts.
    WriteCatalogue("--sleep 4000", "");
    HANDLE first = StartProgram("\"" + sp_.Path() + "update.exe\" /QC");
    ASSERT_NE(first, nullptr);
    // Wait until the first copy runs its first setup.
    for (int i = 0; i < 400 && sp_.Calls().empty(); ++i) Sleep(50);
    ASSERT_EQ(sp_.Calls().size(), 1u);

    ProgramResult second = Run("/QC", 30000);
    EXPECT_EQ(second.exitCode, 1618u);

    ASSERT_EQ(WaitForSingleObject(first, 60000), WAIT_OBJECT_0);
    // The value starts at 99 so that an exit code that cannot be read is not mistaken for success.
    DWORD firstExit = 99;
    GetExitCodeProcess(first, &firstExit);
    CloseHandle(first);
    EXPECT_EQ(firstExit, 0u);
    // Two calls show that the first copy went on to run both eligible setups after the refusal.
    EXPECT_EQ(sp_.Calls().size(), 2u);
    // The second copy neither emptied nor wrote the first copy's log.
    std::vector<std::string> log = Log();
    EXPECT_EQ(CountOf(log, "CDiruzevaApp::InitInstance - Start Update"), 1u);
    EXPECT_EQ(CountOf(log, "CDiruzevaApp::ProcessCommandLine - Start"), 1u);
    EXPECT_EQ(log.front(), "CDiruzevaApp::InitInstance - Start Update");
    EXPECT_EQ(log.back(), "*** END OF SETUP ***");

    // Without /QC the refusal is shown.
    HANDLE holder = CreateMutexA(nullptr, FALSE, "PreventSBS2000SecondInstance");
    MessageBoxAnswerer answerer;
    second = Run("/Q", 30000);
    CloseHandle(holder);
    EXPECT_EQ(second.exitCode, 1618u);
    std::vector<SeenMessageBox> seen = answerer.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Existed second instance!");
}

TEST_F(UpdateRun, MissingOrEmptyInputEndsWithAFailure) {
    struct Case {
        const char* name;
        // Any catalogue text other than "-" is written as given, including an empty one.
        std::string catalogue;   // "-" for none
        std::string arguments;
        std::string error;       // the error file's entry
    };
    const Case cases[] = {
        {"missing catalogue", "-", "/QC", "Setup can not find file \"" + sp_.Path() + "catalog.ini\"."},
        {"missing ICF given with /i", "ProductTitle=T\nProduct=A\n-EOF-\n", "/QC /i:" + sp_.Path() + "none.icf",
         "Setup can not find file \"" + sp_.Path() + "none.icf\"."},
        {"empty catalogue", "", "/QC", "Setup couldn't find any product(s) to update."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The catalogue is deleted on every pass, so each case starts without the previous case's
        // file.
        DeleteFileA((sp_.Path() + "catalog.ini").c_str());
        if (c.catalogue != "-") sp_.WriteCatalogue(c.catalogue);
        ProgramResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1603u);
        // Exactly one error is expected in each case, which assumes each run starts its error file
        // afresh.
        EXPECT_EQ(Errors(), 1);
        EXPECT_NE(sp_.ErrorFile().find("ERROR1=" + c.error), std::string::npos) << sp_.ErrorFile();
        EXPECT_TRUE(sp_.Calls().empty());
    }
}

TEST_F(UpdateRun, WithoutTheBrowserTheUnattendedRoadRuns) {
    RegistryKey ie;
    ASSERT_EQ(ie.Open(HKEY_LOCAL_MACHINE, kIeKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    std::string version;
    ASSERT_TRUE(ie.QueryString("Version", &version));
    ie.SetString("Version", "4.72.3110.0");
    WriteCatalogue("--log nt-setup-ran", "");
    ProgramResult result = Run("/QC");
    // The browser version is restored before the assertions, so a failure does not leave the
    // prefix looking browserless to the later tests.
    ie.SetString("Version", version);
    EXPECT_EQ(result.exitCode, 0u);
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "\"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall --log nt-setup-ran");   // no ICF on this road
    // The log reports UpgCount = 2 and an index of 4 for Server, so on this road the loop runs
    // over the catalogue's positions rather than only the ranged products.
    ExpectLogInOrder({"INFO: CDiruzevaApp::InitInstance - IE5 or above is not installed.",
                      "CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - UpgCount = 2 - End",
                      "i = 0, Product = NTagent", "Now Updating NT Agent", "nt-setup-ran", "i = 4, Product = Server",
                      "CDiruzevaApp::RunSetupForLowerThanIE5 - Setup Successfull - End", kSucceeded,
                      "*** END OF SETUP ***"});
}

// The same runs from a service-pack folder whose path holds a blank, as "C:\Program Files\SP2\" does.
class UpdateRunFromFolderWithBlank : public UpdateRun {
protected:
    UpdateRunFromFolderWithBlank() : UpdateRun("upd ") {}
};

TEST_F(UpdateRunFromFolderWithBlank, SetupsGetTheWholeIcfPathAndReadTheirAnswers) {
    ASSERT_NE(sp_.Path().find(' '), std::string::npos);
    WriteCatalogue("--icf-value Setup Answer", "");
    sp_.WriteIcf("[Install]\nNTagent=1\n[Setup]\nAnswer=from-the-icf\n");
    // Both roads are tried in turn: only the wizard road passes the ICF to the setup, so only
    // there can the setup read its answer from it.
    for (bool wizardRoad : {true, false}) {
        SCOPED_TRACE(wizardRoad ? "wizard road" : "unattended road");
        DeleteFileA((sp_.Path() + "calls.txt").c_str());
        RegistryKey ie;
        std::string version;
        if (!wizardRoad) {   // this road hands no ICF to the setups
            ASSERT_EQ(ie.Open(HKEY_LOCAL_MACHINE, kIeKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
            ASSERT_TRUE(ie.QueryString("Version", &version));
            ie.SetString("Version", "4.72.3110.0");
        }
        ProgramResult result = Run("/QC");
        if (!wizardRoad) ie.SetString("Version", version);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0u);
        const std::vector<std::string> calls = sp_.Calls();
        ASSERT_EQ(calls.size(), 2u);
        // The ICF path is expected in quotes because of the blank; without them the setup would
        // receive only the part before the blank.
        const std::string icf = wizardRoad ? ":\"" + sp_.Path() + "update.icf\"" : "";
        EXPECT_EQ(calls[0], "\"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall" + icf + " --icf-value Setup Answer");
        EXPECT_EQ(CountOf(Log(), wizardRoad ? "icf Setup/Answer=from-the-icf" : "icf Setup/Answer=<unreadable>"), 1u);
    }
}

TEST_F(UpdateRunFromFolderWithBlank, AProgramPlantedAtTheBlankDoesNotRun) {
    // "C:\...\upd 1234-1\NT\setup.exe" unquoted would start "C:\...\upd.exe" instead.
    const std::string folder = sp_.Path().substr(0, sp_.Path().size() - 1);
    const std::string planted = folder.substr(0, folder.rfind(' ')) + ".exe";
    ASSERT_TRUE(CopyFileA((BinDir() + "stub_program.exe").c_str(), planted.c_str(), FALSE));
    WriteCatalogue("--log nt-setup-ran", "--log sql-setup-ran");
    ProgramResult result = Run("/QC");
    // The planted program is removed before the assertions, so a failing test does not leave it
    // behind.
    DeleteFileA(planted.c_str());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // Each call must begin with the quoted setup path, which shows the setup itself ran and not
    // the planted program.
    EXPECT_EQ(calls[0].rfind("\"" + sp_.Path() + "NT\\setup.exe\" ", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1].rfind("\"" + sp_.Path() + "SQL\\setup.exe\" ", 0), 0u) << calls[1];
    ExpectLogInOrder({"nt-setup-ran", "sql-setup-ran", kSucceeded});
}

}  // namespace
