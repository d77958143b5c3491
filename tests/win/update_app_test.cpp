// The update program's application object, driven in-process: start-up failures, the command line,
// the unattended road with stand-in product setups, the restart requests, the notice dialog and the
// start of a product setup. HKLM is a sandbox; the trace log goes to a temporary folder of the test.
#include "update/diruzeva_app.h"

#include <gtest/gtest.h>
#include <commctrl.h>

#include <atomic>
#include <thread>

#include "common/registry_key.h"
#include "common/sp_log.h"
#include "tackle/platform.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"
#include "tests/win/support/window_driver.h"
#include "update/update_current_user.h"
#include "update/dialogs.h"
#include "update/resource.h"

namespace {

// One recorded message box: its text, plus the icon bits and button bits split out of the type
// with MB_ICONMASK and MB_TYPEMASK.
struct Box {
    std::string text;
    UINT icon;
    UINT buttons;
};
// Globals so that RecordingPlatform and the platforms single tests derive from it record into the
// same place. SetUp clears them before each test.
std::vector<Box> g_boxes;
int g_yesNoAnswer = IDNO;
std::vector<unsigned long> g_pauses;
int g_shutdowns = 0;

bool g_administrator = true;

// Every module's message boxes are recorded and answered, its pauses and restarts recorded instead of
// made, and the access check denies while g_administrator is false.
class RecordingPlatform : public PlatformApi {
public:
    int MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT type) override {
        g_boxes.push_back({text, type & MB_ICONMASK, type & MB_TYPEMASK});
        // Only yes/no boxes get g_yesNoAnswer. Every other box answers IDOK, whatever its buttons.
        return (type & MB_TYPEMASK) == MB_YESNO ? g_yesNoAnswer : IDOK;
    }
    // Records the pause without waiting, so the program's waits cost the tests no time.
    void Sleep(DWORD ms) override { g_pauses.push_back(ms); }
    BOOL InitiateSystemShutdownA(LPSTR, LPSTR, DWORD, BOOL, BOOL) override {
        ++g_shutdowns;
        return TRUE;
    }
    BOOL AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desired, PGENERIC_MAPPING mapping,
                     PPRIVILEGE_SET privileges, LPDWORD privilegesLength, LPDWORD granted, LPBOOL status) override {
        // The real check runs first; only its result is then turned to "denied". A real call that
        // fails still fails as it would.
        BOOL ok = PlatformApi::AccessCheck(descriptor, token, desired, mapping, privileges, privilegesLength, granted,
                                           status);
        if (ok && !g_administrator) *status = FALSE;
        return ok;
    }
};

// The key whose Version value the browser check reads. Tests set it to take the wizard road and
// leave it unset for the unattended road.
const char kIeKey[] = "SOFTWARE\\Microsoft\\Internet Explorer";

class UpdateAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program writes its trace log under TMP. Pointing TMP here puts OVSPsetup.LOG under
        // the service-pack folder, where Log() reads it.
        temp_ = sp_.Path() + "temp\\";   // does not exist yet: the program creates it
        SetEnvironmentVariableA("TMP", temp_.c_str());
        // Loaded as a data file only, for its string and dialog resources. Text() reads the
        // expected wording from it, so the expectations follow the resources.
        resources_ = LoadLibraryExA((BinDir() + "update.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(resources_, nullptr);
        g_boxes.clear();
        g_pauses.clear();
        g_shutdowns = 0;
        // Reset so that each test starts with No to yes/no questions, an administrator, and no
        // records left over from an earlier test.
        g_yesNoAnswer = IDNO;
        g_administrator = true;
    }
    void TearDown() override { FreeLibrary(resources_); }

    // Points the app at the test's service-pack folder and resources. A mutex name per process
    // keeps parallel test processes from seeing each other as a second copy.
    void Prepare(CDiruzevaApp& app, const std::string& commandLine) {
        app.SetModulePath(sp_.Path() + "update.exe");
        app.SetCommandLine(commandLine);
        app.SetResourceModule(resources_);
        app.SetInstanceMutexName("UpdateAppTest-" + std::to_string(GetCurrentProcessId()));
    }
    std::string Text(UINT id) const { return LoadResourceText(resources_, id); }
    std::vector<std::string> Log() const { return LogMessages(sp_.Dir().Read("temp\\OVSPsetup.LOG")); }
    void ExpectLogInOrder(const std::vector<std::string>& lines) const {
        std::string missing;
        // InOrder checks that the lines appear in this order, with other lines allowed between
        // them; whatever it reports in missing is printed on failure.
        EXPECT_TRUE(InOrder(Log(), lines, &missing)) << "missing or out of order: " << missing;
    }

    // Five products, two of them installed at an updatable build.
    void FiveProducts() {
        sp_.WriteCatalogue(
            "ProductTitle=Lumora SP2\nProductGroup=Lumora\n"
            "Product=NTagent\nDisplayName=NT Agent\n"
            "ProductDescriptor=HKEY_LOCAL_MACHINE\\" + std::string(kProducts) + "\\ClientAgentNT\n"
            "UpdateRange=1000,1200\nInstallPath=NT\\setup.exe -SMSInstall --log nt-ran\n"
            "InstallPathSilent=NT\\setup.exe -SMSInstall --log nt-silent\nReboot=yes\n-EOF-\n"
            "Product=DBASQL\nDisplayName=SQL Agent\n"
            "ProductDescriptor=HKEY_LOCAL_MACHINE\\" + std::string(kProducts) + "\\SQLAgent\n"
            "UpdateRange=1000,1200\nInstallPath=SQL\\setup.exe -SMSInstall\nInstallPathSilent=SQL\\setup.exe -SMSInstall\n-EOF-\n"
            "Product=Exchange\nDisplayName=Exchange Agent\n"
            "ProductDescriptor=HKEY_LOCAL_MACHINE\\" + std::string(kProducts) + "\\Exchange\n"
            "UpdateRange=1000,1200\nInstallPath=EX\\setup.exe\nInstallPathSilent=EX\\setup.exe\n-EOF-\n"
            "Product=OPNF\nDisplayName=Open Files\nInstallPath=OF\\setup.exe\nInstallPathSilent=OF\\setup.exe\n-EOF-\n"
            "Product=Server\nDisplayName=Backup Server\n"
            "ProductDescriptor=HKEY_LOCAL_MACHINE\\" + std::string(kProducts) + "\\Server\n"
            "InstallPath=SRV\\setup.exe\nInstallPathSilent=SRV\\setup.exe\n-EOF-\n");
        // Tests that need another selection overwrite this ICF.
        sp_.WriteIcf("[Install]\nNTagent=1\n");
        for (const char* setup : {"NT\\setup.exe", "SQL\\setup.exe", "EX\\setup.exe", "OF\\setup.exe", "SRV\\setup.exe"})
            ASSERT_TRUE(sp_.AddSetup(setup));
        // Builds 1100 and 1000 lie in the range 1000,1200 and 1300 lies above it, so NTagent and
        // DBASQL are the eligible products.
        sandbox_.SetBinary(kProducts, "ClientAgentNT", ProductRecord(7, 1100));
        sandbox_.SetBinary(kProducts, "SQLAgent", ProductRecord(7, 1000));
        sandbox_.SetBinary(kProducts, "Exchange", ProductRecord(7, 1300));   // above the range
        // OPNF and the server are not installed.
    }

    RegistrySandbox sandbox_;
    ServicePackFolder sp_;
    std::string temp_;
    HMODULE resources_ = nullptr;
    // platform_ comes before recording_, so the override is removed before the platform it points
    // at is destroyed.
    RecordingPlatform platform_;
    PlatformOverride recording_{platform_};
};

