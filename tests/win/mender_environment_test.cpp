// The environment and build check (step 1537) over sandboxed machines: which setup code decides the
// product part, the build rules, the home folders and the component mask, the database agents' keys,
// the open-files agent, the disaster-recovery option, the conditions text, and the page itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tackle/platform.h"
#include "common/registry_key.h"
#include "mender/engine_text.h"
#include "mender/resource.h"
#include "mender/run_state.h"
#include "mender/steps/check_environment_step.h"
#include "mender/update_component.h"
#include "tackle/setup_info.h"
#include "tests/win/support/engine_host.h"
#include "tests/win/support/registry_sandbox.h"

namespace {

const char kProduct[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
// The product's own agents root and the product line's root are both searched for database agent
// records.
const std::string kAgents = std::string(kProduct) + "\\DSAgent\\CurrentVersion\\Agent";
const std::string kLineAgents = "SOFTWARE\\Orvindel\\NorvaleIT\\DSAgent\\CurrentVersion\\Agent";

// Condition texts are compared exactly, so these must match the engine's strings character for
// character.
const char kNotInstalledNt[] =
    "Setup is unable to find the proper version of NT Agent installed on this system.  Please install NT Agent "
    "before installing this patch.";
const char kNoInformation[] = "Failed to retrieve update information.";
const char kWrongServicePack[] =
    "The proper Service Pack (SP) for Lumora Norvale Backup is NOT installed!  Please install the appropriate SP "
    "before installing this patch.";

// Records the message boxes the engine shows instead of showing them.
class RecordedBoxes : public PlatformApi {
public:
    // Captures the text and answers IDOK, so a run that would show a box goes on as if a person
    // had pressed OK.
    int MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

class EnvironmentCheck : public ::testing::Test {
protected:
    // The constructor and destructor clear the shared component state, which every test and table
    // case reads.
    EnvironmentCheck() { ComponentState().Clear(); }
    ~EnvironmentCheck() override { ComponentState().Clear(); }

    // Writes a record of major version 6 with the given build under the products key.
    void Product(const std::string& name, uint16_t build) { sandbox_.SetBinary(kProducts, name, ProductRecord(6, build)); }
    void ServerHome(const std::string& folder) { sandbox_.SetString(std::string(kProduct) + "\\Base\\Path", "HOME", folder); }
    void AgentHome(const std::string& folder) {
        sandbox_.SetString(std::string(kProduct) + "\\ClientAgent\\Common", "Path", folder);
    }
    // A database agent's record below `agents`: sub-key `name` with the agent library's path.
    void DbAgent(const std::string& agents, const std::string& name, const std::string& dll) {
        sandbox_.SetString(agents + "\\" + name, "dll", dll);
    }
    void Opnf(DWORD build, const std::string& folder) {
        sandbox_.SetDword("SOFTWARE\\Orvindel\\OV OPNF\\CurrentVersion", "BuildNumber", build);
        sandbox_.SetString("SOFTWARE\\Orvindel\\OV OPNF\\CurrentVersion", "ConfigurationPath", folder);
        sandbox_.SetString("SYSTEM\\CurrentControlSet\\Services\\OpenFilesService", "ImagePath", "C:\\opnf\\opnf.exe");
    }
    // Every setup file names the product NT Agent under [Support]; text adds the sections the case
    // needs.
    void Inf(const std::string& text) { host_.WriteHostFile("SETUP.INF", "[Support]\nProductName=NT Agent\n" + text); }

    CSettings Settings(bool batch = true) {
        tagSETUP_INFO info;
        // Only the batch flag of the setup info is set. Batch runs show no message boxes, as the
        // damaged-keys test checks.
        info.SetInt(tagSETUP_INFO::kBatchOperationOffset, batch ? 1 : 0);
        CSettings settings(&info, 0);
        settings.Initialize();   // finds the server's folder, if any
        return settings;
    }

    RecordedBoxes boxes_;
    // boxes_ is declared first, so it exists when the override is installed; every MessageBoxA the
    // engine calls goes to it for the fixture's lifetime.
    PlatformOverride platform_{boxes_};
    RegistrySandbox sandbox_;
    EngineHostFolder host_;
};

// One row of the table: the setup file text, a function that fills the sandbox, the expected
// result and mask, and the home bit and folder to check (a bit of 0 skips the check). The last
// field holds the expected conditions, where a single "-" only requires that some condition is
// present.
struct Case {
    const char* name;
    const char* inf;
    std::function<void(EnvironmentCheck*)> machine;
    bool ok;
    unsigned long mask;
    unsigned long homeBit;
    const char* home;
    std::vector<std::string> conditions;
};

// Re-exports the fixture's helpers publicly, so the table's lambdas, which receive an
// EnvironmentCheck*, can cast to this type and call them.
class EnvironmentTable : public EnvironmentCheck {
public:
    using EnvironmentCheck::AgentHome;
    using EnvironmentCheck::DbAgent;
    using EnvironmentCheck::Opnf;
    using EnvironmentCheck::Product;
    using EnvironmentCheck::ServerHome;
    RegistrySandbox& Sandbox() { return sandbox_; }
};

TEST_F(EnvironmentTable, EverySetupKindOverItsMachine) {
    using T = EnvironmentTable;
    const std::string notInstalled = kNotInstalledNt;
    const Case cases[] = {
        {"base in range", "[BuildNumber]\nNVNT=1150,1300\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("LumoraAB", 1200), static_cast<T*>(t)->ServerHome("C:\\NV"); },
         true, kBitBase, kBitBase, "C:\\NV\\", {}},
        {"base and NT agent ranges: the base wins", "[BuildNumber]\nNTAGENT=1,9000\nNVNT=1150,1300\n",
         [](EnvironmentCheck* t) {
             // A base record in range and an NT agent record are both present; the expected mask
             // and home show that the NVNT range decides.
             static_cast<T*>(t)->Product("LumoraAB", 1200), static_cast<T*>(t)->ServerHome("C:\\NV\\");
             static_cast<T*>(t)->Product("ClientAgentNT", 2000), static_cast<T*>(t)->AgentHome("C:\\AG");
         },
         true, kBitBase, kBitBase, "C:\\NV\\", {}},
        {"base without the server's folder", "[BuildNumber]\nNVNT=1150,1300\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("LumoraAB", 1200); }, false, 0, 0, "", {"-"}},
        {"NT agent at the low end", "[BuildNumber]\nNTAGENT=2180,2300\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("ClientAgentNT", 2180), static_cast<T*>(t)->AgentHome("C:\\AG"); },
         true, kBitNtAgent, kBitNtAgent, "C:\\AG\\", {}},
        {"NT agent at the high end", "[BuildNumber]\nNTAGENT=2180,2300\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("ClientAgentNT", 2300), static_cast<T*>(t)->AgentHome("C:\\AG"); },
         true, kBitNtAgent, kBitNtAgent, "C:\\AG\\", {}},
        {"NT agent above the range", "[BuildNumber]\nNTAGENT=2180,2300\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("ClientAgentNT", 2301), static_cast<T*>(t)->AgentHome("C:\\AG"); },
         false, 0, 0, "", {kWrongServicePack}},
        {"NT agent below the range", "[BuildNumber]\nNTAGENT=2180,2300\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("ClientAgentNT", 2179), static_cast<T*>(t)->AgentHome("C:\\AG"); },
         false, 0, 0, "", {kWrongServicePack}},
        {"NT agent below the minimum build", "[BuildNumber]\nNTAGENT=1000,2300\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("ClientAgentNT", 1067), static_cast<T*>(t)->AgentHome("C:\\AG"); },
         false, 0, 0, "", {notInstalled}},
        {"NT agent not installed", "[BuildNumber]\nNTAGENT=2180,2300\n", [](EnvironmentCheck*) {}, false, 0, 0, "",
         {notInstalled}},
        {"NT agent without its folder", "[BuildNumber]\nNTAGENT=2180,2300\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("ClientAgentNT", 2200); }, false, 0, 0, "", {kNoInformation}},
        {"Windows 95 agent below 9999", "[BuildNumber]\nW95AGENT=1,9000\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("ClientAgent95", 5000), static_cast<T*>(t)->AgentHome("C:\\AG"); },
         false, 0, 0, "", {notInstalled}},
        {"NAS agent", "[BuildNumber]\nNASAGENT=1100,1200\n",
         [](EnvironmentCheck* t) {
             // The NAS agent's folder is read from its own Common key.
             static_cast<T*>(t)->Product("NAS_Agent", 1150);
             static_cast<T*>(t)->Sandbox().SetString(std::string(kProduct) + "\\NASAgent\\Common", "Path", "D:\\NAS");
         },
         true, kBitNasAgent, kBitNasAgent, "D:\\NAS\\", {}},
        {"SQL agent by the product's key", "[BuildNumber]\nDBASQL=400,500\n",
         [](EnvironmentCheck* t) {
             static_cast<T*>(t)->Product("SQL_DBagent", 450);
             // The agent is found by a sub-key of the agents root, and the home folder is the
             // folder of its dll path with a trailing backslash.
             static_cast<T*>(t)->DbAgent(kAgents, "dbasql70 one", "C:\\SQLAG\\dbasql70.dll");
         },
         true, kBitSqlAgent, kBitSqlAgent, "C:\\SQLAG\\", {}},
        {"SQL agent by the product line's key", "[BuildNumber]\nDBASQL=400,500\n",
         [](EnvironmentCheck* t) {
             static_cast<T*>(t)->Product("SQL_DBagent", 450);
             // The same agent, found under the product line's root instead.
             static_cast<T*>(t)->DbAgent(kLineAgents, "dbasql", "C:\\OLDSQL\\dbasql.dll");
         },
         true, kBitSqlAgent, kBitSqlAgent, "C:\\OLDSQL\\", {}},
        {"Exchange agent by its third key", "[BuildNumber]\nDBAEXCH=500,600\n",
         [](EnvironmentCheck* t) {
             static_cast<T*>(t)->Product("Exchange_DBagent", 550);
             static_cast<T*>(t)->DbAgent(kAgents, "dbaxchg3", "C:\\EX\\x.dll");
         },
         true, kBitExchangeAgent, kBitExchangeAgent, "C:\\EX\\", {}},
        {"Exchange agent without keys", "[BuildNumber]\nDBAEXCH=500,600\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Product("Exchange_DBagent", 550); }, false, 0, 0, "",
         {notInstalled}},
        {"SAP agent on Oracle", "[ProductInfo]\nSAP=oracle\n[BuildNumber]\nDBASAP=400,500\n",
         [](EnvironmentCheck* t) {
             static_cast<T*>(t)->Product("SAPR3_DBagent", 420);
             static_cast<T*>(t)->DbAgent(kAgents, "dbaora8@sap", "E:\\SAPAG\\dbaora8.dll");
         },
         true, kBitSapAgent, kBitSapAgent, "E:\\SAPAG\\", {}},
        {"SAP agent on neither database", "[ProductInfo]\nSAP=DB2\n[BuildNumber]\nDBASAP=400,500\n",
         [](EnvironmentCheck* t) {
             // The machine is the same as in the case above; only the SAP value in the setup file
             // differs, and the check fails as not installed.
             static_cast<T*>(t)->Product("SAPR3_DBagent", 420);
             static_cast<T*>(t)->DbAgent(kAgents, "dbaora8@sap", "E:\\SAPAG\\dbaora8.dll");
         },
         false, 0, 0, "", {notInstalled}},
        {"Oracle TimeFinder agent shares the Oracle slot", "[BuildNumber]\nDBAORACLETF=539,600\n",
         [](EnvironmentCheck* t) {
             // The component bit is kBitOracleTimeFinder, but the home folder is stored under
             // kBitOracleAgent, as the expected homeBit shows.
             static_cast<T*>(t)->Product("ORACLE_TimeFinder", 539);
             static_cast<T*>(t)->DbAgent(kAgents, "dbatfdora@1", "F:\\TF\\a.dll");
         },
         true, kBitOracleTimeFinder, kBitOracleAgent, "F:\\TF\\", {}},
        {"open-files agent", "[BuildNumber]\nOPNF=820,1000\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Opnf(900, "C:\\OPNF"); }, true, kBitOpenFiles, kBitOpenFiles,
         "C:\\OPNF\\", {}},
        {"open-files agent below its minimum", "[BuildNumber]\nOPNF=1,1000\n",
         [](EnvironmentCheck* t) { static_cast<T*>(t)->Opnf(819, "C:\\OPNF"); }, false, 0, 0, "", {notInstalled}},
        {"open-files agent missing", "[BuildNumber]\nOPNF=820,1000\n", [](EnvironmentCheck*) {}, false, 0, 0, "",
         {notInstalled}},
        {"universal agent patch without a setup code", "[Setup]\nUnivAg=1\n", [](EnvironmentCheck*) {}, true, 0, 0, "", {}},
        {"discovery patch without a setup code", "[Setup]\nDiscovery=1\n", [](EnvironmentCheck*) {}, true, 0, 0, "", {}},
        {"alert patch without a setup code", "[Setup]\nAlert=1\n", [](EnvironmentCheck*) {}, true, 0, 0, "", {}},
        {"no setup code at all", "[Setup]\nUnivAg=0\n", [](EnvironmentCheck*) {}, false, 0, 0, "", {kNoInformation}},
        {"base with the disaster-recovery option in range", "[BuildNumber]\nNVNT=1150,1300\nOPTDRO=700,800\n",
         [](EnvironmentCheck* t) {
             static_cast<T*>(t)->Product("LumoraAB", 1200), static_cast<T*>(t)->ServerHome("C:\\NV");
             // In range for OPTDRO, the option adds its bit to the mask, and the shared home
             // folder is found under that bit.
             static_cast<T*>(t)->Product("DisasterRecovery", 750);
         },
         true, kBitBase | kBitDisasterRecovery, kBitDisasterRecovery, "C:\\NV\\", {}},
        {"base with the disaster-recovery option too old", "[BuildNumber]\nNVNT=1150,1300\nOPTDRO=700,800\n",
         [](EnvironmentCheck* t) {
             static_cast<T*>(t)->Product("LumoraAB", 1200), static_cast<T*>(t)->ServerHome("C:\\NV");
             // Build 650 is below OPTDRO's low end. The base still passes and the mask keeps only
             // the base bit, but the not-installed text is listed.
             static_cast<T*>(t)->Product("DisasterRecovery", 650);
         },
         true, kBitBase, kBitBase, "C:\\NV\\", {notInstalled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wipes the sandboxed SOFTWARE and SYSTEM trees so no record from the previous case
        // remains; the setup file is rewritten next.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SYSTEM");
        ComponentState().Clear();
        Inf(c.inf);
        c.machine(this);
        CCheckEnvironmentStep step(Settings());
        EXPECT_EQ(step.IsEnvironmentOK(), c.ok);
        EXPECT_EQ(ComponentState().m_dwMask, c.mask);
        // A homeBit of 0 skips the folder check, as in the failed cases.
        if (c.homeBit) {
            EXPECT_EQ(ComponentState().HomeDirectory(c.homeBit), c.home);
        }
        if (c.conditions.size() == 1 && c.conditions[0] == "-") {
            EXPECT_FALSE(step.ConditionMessages().empty());
        } else {
            EXPECT_EQ(step.ConditionMessages(), c.conditions);
        }
        std::string text;
        // Conditions() must be each message prefixed by "- " and ended by CR LF, in order.
        for (const std::string& condition : step.ConditionMessages()) text += "- " + condition + "\r\n";
        EXPECT_EQ(step.Conditions(), text);
    }
}

TEST_F(EnvironmentCheck, TheSetupKindSetsTheComponentAndTheProductType) {
    Inf("[BuildNumber]\nDBAORACLESB=515,600\n");
    Product("ORACLE_Serverless", 520);
    DbAgent(kAgents, "dbasboora@x", "G:\\SB\\sb.dll");
    // One successful check fills the shared component with the names from the setup file and the
    // registry, the setup code, the range's low end as the minimum build, and the component bit.
    // It also sets product type 124 on the step's settings and marks a database agent.
    CCheckEnvironmentStep step(Settings());
    ASSERT_TRUE(step.IsEnvironmentOK());
    const CUpdateComponent& component = ComponentState().m_component;
    EXPECT_EQ(component.m_strSetupProductName, "NT Agent");
    EXPECT_EQ(component.m_strRegistryProductName, "ORACLE_Serverless");
    EXPECT_EQ(component.m_strSetupCode, "DBAORACLESB");
    EXPECT_EQ(component.m_nMinBuild, 515);
    EXPECT_EQ(component.m_dwComponentBit, static_cast<unsigned long>(kBitOracleServerless));
    EXPECT_EQ(step.Settings().ProductType(), 124);
    EXPECT_TRUE(ComponentState().m_bDatabaseAgent);
    EXPECT_TRUE(host_.LogHas("CCheckEnvironmentStep::IsEnvironmentOK () - This is ORACLE SERVERLESS agent setup"));
    EXPECT_TRUE(host_.LogHas("CCheckEnvironmentStep::IsProductBuildOK () - This is dbagent installation"));
    // The agent's folder is written to the log.
    EXPECT_TRUE(host_.LogHas("G:\\SB\\"));
}

// Damaged SQL agent keys: the agent is registered but none of its keys names its folder.
TEST_F(EnvironmentCheck, DamagedSqlKeysAreRecordedAndShownOnlyToAPerson) {
    const std::string message =
        "Setup found a problem with your existing SQL agent registry keys. Please run C:\\SQL\\DBACONFIG.EXE to fix "
        "this problem before running service pack 2 for Lumora EB Backup Agent for Microsoft SQL.";
    // The same damaged keys are run as batch and as interactive. The message goes to the error
    // file in both runs, and a box appears only in the interactive one.
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "interactive");
        boxes_.shown.clear();
        // Removes the error file left by the previous pass, so the count starts at zero.
        DeleteFileA((host_.Root() + "SpError.txt").c_str());
        Inf("[BuildNumber]\nDBASQL=400,500\n");
        Product("SQL_DBagent", 450);
        // Only the path value is set, and its folder is the one the message quotes for the config
        // tool.
        sandbox_.SetString(std::string(kProduct) + "\\DSAgent\\path", "DbaSqlPath", "C:\\SQL");
        CCheckEnvironmentStep step(Settings(batch));
        EXPECT_FALSE(step.IsEnvironmentOK());
        EXPECT_EQ(host_.ErrorCount(), 1);
        EXPECT_EQ(host_.Error(1), message);
        EXPECT_EQ(boxes_.shown, batch ? std::vector<std::string>{} : std::vector<std::string>{message});
        // The condition shown stays the generic not-installed text.
        EXPECT_EQ(step.ConditionMessages(), std::vector<std::string>{kNotInstalledNt});
    }
    // Not registered either: the search simply fails.
    RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
    DeleteFileA((host_.Root() + "SpError.txt").c_str());
    Inf("[BuildNumber]\nDBASQL=400,500\n");
    CCheckEnvironmentStep step(Settings(false));
    char folder[MAX_PATH] = {};
    // The product type is set directly so GetDBAHomeDir can be called without running the whole
    // check. With nothing registered it fails and records no error.
    step.Settings().ProductType(37);
    EXPECT_FALSE(step.GetDBAHomeDir(folder, sizeof folder));
    EXPECT_EQ(host_.ErrorCount(), 0);
}

TEST_F(EnvironmentCheck, OpenFilesAgentTracesWhatItReads) {
    // Only the build value is present. The key opens, but the service key is missing, so the check
    // fails and logs the failed open with its reason.
    Inf("[BuildNumber]\nOPNF=820,1000\n");
    sandbox_.SetDword("SOFTWARE\\Orvindel\\OV OPNF\\CurrentVersion", "BuildNumber", 900);
    CCheckEnvironmentStep step(Settings());
    EXPECT_FALSE(step.IsEnvironmentOK());
    EXPECT_TRUE(host_.LogHas("UISETUP - IsOpnfInstalled() - Successfully opened *SOFTWARE\\Orvindel\\OV OPNF\\CurrentVersion* registry key"));
    const std::vector<std::string> log = host_.Log();
    bool failedQuery = false;
    // The reason text varies, so only the start of the line is matched.
    for (const std::string& line : log)
        failedQuery |= line.rfind("UISETUP - IsOpnfInstalled() - Failed to open "
                                  "SYSTEM\\CurrentControlSet\\Services\\OpenFilesService registry key. REASON: ",
                                  0) == 0;
    EXPECT_TRUE(failedQuery);

    // With the configuration path and service key added and the state cleared, a new step passes
    // and logs the build it read.
    Opnf(900, "C:\\OPNF");
    ComponentState().Clear();
    CCheckEnvironmentStep again(Settings());
    EXPECT_TRUE(again.IsEnvironmentOK());
    EXPECT_TRUE(host_.LogHas("UISETUP - GetOpnfBuildNumber() - Successfully queried *BuildNumber* registry value. BuildNumber=900"));
}

// The step in the chain: skipped when the product qualifies; otherwise its page lists the conditions
// and Continue ends the run with 0, and an unattended run leaves each condition in the error summary.
class EnvironmentPage : public EnvironmentCheck {
protected:
    // Binds the host, starts a run and jumps to the environment step. A batch run is pumped until
    // it ends and its exit code is returned. An interactive run returns 0 at once and leaves its
    // page for the caller.
    int RunFrom1537(bool batch) {
        host::Bind();
        BeginRun(nullptr);
        GoToStep(Settings(batch), IDD_CHECK_ENVIRONMENT_STEP);
        return batch ? PumpUntilEnd(20000) : 0;
    }
    // Ends the run with 4242 when the update step would be created, so reaching that step shows up
    // as the exit code. It returns null for every id.
    static std::unique_ptr<CInstallStep> StopAtUpdateStep(const CSettings&, int id, int) {
        if (id == IDD_UPDATE_STEP) EndRun(4242);
        return nullptr;
    }
    HostWindow window_;
};

TEST_F(EnvironmentPage, AQualifyingProductNeverSeesThePage) {
    // A universal agent patch qualifies without a setup code, so the run goes on to the update
    // step and ends with the hook's 4242.
    Inf("[Setup]\nUnivAg=1\n");
    SetStepFactoryHook(StopAtUpdateStep);
    EXPECT_EQ(RunFrom1537(true), 4242);
    EXPECT_TRUE(host_.LogHas("CCheckEnvironmentStep::QueryDisplayStep()"));
    EXPECT_EQ(host_.ErrorCount(), 0);
}

TEST_F(EnvironmentPage, ABatchRunEndsWithZeroAndRecordsEachCondition) {
    Inf("[BuildNumber]\nNTAGENT=2180,2300\n");
    Product("ClientAgentNT", 2200);   // in range, but without its folder
    SetStepFactoryHook(StopAtUpdateStep);
    // The condition ends the run with 0 before the update step, and its one message goes to the
    // error summary.
    EXPECT_EQ(RunFrom1537(true), 0);
    EXPECT_EQ(host_.ErrorCount(), 1);
    EXPECT_EQ(host_.Error(1), kNoInformation);
}

TEST_F(EnvironmentPage, ThePageShowsTheConditionsAndContinueEndsTheRun) {
    Inf("[BuildNumber]\nNTAGENT=2180,2300\n");
    Product("ClientAgentNT", 2400);
    AgentHome("C:\\AG");
    SetStepFactoryHook(StopAtUpdateStep);
    RunFrom1537(false);
    // A short pump lets the page appear while the run is still going.
    PumpUntilEnd(500);
    CInstallStep* step = CurrentStep();
    ASSERT_NE(step, nullptr);
    HWND page = step->GetSafeHwnd();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(IsWindowVisible(page));
    char caption[64] = {};
    GetWindowTextA(page, caption, sizeof caption);
    EXPECT_STREQ(caption, "Update Conditions");
    char text[1024] = {};
    GetDlgItemTextA(page, IDC_CONDITIONS, text, sizeof text);
    // Build 2400 is above the range, so the only condition is the service-pack text.
    EXPECT_EQ(std::string(text), std::string("- ") + kWrongServicePack + "\r\n");
    // Nothing is recorded for a person who reads the page.
    EXPECT_EQ(host_.ErrorCount(), 0);
    // Posting IDOK to the page ends the run with 0.
    PostMessageA(page, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(PumpUntilEnd(20000), 0);
}

}  // namespace