TEST_F(UpdateAppTest, StartUpFailuresEndTheRunWithAFailureCode) {
    struct Case {
        const char* name;
        std::string commandLine;
        bool administrator, catalogue;
        std::string error;   // the error file's only entry
        bool box;
    };
    // Each case deletes the catalogue first and writes it back only when the case has one.
    const std::string catalogue = sp_.Path() + "catalog.ini";
    const Case cases[] = {
        {"not an administrator", "", false, true, Text(IDS_NOT_ADMINISTRATOR), true},
        {"not an administrator, completely silent", "/QC", false, true, Text(IDS_NOT_ADMINISTRATOR), false},
        {"catalogue missing", "/Q", true, false, "Setup can not find file \"" + catalogue + "\".", true},
        {"given ICF missing", "/Q /i:C:\\nowhere\\x.icf", true, true, "Setup can not find file \"C:\\nowhere\\x.icf\".",
         true},
        {"blank ICF name", "/QC /i:", true, true, "Setup can not find file \"\".", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(catalogue.c_str());
        if (c.catalogue) sp_.WriteCatalogue("ProductTitle=T\nProduct=A\n-EOF-\n");
        g_boxes.clear();
        CDiruzevaApp app;
        Prepare(app, c.commandLine);
        g_administrator = c.administrator;
        // Every case fails with exit code 1603. The error file holds one entry whose text is the
        // same as the shown box's.
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitCode(), 1603);
        EXPECT_EQ(sp_.ErrorFile(), "[ERROR]\r\nNUMBEROFERRORS=1\r\nERROR1=" + c.error + "\r\n");
        // Only /QC keeps the box away; /Q still shows the error.
        ASSERT_EQ(g_boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(g_boxes[0].text, c.error);
            EXPECT_EQ(g_boxes[0].icon, static_cast<UINT>(MB_ICONERROR));
        }
        std::vector<std::string> log = Log();
        EXPECT_EQ(log.front(), "CDiruzevaApp::InitInstance - Start Update");
        EXPECT_EQ(log.back(), "ERROR: " + c.error);
        // Each failure comes before SetUpdateStruct, so no product record is ever built.
        EXPECT_EQ(CountOf(log, "CDiruzevaApp::SetUpdateStruct - Start"), 0u);
    }
    // Log() now holds the last case's run, where the blank /i: name produces these three lines.
    ExpectLogInOrder({"CDiruzevaApp::ProcessCommandLine - Alternate ICF file specified by user",
                      "INFO: ICF file specified - ", "ERROR: Blank or invalid ICF file name specified"});
}

TEST_F(UpdateAppTest, AnErrorFileOrIcfThatCannotBeReadFailsTheRunAtStart) {
    // A browser version this high steers the run to the wizard road; every case must still fail
    // before any setup.
    sandbox_.SetString(kIeKey, "Version", "9.0.8112.16421");
    FiveProducts();
    sp_.WriteIcf("[Install]\nDBASQL=0\n");
    const std::string errorFile = sp_.Path() + "SpError.txt";
    const std::string icf = sp_.Path() + "update.icf";
    // Three ways the files can become unusable: the error file's path is a folder, or the error
    // file or the ICF is held open with no sharing.
    enum Fault { kErrorFileIsAFolder, kErrorFileLocked, kIcfLocked };
    const struct {
        const char* name;
        Fault fault;
        std::string reason;   // the start of the trace log's error line
    } cases[] = {
        {"error file is a folder", kErrorFileIsAFolder, "ERROR: Setup can not use its error file \"" + errorFile + "\". "},
        {"error file locked", kErrorFileLocked, "ERROR: Setup can not use its error file \"" + errorFile + "\". "},
        {"ICF locked", kIcfLocked, "ERROR: Setup can not read file \"" + icf + "\". "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(errorFile.c_str());
        HANDLE lock = INVALID_HANDLE_VALUE;
        if (c.fault == kErrorFileIsAFolder) {
            ASSERT_TRUE(CreateDirectoryA(errorFile.c_str(), nullptr));
        } else {
            const std::string& locked = c.fault == kIcfLocked ? icf : errorFile;
            // Share mode 0 makes every other open fail while lock is held. OPEN_ALWAYS creates the
            // error file if it is absent.
            lock = CreateFileA(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
            ASSERT_NE(lock, INVALID_HANDLE_VALUE);
        }
        CDiruzevaApp app;
        Prepare(app, "/QC");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitCode(), 1603);
        // The lock is released and the folder removed only after the run, so the next case starts
        // with no error file.
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        RemoveDirectoryA(errorFile.c_str());
        EXPECT_TRUE(sp_.Calls().empty());
        const std::vector<std::string> log = Log();
        ASSERT_FALSE(log.empty());
        size_t found = 0;
        // Counts lines that begin with the reason and go on past it, so the reason must be
        // followed by more text.
        for (const std::string& line : log) found += line.rfind(c.reason, 0) == 0 && line.size() > c.reason.size();
        EXPECT_EQ(found, 1u) << "no reason in the trace log";
        EXPECT_EQ(CountOf(log, "Lumora SP2 setup completed successfully."), 0u);
        EXPECT_EQ(CountOf(log, "CDiruzevaApp::SetUpdateStruct - Start"), 0u);
    }
}

TEST_F(UpdateAppTest, AFolderNameTheCodePageCannotHoldIsNamedAsTheReason) {
    // The system hands such a name with '?' for every character it cannot represent.
    const std::string folder = sp_.Path() + "?? ???\\";
    const std::string reason = "Setup can not use the folder \"" + folder +
                               "\": its name holds characters that this system's code page cannot represent. "
                               "Copy the service pack to a folder whose name uses none of them.";
    // An interactive run shows the reason in a box; /QC only logs it.
    for (const char* mode : {"", "/QC"}) {
        SCOPED_TRACE(*mode ? mode : "interactive");
        g_boxes.clear();
        CDiruzevaApp app;
        Prepare(app, mode);
        // Replaces the module path Prepare set, so the app takes this folder as its own.
        app.SetModulePath(folder + "update.exe");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitCode(), 1603);
        EXPECT_EQ(Log().back(), "ERROR: " + reason);
        ASSERT_EQ(g_boxes.size(), *mode ? 0u : 1u);
        if (!*mode) {
            EXPECT_EQ(g_boxes[0].text, reason);
        }
    }
}

TEST_F(UpdateAppTest, CommandLineSwitches) {
    struct Case {
        const char* line;
        // BOOL fields because the getters return BOOL. install is FALSE only for /u.
        BOOL silent, completely, remote;
        const char* host;
        BOOL install;
    };
    const Case cases[] = {
        {"", FALSE, FALSE, FALSE, "", TRUE},
        {"/qc", TRUE, TRUE, FALSE, "", TRUE},
        {"/r:ctl/QCx", TRUE, TRUE, TRUE, "ctl/QCx", TRUE},   // "/QC" anywhere in the line
        {"/q", TRUE, FALSE, FALSE, "", TRUE},
        {"/Q /i:C:\\sp\\update.icf", TRUE, FALSE, FALSE, "", TRUE},   // the "u" in the path is no switch
        {"/u", FALSE, FALSE, FALSE, "", FALSE},
        {"/r", FALSE, FALSE, TRUE, "", TRUE},
        {"/r::srv1 /QC", TRUE, TRUE, TRUE, "srv1", TRUE},
        {"/rsrv2", FALSE, FALSE, TRUE, "srv2", TRUE},
    };
    // Only ProcessCommandLine runs, and every case writes to one log. The counts after the loop
    // show that the bare /r warns once and that /r::srv1 logs its host once.
    for (const Case& c : cases) {
        CDiruzevaApp app;
        Prepare(app, c.line);
        app.ProcessCommandLine();
        EXPECT_EQ(app.IsSilent(), c.silent) << c.line;
        EXPECT_EQ(app.IsCompletelySilent(), c.completely) << c.line;
        EXPECT_EQ(app.RemoteSetup(), c.remote) << c.line;
        EXPECT_EQ(app.RemoteHostServer(), c.host) << c.line;
        EXPECT_EQ(app.Install(), c.install) << c.line;
    }
    EXPECT_EQ(CountOf(Log(), "WARNING: Remote host server name is not set"), 1u);
    EXPECT_EQ(CountOf(Log(), "Remote host server: srv1"), 1u);

    // The ICF: /i is read only in silent runs; a quoted path may hold blanks.
    sp_.WriteCatalogue("Product=A\n-EOF-\n");
    CreateDirectoryA((sp_.Path() + "Sp Files").c_str(), nullptr);
    // Write returns the full path of the written file, here inside a folder whose name holds a
    // blank.
    const std::string spaced = sp_.Dir().Write("Sp Files\\my.icf", "[Install]\r\n");
    struct IcfCase {
        std::string line, icf;
    };
    // Without /Q or /QC the /i: path is ignored and the folder's update.icf is kept. With either
    // switch, /i takes the path with or without a colon, and a quoted path is taken whole. Any
    // existing file is accepted, the catalogue included.
    const IcfCase icfCases[] = {
        {"/i:" + spaced, sp_.Path() + "update.icf"},
        {"/Q /i\"" + spaced + "\"", spaced},
        {"/QC /i:\"" + spaced + "\"", spaced},
        {"/QC /i:" + sp_.Path() + "catalog.ini", sp_.Path() + "catalog.ini"},
    };
    for (const IcfCase& c : icfCases) {
        CDiruzevaApp app;
        Prepare(app, c.line);
        app.ProcessCommandLine();
        // SetAndCheckSettings requires the ICF to exist; every path here does.
        EXPECT_TRUE(app.SetAndCheckSettings()) << c.line;
        EXPECT_EQ(app.IcfPath(), c.icf) << c.line;
    }

    {
        // A quoted path that names no file still ends the run.
        CDiruzevaApp app;
        Prepare(app, "/QC /i:\"" + sp_.Path() + "Sp Files\\none.icf\"");
        app.ProcessCommandLine();
        EXPECT_FALSE(app.SetAndCheckSettings());
        // The path is still taken although the run ends.
        EXPECT_EQ(app.IcfPath(), sp_.Path() + "Sp Files\\none.icf");
    }

    // A bare file name is the file in the current folder, and its selections apply (the profile
    // reader alone would look for it in the Windows folder and select every product).
    sp_.Dir().Write("Sp Files\\rel.icf", "[Install]\r\nDBASQL=0\r\n");
    // The current folder is saved first, because a bare name is resolved against it.
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof previous, previous);
    ASSERT_TRUE(SetCurrentDirectoryA((sp_.Path() + "Sp Files").c_str()));
    CDiruzevaApp app;
    Prepare(app, "/Q /i:rel.icf");
    app.ProcessCommandLine();
    EXPECT_TRUE(app.SetAndCheckSettings());
    // Restored straight after the check, so later tests resolve relative paths as before.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(app.IcfPath(), sp_.Path() + "Sp Files\\rel.icf");
    // DBASQL=0 in rel.icf deselects that product, and NTagent, which the file does not name, stays
    // selected.
    EXPECT_FALSE(app.IsSelectedInIcf("DBASQL"));
    EXPECT_TRUE(app.IsSelectedInIcf("NTagent"));
}

TEST_F(UpdateAppTest, EmptyCatalogueFindsNothingToUpdate) {
    // An empty catalogue yields no products. GetProductNum stays -1, and the run without a browser
    // version finds nothing to update and fails.
    sp_.WriteCatalogue("");
    CDiruzevaApp app;
    Prepare(app, "/Q");
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), 1603);
    EXPECT_EQ(app.GetProductNum(), -1);
    ExpectLogInOrder({"CDiruzevaApp::SetUpdateStruct - Start",
                      "INFO: CDiruzevaApp::InitInstance - IE5 or above is not installed.",
                      "CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - Product Need to update = 0. End",
                      "CDiruzevaApp::RunSetupForLowerThanIE5 - No product to update - End",
                      "Failed to complete setup for . Please see " + temp_ + "OVSPsetup.LOG file for more information.",
                      "CDiruzevaApp::InitInstance - End", "*** END OF SETUP ***"});
    // Silent: no "nothing to update" box, but the failure is shown (only /QC hides every box).
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].icon, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(UpdateAppTest, MissingTitleAndGroupAreReportedAndTheRunGoesOn) {
    // Missing ProductTitle and ProductGroup do not stop the settings check. SetUpdateStruct shows
    // one box for each, group first, and still answers 1.
    sp_.WriteCatalogue("Product=A\n-EOF-\n");
    CDiruzevaApp app;
    Prepare(app, "");
    app.ProcessCommandLine();
    ASSERT_TRUE(app.SetAndCheckSettings());
    std::vector<_UpdateStruct> records;
    EXPECT_EQ(app.SetUpdateStruct(&records), 1);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text, Text(IDS_NO_PRODUCT_GROUP));
    EXPECT_EQ(g_boxes[1].text, Text(IDS_NO_PRODUCT_TITLE));
    EXPECT_EQ(g_boxes[1].icon, static_cast<UINT>(MB_ICONINFORMATION));
}

TEST_F(UpdateAppTest, UnattendedRoadRunsTheEligibleSelectedProducts) {
    FiveProducts();
    // A product the ICF does not name stays selected. Exchange is selected, but its build is above
    // the range, so it does not run.
    sp_.WriteIcf("[Install]\nDBASQL=1\nExchange=1\n");
    // The SQL agent's setup fails with 1603.
    sp_.WriteCatalogue(sp_.Dir().Read("catalog.ini").replace(
        sp_.Dir().Read("catalog.ini").find("SQL\\setup.exe -SMSInstall\r\n"), 27, "SQL\\setup.exe -SMSInstall --exit 1603\r\n"));
    CDiruzevaApp app;
    Prepare(app, "/Q");
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), 1603);

    // Only the two eligible products ran, without the ICF after -SMSInstall.
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "\"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall --log nt-ran");
    EXPECT_EQ(calls[1], "\"" + sp_.Path() + "SQL\\setup.exe\" -SMSInstall --exit 1603");
    // Two products ran but only one error is recorded, because only the SQL agent failed.
    EXPECT_EQ(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (sp_.Path() + "SpError.txt").c_str()), 1);
    EXPECT_NE(sp_.ErrorFile().find("ERROR1=Update SQL Agent error!"), std::string::npos);

    // The install loop visits all five products by index, while only the two eligible ones are
    // launched.
    ExpectLogInOrder({
        "CDiruzevaApp::RunSetupForLowerThanIE5 - Start",
        "CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - Start",
        "CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - We need to update NTagent. Increasing Upgrade count to 1.",
        "CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - We need to update DBASQL. Increasing Upgrade count to 2.",
        "CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - UpgCount = 2 - End",
        "CDiruzevaApp::RunSetupForLowerThanIE5_DoInstall - Start",
        "i = 0, Product = NTagent",
        "Now Updating NT Agent",
        "CDiruzevaApp::RunSetupForLowerThanIE5_DoInstall - \"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall --log nt-ran",
        "CDiruzevaApp::LaunchProcess - Start",
        "nt-ran",   // written by the product setup itself
        "CDiruzevaApp::LaunchProcess - End",
        "i = 1, Product = DBASQL",
        "Now Updating SQL Agent",
        "i = 2, Product = Exchange",
        "i = 3, Product = OPNF",
        "i = 4, Product = Server",
        "ERROR: Update SQL Agent error!",
        "CDiruzevaApp::RunSetupForLowerThanIE5_DoInstall - End",
        "CDiruzevaApp::RunSetupForLowerThanIE5 - Setup Failed - End",
        "Failed to complete setup for Lumora SP2. Please see " + temp_ + "OVSPsetup.LOG file for more information.",
        "CDiruzevaApp::InitInstance - End",
        "*** END OF SETUP ***",
    });
    // /Q shows boxes: the system's text for 1603, the run's error, the overall failure.
    ASSERT_EQ(g_boxes.size(), 3u);
    // The first box has no icon bits; it carries the system's text for 1603.
    EXPECT_EQ(g_boxes[0].icon, 0u);
    EXPECT_EQ(g_boxes[1].text, "Update SQL Agent error!");
    EXPECT_EQ(g_boxes[2].icon, static_cast<UINT>(MB_ICONERROR));
    // A failed NT agent run would not have raised the reboot flag; this one succeeded.
    EXPECT_TRUE(app.IsNeedReboot());
}

TEST_F(UpdateAppTest, UnattendedRoadAsksForTheRestartItNeeds) {
    struct Case {
        const char* line;
        int answer;
        int exitCode;
        int shutdowns;
        size_t questions;
    };
    // Each case is a successful run that includes NTagent's Reboot=yes. Yes restarts at once and
    // gives 0, No leaves 3010, and /QC asks nothing and also ends with 3010.
    const Case cases[] = {
        {"/Q", IDYES, 0, 1, 1},
        {"/Q", IDNO, 3010, 0, 1},
        {"/QC", IDYES, 3010, 0, 0},   // completely silent: only logged, never asked
    };
    FiveProducts();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.answer == IDYES ? " yes" : " no"));
        g_boxes.clear();
        g_shutdowns = 0;
        g_yesNoAnswer = c.answer;
        CDiruzevaApp app;
        Prepare(app, c.line);
        EXPECT_TRUE(app.InitInstance());
        EXPECT_EQ(app.ExitCode(), c.exitCode);
        EXPECT_EQ(g_shutdowns, c.shutdowns);
        size_t questions = 0;
        // Only yes/no boxes are counted, which here means restart questions.
        for (const Box& box : g_boxes) questions += box.buttons == MB_YESNO;
        EXPECT_EQ(questions, c.questions);
        // The restart question's text is logged even under /QC, where it is never asked.
        ExpectLogInOrder({"CDiruzevaApp::RunSetupForLowerThanIE5 - Setup Successfull - End",
                          "Lumora SP2 setup completed successfully.", Text(IDS_REBOOT_QUESTION),
                          "CDiruzevaApp::InitInstance - End", "*** END OF SETUP ***"});
    }
}

TEST_F(UpdateAppTest, UnattendedRoadFailsOnAnErrorASetupRecorded) {
    FiveProducts();
    // The NT agent's setup records an error but exits with 0.
    const std::string catalogue = sp_.Dir().Read("catalog.ini");
    // 12 is the length of "--log nt-ran", so the rest of the catalogue follows the inserted
    // --error argument unchanged.
    sp_.WriteCatalogue(catalogue.substr(0, catalogue.find("--log nt-ran")) + "--log nt-ran --error NT-patch-failed" +
                       catalogue.substr(catalogue.find("--log nt-ran") + 12));
    g_yesNoAnswer = IDNO;
    CDiruzevaApp app;
    Prepare(app, "/Q");
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), 1603);
    // Both eligible setups ran. The recorded error fails the run only at the end: the road logs
    // success and the overall result is failure.
    EXPECT_EQ(sp_.Calls().size(), 2u);
    ExpectLogInOrder({"CDiruzevaApp::RunSetupForLowerThanIE5 - Setup Successfull - End",
                      "Failed to complete setup for Lumora SP2. Please see " + temp_ +
                          "OVSPsetup.LOG file for more information.",
                      Text(IDS_REBOOT_QUESTION), "CDiruzevaApp::InitInstance - End", "*** END OF SETUP ***"});
    EXPECT_EQ(CountOf(Log(), "Lumora SP2 setup completed successfully."), 0u);
    // The failure is shown; the restart that the NT agent's Reboot=yes asks for is still offered.
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].icon, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(g_boxes[1].buttons, static_cast<UINT>(MB_YESNO));
}

TEST_F(UpdateAppTest, RestartOfASucceededProductSurvivesAnEarlierFailure) {
    FiveProducts();
    const std::string descriptor = "ProductDescriptor=HKEY_LOCAL_MACHINE\\" + std::string(kProducts);
    // SQL exits with 1, NTagent succeeds and Exchange exits with 3010. Exchange reuses the SQL
    // agent's descriptor, and all three run, as the call count shows.
    sp_.WriteCatalogue("ProductTitle=T\nProduct=DBASQL\nDisplayName=SQL Agent\n" + descriptor +
                       "\\SQLAgent\nInstallPathSilent=SQL\\setup.exe --exit 1\n-EOF-\n"
                       "Product=NTagent\nDisplayName=NT Agent\n" + descriptor +
                       "\\ClientAgentNT\nInstallPathSilent=NT\\setup.exe\nReboot=yes\n-EOF-\n"
                       "Product=Exchange\nDisplayName=Exchange Agent\n" + descriptor +
                       "\\SQLAgent\nInstallPathSilent=EX\\setup.exe --exit 3010\nReboot=yes\n-EOF-\n");
    CDiruzevaApp app;
    Prepare(app, "/QC");
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), 1603);
    EXPECT_EQ(sp_.Calls().size(), 3u);
    // The NT agent's own setup succeeded: its Reboot=yes holds although the SQL agent failed before it.
    EXPECT_TRUE(app.IsNeedReboot());

    // A product whose own setup failed (3010 too) raises no restart.
    sp_.WriteCatalogue("ProductTitle=T\nProduct=Exchange\nDisplayName=Exchange Agent\n" + descriptor +
                       "\\SQLAgent\nInstallPathSilent=EX\\setup.exe --exit 3010\nReboot=yes\n-EOF-\n");
    CDiruzevaApp failed;
    Prepare(failed, "/QC");
    EXPECT_FALSE(failed.InitInstance());
    // A product's own exit code 3010 counts as a failure, so that product's Reboot=yes is not
    // honoured.
    EXPECT_FALSE(failed.IsNeedReboot());
}

TEST_F(UpdateAppTest, SecondCopyIsFoundEvenWhenTheMutexIsRefused) {
    const std::string name = "UpdateAppTest-held-" + std::to_string(GetCurrentProcessId());
    {
        CDiruzevaApp first;
        first.SetInstanceMutexName(name);
        // The first app creates the mutex and holds it while in scope, so a second app with the
        // same name finds it.
        EXPECT_FALSE(first.IsSecondInstance());
        CDiruzevaApp second;
        second.SetInstanceMutexName(name);
        EXPECT_TRUE(second.IsSecondInstance());
    }
    // A mutex whose security grants this user nothing, as one held by a copy of another user.
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    // An ACL with no entries fits in sizeof(ACL).
    ACL acl;
    ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    HANDLE held = CreateMutexA(&attributes, FALSE, (name + "-denied").c_str());
    ASSERT_NE(held, nullptr);
    CDiruzevaApp other;
    other.SetInstanceMutexName(name + "-denied");
    EXPECT_TRUE(other.IsSecondInstance());
    CloseHandle(held);
}

TEST_F(UpdateAppTest, RestartRequestsOfTheEngineAreFoundAndConsumed) {
    const char* own = "SOFTWARE\\Orvindel\\NorvaleIT";
    const char* engineMust = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
    const char* engineReboot = "SOFTWARE\\Orvindel\\Quillon";
    CDiruzevaApp app;
    Prepare(app, "");
    // Each check reads its value and deletes it, so a second check without a new value answers
    // false.
    EXPECT_FALSE(app.MustReboot());   // no key at all
    EXPECT_FALSE(app.NeedReboot());

    sandbox_.SetDword(own, "MustReboot", 1);
    EXPECT_TRUE(app.MustReboot());
    EXPECT_FALSE(sandbox_.ValueExists(own, "MustReboot"));
    EXPECT_FALSE(app.MustReboot());

    sandbox_.SetDword(engineMust, "MustReboot", 1);   // where the engine's registry step records it
    EXPECT_TRUE(app.MustReboot());
    EXPECT_FALSE(sandbox_.ValueExists(engineMust, "MustReboot"));
    EXPECT_FALSE(app.MustReboot());

    sandbox_.SetDword(engineReboot, "Reboot", 1);   // where the engine's file step records it
    EXPECT_TRUE(app.NeedReboot());
    EXPECT_FALSE(app.NeedReboot());

    // Only 1 counts as a request; 2 is treated as none but deleted just the same.
    sandbox_.SetDword(own, "Reboot", 2);   // not a request, consumed all the same
    EXPECT_FALSE(app.NeedReboot());
    EXPECT_FALSE(sandbox_.ValueExists(own, "Reboot"));

    // A run whose setup made the engine's restart request ends with 3010 in a silent run.
    FiveProducts();
    sandbox_.SetDword(engineMust, "MustReboot", 1);
    sp_.WriteCatalogue("ProductTitle=T\nProduct=NTagent\nProductDescriptor=HKEY_LOCAL_MACHINE\\" +
                       std::string(kProducts) + "\\ClientAgentNT\nInstallPathSilent=NT\\setup.exe\n-EOF-\n");
    CDiruzevaApp run;
    Prepare(run, "/QC");
    EXPECT_TRUE(run.InitInstance());
    // NTagent has no Reboot=yes here, so the 3010 comes only from the engine's request, which the
    // run consumes.
    EXPECT_EQ(run.ExitCode(), 3010);
    EXPECT_FALSE(sandbox_.ValueExists(engineMust, "MustReboot"));
}

TEST_F(UpdateAppTest, NoticeDialogExitEndsTheRunWithoutSetups) {
    FiveProducts();
    CDiruzevaApp app;
    Prepare(app, "");
    // The notice dialog answers Exit Setup.
    struct NoticeExits : RecordingPlatform {
        INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM parameter) override {
            // The dialog name is compared as the resource-id pointer MAKEINTRESOURCEA makes. Other
            // dialogs go to the recording platform.
            if (name == MAKEINTRESOURCEA(IDD_IE5_NOT_FOUND)) return IDCANCEL;
            return RecordingPlatform::DialogBoxParamA(module, name, parent, procedure, parameter);
        }
    } notice;
    // Replaces the fixture's override while in scope; boxes still go to the globals through the
    // base class.
    PlatformOverride answering(notice);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), 1603);
    EXPECT_TRUE(sp_.Calls().empty());
    // Without a browser version the notice dialog comes before any setup, and IDCANCEL ends the
    // run with no call made.
    ExpectLogInOrder({"INFO: CDiruzevaApp::InitInstance - IE5 or above is not installed. Setup will run in silent mode.",
                      "INFO: using ICF file - " + sp_.Path() + "update.icf",
                      "CDiruzevaApp::InitInstance - User does not want to upgrade to Lumora SP2",
                      "Failed to complete setup for Lumora SP2. Please see " + temp_ +
                          "OVSPsetup.LOG file for more information."});
}

TEST_F(UpdateAppTest, NoticeDialogOpensTheIcfAndContinues) {
    // Static because the local struct's override cannot capture the test's automatic variables.
    static std::vector<std::string> started;
    started.clear();
    CIE5NotFoundDlg dialog(resources_, "Lumora SP2", "C:\\sp\\update.icf", false);
    struct Starter : RecordingPlatform {
        UINT WinExec(LPCSTR line, UINT) override {
            started.push_back(line);
            // A WinExec result of 31 or less is a failure. 2 is the file-not-found code, which
            // makes the dialog show its warning box.
            return 2;   // file not found
        }
    } starter;
    PlatformOverride starting(starter);
    std::atomic<bool> done{false};
    std::string shownText;
    // DoModal runs on this thread, so a second thread waits up to 5 s (200 × 25 ms) for the dialog
    // window, reads the text, clicks the ICF button and then posts OK.
    std::thread presser([&] {
        HWND window = nullptr;
        for (int i = 0; i < 200 && !window; ++i) {
            Sleep(25);
            window = dialog.GetSafeHwnd();
        }
        // If the window never came, nothing is pressed and done stays false. The modal dialog then
        // never ends.
        if (!window) return;
        char text[2048] = {};
        GetDlgItemTextA(window, IDC_IE5_TEXT, text, sizeof text);
        shownText = text;
        // The click is sent, so it finishes, WinExec and warning box included, before OK is
        // posted.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_MODIFY_ICF, BN_CLICKED), 0);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        done = true;
    });
    INT_PTR result = dialog.DoModal();
    presser.join();
    EXPECT_TRUE(done);
    // OK ends the dialog with IDOK, which is 1.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shownText.rfind("User-mode installation of Lumora SP2 requires Internet Explorer 5.0 or higher.", 0), 0u);
    EXPECT_EQ(started, (std::vector<std::string>{"Notepad.exe C:\\sp\\update.icf"}));
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "Failed to open C:\\sp\\update.icf. Please exit the setup, update the ICF file manually "
                               "and run setup again.");
    EXPECT_EQ(g_boxes[0].icon, static_cast<UINT>(MB_ICONWARNING));
}

TEST_F(UpdateAppTest, LaunchProcessJudgesExitCodes) {
    struct Case {
        std::string commandLine;
        BOOL wait, success;
        size_t boxes;
    };
    const std::string stub = BinDir() + "stub_program.exe";
    // Only exit code 0 succeeds. 3010 and 5 fail silently, and 1603 fails with a box under /Q. A
    // program that is not waited for counts as failure, and a missing program fails without a box.
    const Case cases[] = {
        {stub + " --exit 0", TRUE, TRUE, 0},    {stub + " --exit 3010", TRUE, FALSE, 0},
        {stub + " --exit 1603", TRUE, FALSE, 1}, {stub + " --exit 5", TRUE, FALSE, 0},
        {stub + " --sleep 2000", FALSE, FALSE, 0},   // not waited for: still running
        {sp_.Path() + "missing.exe", TRUE, FALSE, 0},
    };
    for (const Case& c : cases) {
        g_boxes.clear();
        CDiruzevaApp app;
        Prepare(app, "/Q");
        app.ProcessCommandLine();
        EXPECT_EQ(app.LaunchProcess(c.commandLine, c.wait), c.success) << c.commandLine;
        EXPECT_EQ(g_boxes.size(), c.boxes) << c.commandLine;
    }
    // The 1603 box carries the system's text for that code, which is also logged.
    CDiruzevaApp app;
    Prepare(app, "/QC");
    app.ProcessCommandLine();
    g_boxes.clear();
    EXPECT_FALSE(app.LaunchProcess(stub + " --exit 1603", TRUE));
    EXPECT_TRUE(g_boxes.empty());   // completely silent
    char text[256] = {};
    // The system's message for 1603, with its trailing line ends stripped to match the form the
    // log holds.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 1603, 0, text, sizeof text,
                   nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(CountOf(Log(), message), 2u);   // the table's 1603 run and this one
}

TEST_F(UpdateAppTest, WizardRoadHandsTheIcfToTheSetupsAndStopsAtAMissingProgram) {
    // With the version set, the run goes through the wizard's install step. It runs the
    // InstallPathSilent commands and passes the ICF after -SMSInstall:.
    sandbox_.SetString(kIeKey, "Version", "9.0.8112.16421");
    FiveProducts();
    {
        CDiruzevaApp app;
        Prepare(app, "/QC");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitCode(), 3010);   // the NT agent's Reboot=yes, not restarted in a silent run
    }
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "\"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall:" + sp_.Path() + "update.icf --log nt-silent");
    EXPECT_EQ(calls[1], "\"" + sp_.Path() + "SQL\\setup.exe\" -SMSInstall:" + sp_.Path() + "update.icf");
    ExpectLogInOrder({"InstallComponentStep - DoInstall - Start", "i = 0", "Now Updating NT Agent",
                      "After SetWindowText", "nt-silent", "i = 1", "InstallComponentStep - DoInstall - End",
                      Text(IDS_REBOOT_QUESTION), "Lumora SP2 setup completed successfully.",
                      "CDiruzevaApp::InitInstance - End", "*** END OF SETUP ***"});

    // A program file that is missing stops the whole installation; /Q hides that box on this road.
    DeleteFileA((sp_.Path() + "calls.txt").c_str());
    DeleteFileA((sp_.Path() + "NT\\setup.exe").c_str());
    g_boxes.clear();
    CDiruzevaApp missing;
    Prepare(missing, "/Q");
    EXPECT_FALSE(missing.InitInstance());
    EXPECT_EQ(missing.ExitCode(), 1603);
    // With NTagent's program gone no setup runs at all, not even the SQL agent's, whose file is
    // still there.
    EXPECT_TRUE(sp_.Calls().empty());
    const std::string text = "Cannot find file " + sp_.Path() + "NT\\setup.exe. Setup cannot continue.";
    EXPECT_NE(sp_.ErrorFile().find("ERROR1=" + text), std::string::npos);
    EXPECT_TRUE(g_boxes.empty());
}

}  // namespace

namespace {

// The wizard's sheet cannot be created.
struct SheetThatCannotBeCreated : RecordingPlatform {
    // Fails the way a failing PropertySheet does, with a last error set, so the run can log the
    // system's text for that error.
    INT_PTR PropertySheetA(LPCPROPSHEETHEADERA) override {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
};

TEST_F(UpdateAppTest, AWizardThatCannotBeCreatedFailsTheRun) {
    sandbox_.SetString(kIeKey, "Version", "9.0.8112.16421");
    FiveProducts();
    for (const char* mode : {"", "/QC"}) {
        SCOPED_TRACE(*mode ? mode : "interactive");
        CDiruzevaApp app;
        Prepare(app, mode);
        // Declared after app inside the loop, so on each pass the override ends before the app is
        // destroyed.
        SheetThatCannotBeCreated failing;
        PlatformOverride noSheet(failing);
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitCode(), 1603);
        EXPECT_TRUE(sp_.Calls().empty());
        const std::vector<std::string> log = Log();
        EXPECT_EQ(CountOf(log, "ERROR: CDiruzevaApp::RunWizard - The wizard could not be created. REASON: " +
                                   GetLastErrorText(ERROR_NOT_ENOUGH_MEMORY)),
                  1u);
        EXPECT_EQ(CountOf(log, "Lumora SP2 setup completed successfully."), 0u);
        ExpectLogInOrder({"Failed to complete setup for Lumora SP2. Please see " + temp_ +
                              "OVSPsetup.LOG file for more information.",
                          "*** END OF SETUP ***"});
    }
}

TEST_F(UpdateAppTest, BrowserVersionChoosesTheRoad) {
    struct Case {
        const char* version;   // nullptr: no value
        BOOL ok;
    };
    // The system's Shdocvw.dll is version 5 or later here, so the registry value decides.
    const Case cases[] = {{"9.0.8112.16421", TRUE}, {"5.50.4807.2300", TRUE}, {"5.00.2920.0", TRUE},
                          {"4.72.3110.0", FALSE},   {"", FALSE},             {nullptr, FALSE}};
    for (const Case& c : cases) {
        if (c.version) {
            sandbox_.SetString(kIeKey, "Version", c.version);
        } else {
            // Only the value is deleted; the key stays, so the next case can set a value under it.
            RegistryKey key;
            ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kIeKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
            key.DeleteValue("Version");
        }
        CDiruzevaApp app;
        EXPECT_EQ(app.IsIEversionOK(), c.ok) << (c.version ? c.version : "(none)");
    }
    sandbox_.SetString(kIeKey, "Version", "5.50.4807.2300");
    CDiruzevaApp app;
    unsigned short major = 0, minor = 0;
    EXPECT_TRUE(app.GetCurrentIEVersion(&major, &minor));
    EXPECT_EQ(major, 5);
    // minor is the last of the four parts, 2300 for "5.50.4807.2300", not the second.
    EXPECT_EQ(minor, 2300);
}

TEST_F(UpdateAppTest, AdministratorCheckRunsEveryStep) {
    // Wine grants every access check: a step of our own that failed would answer 0 here.
    EXPECT_TRUE(CUpdateCurrentUser::IsAdministrator());
}

TEST_F(UpdateAppTest, UnattendedRoadShowsTheWaitWindow) {
    FiveProducts();
    // The setup sleeps 1.5 s, so the wait window stays up long enough for the watcher, which looks
    // every 50 ms.
    sp_.WriteCatalogue("ProductTitle=T\nProduct=NTagent\nDisplayName=NT Agent\nProductDescriptor=HKEY_LOCAL_MACHINE\\" +
                       std::string(kProducts) + "\\ClientAgentNT\nInstallPathSilent=NT\\setup.exe --sleep 1500\n-EOF-\n");
    std::atomic<bool> stop{false};
    std::string seen;
    std::thread watcher([&] {
        while (!stop && seen.empty()) {
            HWND window = nullptr;
            // "#32770" is the dialog class. Only a visible dialog of this process whose wait
            // control has text counts.
            while ((window = FindWindowExA(nullptr, window, "#32770", nullptr)) != nullptr) {
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                char text[512] = {};
                if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
                    GetDlgItemTextA(window, IDC_WAIT_TEXT, text, sizeof text) > 0)
                    seen = text;
            }
            Sleep(50);
        }
    });
    CDiruzevaApp app;
    Prepare(app, "/QC");
    EXPECT_TRUE(app.InitInstance());
    stop = true;
    watcher.join();
    // The fixed wording, then after a line break the display name of the product being updated.
    EXPECT_EQ(seen, "Please wait while we update ...\nNT Agent");
}

// The control `id` of any page the sheet holds, shown or not (nullptr when none has it).
struct ControlSearch {
    int id;
    HWND found;
};
// EnumChildWindows also visits children of children, so controls on every page, hidden or not, are
// reached. Returning FALSE stops at the first match.
BOOL CALLBACK MatchControl(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ControlSearch*>(parameter);
    if (GetDlgCtrlID(window) != search->id) return TRUE;
    search->found = window;
    return FALSE;
}
HWND PageControl(HWND sheet, int id) {
    ControlSearch search = {id, nullptr};
    EnumChildWindows(sheet, MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A person at the wizard, on a thread of its own: Next on the welcome page, optionally unticks one
// line of the product page, Next, waits for the setups, reads the completion page and presses Finish.
struct WizardPerson {
    // The wizard's caption; the removal test replaces it.
    std::string caption = "Install Lumora SP2";
    // -1 leaves every line alone; an index of 0 or more is the line to click.
    int untick = -1;
    bool spaceNeededShown = false;
    std::vector<window_driver::CheckLine> lines;
    std::string status, completeTitle, completeText, completeError;
    bool errorShown = false;

    void Run() {
        using namespace window_driver;
        // Waits up to 20 s for a dialog of this process with that caption. Without one the run
        // ends and the test's own expectations fail.
        HWND sheet = WaitForWindow(nullptr, caption, 20000, "#32770", GetCurrentProcessId());
        if (!sheet) return;
        if (!Drive(sheet)) {
            // A page did not come as expected: end the wizard, so the test fails instead of hanging.
            ADD_FAILURE() << "the wizard did not go as a person expects";
            // Cancel ends the wizard so that InitInstance on the main thread returns and the
            // thread can be joined.
            PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        }
    }

    bool Drive(HWND sheet) {
        using namespace window_driver;
        HWND next = GetDlgItem(sheet, kNextButton);
        // Each button is pressed only once IsUsable reports it usable. A step that fails returns
        // false, so Run can cancel the wizard.
        if (!WaitUntil([&] { return IsUsable(next); }) || !Press(next)) return false;
        HWND list = nullptr;
        // A page holding control 1007, the list read below as check lines, shows that the wizard
        // has moved past the welcome page.
        if (!WaitUntil([&] { return (list = GetDlgItem(CurrentPage(sheet), 1007)) != nullptr; })) return false;
        lines = CheckLines(list);
        spaceNeededShown = IsWindowVisible(GetDlgItem(CurrentPage(sheet), 1042)) != FALSE;
        if (untick >= 0) {
            // A fixed line does not change, so this wait times out after 2 s and the drive goes
            // on.
            ClickCheck(list, untick);
            WaitUntil([&] { return !CheckLines(list)[untick].checked; }, 2000);
        }
        if (!WaitUntil([&] { return IsUsable(next); }) || !Press(next)) return false;
        // The install page may come and go between two looks of this thread: its setups are quick
        // stand-ins and its own thread moves on to the completion page, so on a loaded machine the
        // install page is never seen on show. The completion page is waited for, and the install
        // page's status read where it stays, hidden, among the sheet's pages.
        if (!WaitUntil([&] { return GetDlgItem(CurrentPage(sheet), 1025) != nullptr; }, 60000)) return false;
        // Control 1037 holds the install page's status text; PageControl finds it although that
        // page is hidden by now.
        HWND install = PageControl(sheet, 1037);
        if (!install) return false;
        status = Text(install);
        HWND complete = CurrentPage(sheet);
        completeTitle = ControlText(complete, 1025);
        completeText = ControlText(complete, 1024);
        completeError = ControlText(complete, 1075);
        // The error control is visible only when a setup failed.
        errorShown = IsWindowVisible(GetDlgItem(complete, 1075)) != FALSE;
        HWND finish = GetDlgItem(sheet, kFinishButton);
        return WaitUntil([&] { return IsUsable(finish); }) && Press(finish);
    }
};

TEST_F(UpdateAppTest, InteractiveWizardRunsTheTickedProductsAndOffersTheRestartOnFinish) {
    sandbox_.SetString(kIeKey, "Version", "9.0.8112.16421");
    FiveProducts();
    // Yes restarts at once, which gives exit code 0.
    g_yesNoAnswer = IDYES;
    CDiruzevaApp app;
    Prepare(app, "");
    WizardPerson person;
    person.untick = 1;   // the SQL agent
    std::thread thread([&] { person.Run(); });
    EXPECT_FALSE(app.InitInstance());
    thread.join();

    ASSERT_EQ(person.lines.size(), 5u);
    EXPECT_EQ(person.lines[0].text, "NT Agent");
    EXPECT_TRUE(person.lines[0].checked && person.lines[0].enabled);
    EXPECT_TRUE(person.lines[1].checked && person.lines[1].enabled);
    // The other three products are not eligible: they are neither ticked nor enabled.
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(!person.lines[i].checked && !person.lines[i].enabled) << person.lines[i].text;
    EXPECT_EQ(person.status, "Update Completed!");
    EXPECT_EQ(person.completeTitle, "Lumora SP2 Setup Completed.");
    EXPECT_EQ(person.completeText, "Click Finish to exit the Setup.");
    EXPECT_FALSE(person.errorShown);

    // Only the ticked product ran; its Reboot=yes asks for the restart on Finish, answered Yes.
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The wizard runs the InstallPath command, as the nt-ran argument shows, with the ICF path
    // after -SMSInstall:.
    EXPECT_EQ(calls[0], "\"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall:" + sp_.Path() + "update.icf --log nt-ran");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, Text(IDS_REBOOT_QUESTION));
    EXPECT_EQ(g_boxes[0].buttons, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(g_shutdowns, 1);
    EXPECT_EQ(app.ExitCode(), 0);   // restarted at once
    ExpectLogInOrder({"CWizard97Sheet::OnInitDialog - Start", "CWelcome::OnInitDialog - Start",
                      "CCustomOption::OnInitDialog - Start", "CCustomOption::OnWizardNext - Start",
                      "CInstallComponentStep::OnInitDialog - Start", "InstallComponentStep - DoInstall - Start",
                      "InstallComponentStep - DoInstall - End", "CComplete::OnInitDialog - Start",
                      "CComplete::OnWizardFinish - Start", "CDiruzevaApp::RebootNT - Start",
                      "Lumora SP2 setup completed successfully.", "*** END OF SETUP ***"});
}

TEST_F(UpdateAppTest, RequiredProductsAreFixedInTheListAndRunEvenWhenNotEligible) {
    sandbox_.SetString(kIeKey, "Version", "9.0.8112.16421");
    FiveProducts();
    // The SQL agent (eligible) and the Exchange agent (above the range) are required; /u words the
    // wizard for a removal.
    std::string catalogue = sp_.Dir().Read("catalog.ini");
    // 23 and 28 are the lengths of the two DisplayName lines with their CR LF. Required is given
    // as "yes" and "YES", and both count.
    catalogue.replace(catalogue.find("DisplayName=SQL Agent\r\n"), 23, "DisplayName=SQL Agent\r\nRequired=yes\r\n");
    catalogue.replace(catalogue.find("DisplayName=Exchange Agent\r\n"), 28,
                      "DisplayName=Exchange Agent\r\nRequired=YES\r\n");
    sp_.Dir().Write("catalog.ini", catalogue);
    CDiruzevaApp app;
    Prepare(app, "/u");
    WizardPerson person;
    person.caption = "Remove Lumora SP2";
    person.untick = 1;   // tried, but the line is fixed
    std::thread thread([&] { person.Run(); });
    EXPECT_FALSE(app.InitInstance());
    thread.join();

    ASSERT_EQ(person.lines.size(), 5u);
    // A required eligible line is ticked and fixed. The required Exchange line is neither ticked
    // nor enabled, yet still runs, as the third call shows.
    EXPECT_TRUE(person.lines[1].checked);
    EXPECT_FALSE(person.lines[1].enabled);
    EXPECT_FALSE(person.lines[2].checked);
    EXPECT_FALSE(person.lines[2].enabled);
    EXPECT_FALSE(person.spaceNeededShown);   // hidden in the removal wording
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].substr(0, calls[0].find(' ')), "\"" + sp_.Path() + "NT\\setup.exe\"");
    EXPECT_EQ(calls[1].substr(0, calls[1].find(' ')), "\"" + sp_.Path() + "SQL\\setup.exe\"");
    // Only the program is compared for the first two calls. Exchange's command has no arguments,
    // so it is compared whole.
    EXPECT_EQ(calls[2], "\"" + sp_.Path() + "EX\\setup.exe\"");
}

TEST_F(UpdateAppTest, InteractiveWizardShowsTheLastFailureOnTheCompletionPage) {
    sandbox_.SetString(kIeKey, "Version", "9.0.8112.16421");
    FiveProducts();
    // Both eligible setups fail: the NT agent's with 1, the SQL agent's with 1603.
    std::string catalogue = sp_.Dir().Read("catalog.ini");
    // The 12 characters "--log nt-ran" become "--exit 1".
    catalogue.replace(catalogue.find("--log nt-ran"), 12, "--exit 1");
    catalogue.replace(catalogue.find("SQL\\setup.exe -SMSInstall\r\n"), 27, "SQL\\setup.exe -SMSInstall --exit 1603\r\n");
    sp_.Dir().Write("catalog.ini", catalogue);
    CDiruzevaApp app;
    Prepare(app, "");
    WizardPerson person;
    std::thread thread([&] { person.Run(); });
    EXPECT_FALSE(app.InitInstance());
    thread.join();

    EXPECT_EQ(sp_.Calls().size(), 2u);   // the second product still ran after the first failed
    EXPECT_EQ(person.status, "Update not Completed!");
    EXPECT_EQ(person.completeTitle, "Lumora SP2 Setup is not Completed.");
    EXPECT_EQ(person.completeText, "The Setup didn't complete installing Lumora SP2.  Click Finish to exit the Setup.");
    EXPECT_TRUE(person.errorShown);
    // Only the SQL agent's error is shown, the later of the two failures.
    EXPECT_EQ(person.completeError, "ERROR: \nUpdate SQL Agent error!.");   // the last failure wins
    // One error entry although both setups failed: the entry is the SQL agent's, and NTagent's
    // exit code 1 adds none.
    EXPECT_EQ(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (sp_.Path() + "SpError.txt").c_str()), 1u);
    // The system's text for 1603, then the run's error once; no restart question.
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, "Update SQL Agent error!");
    EXPECT_EQ(g_boxes[1].icon, static_cast<UINT>(MB_ICONERROR));
    // No restart question, since no product with Reboot=yes succeeded.
    EXPECT_EQ(g_shutdowns, 0);
    EXPECT_EQ(app.ExitCode(), 1603);
}

}  // namespace
