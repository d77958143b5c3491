// The backup server's own set-up through the product registry: Write, Delete and the single steps,
// read back from a sandboxed registry; the SNMP clean-up with a real service named "SNMP".
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <ctime>
#include <vector>
#include <string>

#include "tackle/computer.h"
#include "tackle/pell_registry.h"
#include "tackle/service.h"
#include "tackle/settings.h"
#include "tackle/setup_info.h"
#include "tackle/suite_config.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

// The product key under the default company root, which holds Products, Base and the other keys
// the server writes.
const std::string kProduct = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
// Under Base the server keeps User, Path, Components, Database and SNMP, all checked after Write.
const std::string kBase = kProduct + "\\Base";
// The machine-wide environment, where the set-up writes LNNAME, RNNAME and OVTPATH.
const std::string kEnvironment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Its value names are agent numbers and its values are the registry paths of SNMP extension
// agents; the set-up adds its own Base\SNMP path here.
const std::string kSnmpAgents = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
const std::string kClasses = "SOFTWARE\\Classes\\";
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// Written in the sub type 2 run of the first test and left out for sub type 1 in the second.
const std::string kLineEntry = "SOFTWARE\\Orvindel\\OV-InstalledITProducts\\Lumora Norvale Backup";

// The host's record of a server setup run (what only the host gives: product, type, log, copy-only).
tagSETUP_INFO ServerRun(const std::string& logFile = "", int copyOnly = 0, const std::string& sourcePath = "") {
    // Product type 133 is the backup server in these tests; a type of 36 instead makes Write leave
    // the server's keys out (second test).
    tagSETUP_INFO info;
    info.SetText(tagSETUP_INFO::kProductName, "Lumora Norvale Backup");
    info.SetText(tagSETUP_INFO::kLogFile, logFile);
    info.SetText(tagSETUP_INFO::kSourcePath, sourcePath);
    info.SetInt(tagSETUP_INFO::kProductTypeOffset, 133);
    info.SetInt(tagSETUP_INFO::kCopyOnlyModeOffset, copyOnly);
    return info;
}

// The run's choices: who, where, the edition, and manager and server (the server brings the admin).
void Choose(CSettings& settings) {
    settings.ProductSubType(2);
    settings.RegisteredUser("Ada Operator");
    settings.RegisteredCompany("Backup Works");
    // Given without a trailing backslash; HOME gets one and DATABASE, LOG and TEMP are joined onto
    // it with no doubled separator.
    settings.NorvalePath("C:\\Lumora");   // stored with its backslash
    // Written back exactly as given, backslash included, and the alert LOG, CONTROL and EVENTLOG
    // paths are joined onto it.
    settings.AlertPath("C:\\Alert\\");
    settings.InstallManager(1);
    settings.InstallServer(1);
}

// uninstall goes to the CSettings constructor; logFile and copyOnly reach it only through the
// setup info.
CSettings ServerSettings(int uninstall = 0, const std::string& logFile = "", int copyOnly = 0) {
    const tagSETUP_INFO info = ServerRun(logFile, copyOnly);
    CSettings settings(&info, uninstall);
    Choose(settings);
    return settings;
}

// The user's registry too is a scratch key while a test runs (Delete removes the suite's user keys).
class UserSandbox {
public:
    // Creates a scratch key under the real user hive, named by process id so parallel test
    // processes stay apart, and redirects HKEY_CURRENT_USER onto it so every user-hive write of
    // the code under test lands there.
    UserSandbox() {
        path_ = "Software\\ServicePackTestSandbox\\user-" + std::to_string(GetCurrentProcessId());
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        RegOverridePredefKey(HKEY_CURRENT_USER, key_);
    }
    ~UserSandbox() {
        // The redirection is undone first, so HKEY_CURRENT_USER means the real hive again and
        // SHDeleteKeyA removes the scratch key by its path; the handle is closed before the key is
        // deleted.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(key_);
        SHDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }

private:
    std::string path_;
    HKEY key_ = nullptr;
};

std::string ComputerName() {
    char name[256];
    unsigned long size = sizeof name;
    // An empty string when the call fails, so a test comparing against RNNAME or Location then
    // compares against "".
    return CComputer::GetComputerNameA(name, &size) ? name : "";
}

class PellRegistrySetupTest : public ::testing::Test {
protected:
    PellRegistrySetupTest() : computer(ComputerName()) {}   // before the sandbox hides the machine's name
    // Declared before registry: members initialize in declaration order, so the name is read while
    // the real registry is visible; declaring it below registry would read the sandbox instead.
    std::string computer;
    RegistrySandbox registry;
    // Constructed after registry and destroyed before it, since members are destroyed in reverse
    // order.
    UserSandbox user;
};

}  // namespace

TEST_F(PellRegistrySetupTest, WriteSetsUpTheBackupServer) {
    registry.SetString(kSnmpAgents, "1", "SOFTWARE\\Other\\SNMP");
    // The component code comes from the product-map library (a stand-in here) when the settings are
    // completed from the machine, with the sub type of the setup's SETUP.INF.
    TempDir dir;
    // ProdSubType=2 is the sub type Initialize reads and passes on to the product-map library.
    dir.Write("SETUP.INF", "[Setup]\nProdSubType=2\n");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    // Points the loader's search at settings_libs only while Initialize runs;
    // SetDllDirectoryA(nullptr) then restores the default search order.
    SetDllDirectoryA((BinDir() + "settings_libs").c_str());
    const tagSETUP_INFO info = ServerRun("", 0, dir.Path());
    CSettings settings(&info, 0);
    settings.Initialize();
    SetDllDirectoryA(nullptr);
    SetCurrentDirectoryA(saved);   // reading SETUP.INF moves into its folder
    // ASSERT ends the test if Initialize did not get a component code back for product 133 and sub
    // type 2.
    ASSERT_STREQ(settings.ComponentCode(), "{PROD-133-SUB-2}");
    // Applied after Initialize so that the chosen values are the ones in force when the object
    // writes.
    Choose(settings);
    settings.SystemAccountServer("");   // no system account to create
    settings.SystemAccountDomain("");
    settings.SystemAccountName("");
    CPellRegistry pell(settings, 1);
    EXPECT_EQ(pell.State(), CPellRegistry::kStateSettings);

    EXPECT_EQ(registry.GetString(kBase + "\\User", "Name"), "Ada Operator");
    EXPECT_EQ(registry.GetString(kBase + "\\User", "Org"), "Backup Works");
    EXPECT_EQ(registry.GetString(kBase + "\\Path", "HOME"), "C:\\Lumora\\");
    EXPECT_EQ(registry.GetString(kBase + "\\Path", "DATABASE"), "C:\\Lumora\\DATABASE");
    EXPECT_EQ(registry.GetString(kBase + "\\Path", "LOG"), "C:\\Lumora\\LOG");
    EXPECT_EQ(registry.GetString(kBase + "\\Path", "TEMP"), "C:\\Lumora\\TEMP");
    // ADMIN is 1 although Choose never selects it; the server brings it.
    for (const char* component : {"MANAGER", "SERVER", "ADMIN"})
        EXPECT_EQ(registry.GetDword(kBase + "\\Components", component), 1u) << component;
    EXPECT_EQ(registry.GetDword(kBase + "\\Database", "DatabaseType"), 2u);
    EXPECT_EQ(registry.GetString(kEnvironment, "LNNAME"), "NORVALE");
    // The machine's real name, read by the fixture before the sandbox existed.
    EXPECT_EQ(registry.GetString(kEnvironment, "RNNAME"), computer);
    // OVTPATH is the same folder as the DATABASE path above.
    EXPECT_EQ(registry.GetString(kEnvironment, "OVTPATH"), "C:\\Lumora\\DATABASE");
    EXPECT_EQ(registry.GetString(kLineEntry, "DisplayName"), "Lumora Norvale Backup");
    EXPECT_EQ(registry.GetString(kLineEntry, "ProductCode"), "{PROD-133-SUB-2}");

    // One CLSID ties the approval entry, the CLSID key, the four handler keys and the script-file
    // icon handler together.
    const std::string clsid = suite_config::kShellExtensionClsid;
    EXPECT_EQ(registry.GetString(kApproved, clsid), "Orvindel Lumora Shell Extension");
    EXPECT_EQ(registry.GetString(kClasses + "CLSID\\" + clsid, ""), "Orvindel Lumora Shell Extension");
    EXPECT_EQ(registry.GetString(kClasses + "CLSID\\" + clsid + "\\InprocServer32", ""),
              std::string("C:\\Lumora\\") + suite_config::kShellExtensionLibrary);
    EXPECT_EQ(registry.GetString(kClasses + "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // Each of the four handler keys has the CLSID as its default value.
    for (const char* handler : {"*\\shellex\\ContextMenuHandlers\\", "Directory\\shellex\\ContextMenuHandlers\\",
                                "Drive\\shellex\\ContextMenuHandlers\\", "Drive\\shellex\\PropertySheetHandlers\\"})
        EXPECT_EQ(registry.GetString(kClasses + handler + clsid, ""), clsid) << handler;
    EXPECT_EQ(registry.GetString(kClasses + ".nvx", ""), "NorvaleScriptFile");
    EXPECT_EQ(registry.GetString(kClasses + "NorvaleScriptFile\\shellex\\IconHandler", ""), clsid);
    EXPECT_TRUE(registry.KeyExists(kClasses + "NorvaleScriptFile\\DefaultIcon"));
    EXPECT_TRUE(registry.KeyExists(kClasses + "NorvaleScriptFile\\shellex\\PropertySheetHandlers\\" + clsid));
    EXPECT_TRUE(registry.KeyExists(kClasses + "NorvaleScriptFile\\shellex\\ContextMenuHandlers\\" + clsid));

    // The agent's key sits under Base and its number is "2", one after the agent found at "1".
    EXPECT_EQ(registry.GetString(kBase + "\\SNMP", "Pathname"), "C:\\Lumora\\tasnmp");
    EXPECT_EQ(registry.GetString(kSnmpAgents, "2"), kBase + "\\SNMP");
    EXPECT_EQ(pell.Write(), 1);   // again: the agent is not registered twice
    // No "3" after the second Write shows the existing entry was recognised.
    EXPECT_FALSE(registry.ValueExists(kSnmpAgents, "3"));
}

TEST_F(PellRegistrySetupTest, WhatTheSettingsLeaveOut) {
    {
        RegistrySandbox machine;
        // Copy-only mode: the User and Path keys are left out, while Components is still written.
        CSettings settings = ServerSettings(0, "", 1);   // copy-only
        settings.InstallServer(0);
        settings.ProductSubType(1);
        CPellRegistry pell(settings, 0);
        EXPECT_EQ(pell.Write(), 1);
        EXPECT_FALSE(machine.KeyExists(kBase + "\\User"));
        EXPECT_FALSE(machine.KeyExists(kBase + "\\Path"));
        EXPECT_EQ(machine.GetDword(kBase + "\\Components", "SERVER"), 0u);
        // SERVER exists with 0, so the flag is written as 0 and not merely absent.
        EXPECT_TRUE(machine.ValueExists(kBase + "\\Components", "SERVER"));
        EXPECT_EQ(machine.GetDword(kBase + "\\Components", "MANAGER"), 1u);
        // Without the server there is no Database or SNMP key.
        EXPECT_FALSE(machine.KeyExists(kBase + "\\Database"));
        EXPECT_FALSE(machine.KeyExists(kBase + "\\SNMP"));
        EXPECT_FALSE(machine.KeyExists(kLineEntry));   // sub type 1
        EXPECT_FALSE(machine.KeyExists(kClasses + ".nvx"));
    }
    {
        RegistrySandbox machine;
        CSettings settings = ServerSettings();
        settings.ProductType(36);   // a client agent: nothing of the server is written
        CPellRegistry pell(settings, 0);
        EXPECT_EQ(pell.Write(), 1);
        // Not even the company key is created for a client agent.
        EXPECT_FALSE(machine.KeyExists("SOFTWARE\\Orvindel"));
    }
    {
        RegistrySandbox machine;
        // First argument 0 and a null machine: the object neither reads at construction nor has
        // settings, so every writer and Delete return 0 and leave the registry untouched.
        CPellRegistry reader(0, nullptr);   // without settings: may not write
        EXPECT_EQ(reader.Write(), 0);
        EXPECT_EQ(reader.SetNorvaleHomeDir(), 0);
        EXPECT_EQ(reader.SetNorvaleEnvironmentVariables(), 0);
        EXPECT_EQ(reader.Delete(), 0);
        EXPECT_FALSE(machine.KeyExists("SOFTWARE\\Orvindel"));
        EXPECT_FALSE(machine.ValueExists(kEnvironment, "LNNAME"));
    }
}

TEST_F(PellRegistrySetupTest, ServiceAccountThroughTheBrandingLibrary) {
    // Each case is checked against the text record the branding library writes and against the
    // setup log.
    TempDir dir;
    struct Case {
        const char* name;
        bool brander;
        const char* record;    // what the library was given, or null
        const char* logLine;   // expected in the setup log, or null
    } cases[] = {
        {"svc", true, "SRV01|SRV01|CORP|svc|pw|SRV01", nullptr},
        {"OTHER\\svc2", true, "SRV01|SRV01|OTHER|svc2|pw|SRV01", nullptr},
        {"fail", true, "SRV01|SRV01|CORP|fail|pw|SRV01", "\tFailed to add a user account"},
        {"svc", false, nullptr, "\tFailed to load BRANDER.DLL to create system user account."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistrySandbox machine;
        const std::string logFile = dir.Path() + "setup.log";
        // The log is deleted before each case so the checks see only this case's lines.
        DeleteFileA(logFile.c_str());
        CSettings settings = ServerSettings(0, logFile);
        settings.SystemAccountServer("SRV01");
        settings.SystemAccountDomain("CORP");
        settings.SystemAccountName(c.name);
        settings.SystemAccountPassword("pw");
        std::string record = dir.Path() + "record.txt";
        DeleteFileA(record.c_str());
        // Tells the test library where to write its record; it is cleared again below so later
        // cases and tests do not inherit it.
        SetEnvironmentVariableA("BRANDER_TEST_RECORD", record.c_str());
        char saved[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, saved);
        // Only the brander cases change directory; the saved directory is restored once
        // construction and SetNorvaleUser are done.
        if (c.brander) SetCurrentDirectoryA((BinDir() + "brander").c_str());
        CPellRegistry pell(settings, 0);
        EXPECT_EQ(pell.SetNorvaleUser(), 1);   // the user's name is written either way
        SetCurrentDirectoryA(saved);
        SetEnvironmentVariableA("BRANDER_TEST_RECORD", nullptr);
        // Without the library nothing writes the record, so the expected content is empty.
        EXPECT_EQ(dir.Read("record.txt"), c.record ? c.record : "");
        std::string log = dir.Read("setup.log");
        if (c.logLine) {
            // Log lines begin with a tab and end in CRLF; "\r\n" is part of the search, so the
            // whole line must match to its end.
            EXPECT_NE(log.find(std::string(c.logLine) + "\r\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
        }
        // Constructing without the library says so in the log.
        EXPECT_EQ(log.find("\tLoad BRANDER.DLL fail") != std::string::npos, !c.brander) << log;
        // With the branding library the user's name goes under the branded base key.
        std::string base = c.brander ? "SOFTWARE\\Testbrand\\Branded Backup\\Core" : kBase;
        EXPECT_EQ(machine.GetString(base + "\\User", "Name"), "Ada Operator");
    }
}

TEST_F(PellRegistrySetupTest, DeleteRemovesTheServerAndLeavesOtherProducts) {
    CSettings settings = ServerSettings();
    registry.CreateKey(kSnmpAgents);
    // A temporary object with 1 as second argument performs the set-up and is destroyed at the end
    // of the statement.
    CPellRegistry(settings, 1);
    tagProductStruct agent;
    agent.SetProductCode(36);
    // A client agent (code 36) is registered so Products still holds a product after the server is
    // removed.
    ASSERT_TRUE(CPellRegistry::RegisterProduct("ClientAgentNT", &agent));
    registry.SetString(kProduct + "\\OVOldProducts", "x", "1");
    registry.SetString(kEnvironment, "OVTPATH", "C:\\Lumora\\DATABASE");
    HKEY userKey = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, (kProduct + "\\Manager").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &userKey, nullptr);
    RegCloseKey(userKey);

    ASSERT_EQ(registry.GetString(kSnmpAgents, "1"), kBase + "\\SNMP");
    // A run that installs the server selects manager, server and admin too: its Delete removes nothing
    // that still holds anything.
    ASSERT_EQ(settings.UninstallNorvale(), 1);
    // settings was made with uninstall 0, and this Delete removes nothing that still holds
    // anything.
    EXPECT_EQ(CPellRegistry(settings, 0).Delete(), 1);
    EXPECT_TRUE(registry.KeyExists(kBase));
    EXPECT_TRUE(registry.KeyExists(kLineEntry));
    EXPECT_TRUE(registry.ValueExists(kEnvironment, "LNNAME"));
    EXPECT_EQ(registry.GetString(kSnmpAgents, "1"), kBase + "\\SNMP");

    // A real uninstall: 1 to the constructor and UninstallNorvale set.
    CSettings uninstall = ServerSettings(1);
    uninstall.UninstallNorvale(1);
    CPellRegistry remover(uninstall, 0);
    EXPECT_EQ(remover.Delete(), 1);
    EXPECT_FALSE(registry.KeyExists(kBase));
    EXPECT_FALSE(registry.KeyExists(kProduct + "\\OVOldProducts"));
    EXPECT_FALSE(registry.KeyExists(kLineEntry));
    EXPECT_FALSE(registry.ValueExists(kEnvironment, "LNNAME"));
    EXPECT_FALSE(registry.ValueExists(kEnvironment, "OVTPATH"));
    // RNNAME stays while LNNAME and OVTPATH go.
    EXPECT_TRUE(registry.ValueExists(kEnvironment, "RNNAME"));
    EXPECT_FALSE(registry.ValueExists(kApproved, suite_config::kShellExtensionClsid));
    EXPECT_FALSE(registry.KeyExists(kClasses + "CLSID\\" + suite_config::kShellExtensionClsid));
    EXPECT_FALSE(registry.KeyExists(kClasses + ".nvx"));
    // Drive\shellex goes whole, not just the CLSID under it.
    EXPECT_FALSE(registry.KeyExists(kClasses + "Drive\\shellex"));
    EXPECT_FALSE(registry.ValueExists(kSnmpAgents, "1"));
    // The client agent is still registered: its keys stay.
    EXPECT_TRUE(registry.ValueExists(kProduct + "\\Products", "ClientAgentNT"));
    HKEY probe = nullptr;
    // The user-hive product key is gone although the client agent keeps the machine's Products
    // key.
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, kProduct.c_str(), 0, KEY_READ, &probe), ERROR_SUCCESS);

    // With the agent unregistered nothing holds the product key any more.
    CPellRegistry::UnregisterProduct("ClientAgentNT");
    CSettings alertOnly = ServerSettings(1);   // removing something else: only what is empty goes
    alertOnly.UninstallNorvale(0);
    alertOnly.UninstallAlert(1);
    ASSERT_EQ(alertOnly.UninstallNorvale(), 0);
    // The result is not checked; the test checks only which keys are left.
    CPellRegistry(alertOnly, 0).Delete();
    EXPECT_FALSE(registry.KeyExists(kProduct));
    EXPECT_FALSE(registry.KeyExists("SOFTWARE\\Orvindel"));
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Orvindel", 0, KEY_READ, &probe), ERROR_SUCCESS);
}

TEST_F(PellRegistrySetupTest, UninstallEntryAndAlertValues) {
    CSettings settings = ServerSettings();
    CPellRegistry pell(settings, 0);
    // Creates the NorvaleNT entry; its UninstallString quotes the uninstall program and the setup
    // UI library, each under the home folder with its trailing backslash.
    EXPECT_EQ(pell.CreateNorvaleUninstallKey(), 1);
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NorvaleNT";
    EXPECT_EQ(registry.GetString(uninstall, "DisplayName"), "Lumora Norvale Backup");
    EXPECT_EQ(registry.GetString(uninstall, "UninstallString"),
              std::string("\"C:\\Lumora\\") + suite_config::kUninstallProgram + "\" -U -d \"C:\\Lumora\\" +
                  suite_config::kSetupUiLibrary + "\"");

    const std::string alert = "SOFTWARE\\Orvindel\\ALERT\\CurrentVersion";
    // Bitwise & does not short-circuit, so all four setters run, and the result is 1 only when
    // every one returned 1.
    EXPECT_EQ(pell.SetAlertHomeDir() & pell.SetAlertLogDir() & pell.SetAlertControlDir() & pell.SetAlertEventLogDir(),
              1);
    EXPECT_EQ(registry.GetString(alert + "\\Path", "HOME"), "C:\\Alert\\");
    EXPECT_EQ(registry.GetString(alert + "\\Path", "LOG"), "C:\\Alert\\LOG");
    EXPECT_EQ(registry.GetString(alert + "\\Path", "CONTROL"), "C:\\Alert\\CONTROL");
    EXPECT_EQ(registry.GetString(alert + "\\Path", "EVENTLOG"), "C:\\Alert\\EVENTLOG");
    EXPECT_EQ(pell.SetAlertCompany() & pell.SetAlertRegisteredOwner() & pell.SetAlertLocation(), 1);
    EXPECT_EQ(registry.GetString(alert, "Company"), "Backup Works");
    EXPECT_EQ(registry.GetString(alert, "RegisteredOwner"), "Ada Operator");
    // Location is the machine name read by the fixture.
    EXPECT_EQ(registry.GetString(alert, "Location"), computer);
    // The date is compared with time(): it must lie from this second up to five seconds later.
    DWORD before = static_cast<DWORD>(time(nullptr));
    EXPECT_EQ(pell.SetAlertInstallDate(), 1);
    EXPECT_GE(registry.GetDword(alert, "InstallDate"), before);
    EXPECT_LE(registry.GetDword(alert, "InstallDate"), before + 5);
    EXPECT_EQ(pell.SetAlertCurrentBuildNumber(), 1);   // no alert program there: build 0
    EXPECT_EQ(registry.GetString(alert, "CurrentBuildNumber"), "0");
    EXPECT_EQ(pell.SetAlertEventLog(), 1);
    const std::string source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Alert Notification Server";
    // The message file is the alert program under the alert home folder.
    EXPECT_EQ(registry.GetString(source, "EventMessageFile"), std::string("C:\\Alert\\") + suite_config::kAlertProgram);
    EXPECT_EQ(registry.GetDword(source, "TypesSupported"), 7u);
    unsigned short build = 0;
    // The "0" written just above reads back as the number 0, and the call still succeeds.
    EXPECT_TRUE(CPellRegistry::GetAlertBuildNumber(&build));
    EXPECT_EQ(build, 0);
}

// The SNMP service holds its extension agents loaded: it is stopped while they are removed and started
// again when it was running. Uses a real service under the name "SNMP".
TEST(PellRegistrySnmp, CleanUpStopsAndRestartsTheSnmpService) {
    TempDir dir;
    std::string record = dir.Path() + "snmp.txt";
    std::string path = "\"" + BinDir() + "test_service.exe\" --start-steps 1 --stop-steps 1 --step-ms 50 --record \"" +
                       record + "\"";
    // The result is ignored: there may be no such service to remove.
    CService::RemoveService("SNMP");
    ASSERT_EQ(CService::InstallService("SNMP", nullptr, path.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                       nullptr, nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(CService::StartServiceA("SNMP", 1), 1);
    {
        RegistrySandbox registry;
        registry.SetString(kSnmpAgents, "1", "SOFTWARE\\Other\\SNMP");
        // Three of the server's agents, including two-digit numbers, next to a foreign agent at
        // "1".
        for (const char* name : {"2", "10", "11"}) registry.SetString(kSnmpAgents, name, kBase + "\\SNMP");
        CPellRegistry pell;
        // Only values naming the server's Base\SNMP key are removed; "1" stays.
        EXPECT_EQ(pell.DeleteNorvaleSNMPKey(), 1);
        EXPECT_TRUE(registry.ValueExists(kSnmpAgents, "1"));
        for (const char* name : {"2", "10", "11"}) EXPECT_FALSE(registry.ValueExists(kSnmpAgents, name)) << name;
        EXPECT_EQ(CService::IsStarted("SNMP"), 1);
        // The service was stopped for the removal and started again because it had been running.
        EXPECT_EQ(dir.Read("snmp.txt"), "started SNMP\r\nstopped SNMP\r\nstarted SNMP\r\n");

        // Nothing to remove: the service is left alone.
        EXPECT_EQ(pell.DeleteNorvaleSNMPKey(), 1);
        // The record did not grow: no stop or start happened.
        EXPECT_EQ(dir.Read("snmp.txt"), "started SNMP\r\nstopped SNMP\r\nstarted SNMP\r\n");
    }
    // Stopped, so the second block shows a service that was not running stays stopped.
    ASSERT_EQ(CService::StopService("SNMP", 1, 0), 1);
    {
        RegistrySandbox registry;
        registry.SetString(kSnmpAgents, "4", kBase + "\\SNMP");
        CPellRegistry pell;
        EXPECT_EQ(pell.DeleteNorvaleSNMPKey(), 1);
        EXPECT_FALSE(registry.ValueExists(kSnmpAgents, "4"));
        EXPECT_EQ(CService::IsStarted("SNMP"), 0);   // it wasn't running: not started here
    }
    EXPECT_EQ(CService::RemoveService("SNMP"), 1);
}

TEST_F(PellRegistrySetupTest, SubTypeTwoNamesTheServerLumoraEB) {
    tagProductStruct record;
    // A record under the sub type 2 name with build 2400; no LumoraAB record exists.
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(9, 0, 2400));
    registry.SetBinary(kProduct + "\\Products", "LumoraEB",
                       std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize));
    CSettings settings = ServerSettings();
    settings.ProductSubType(2);
    // The product name is set when the object is constructed, from the settings' sub type: 2 gives
    // LumoraEB, and the home share name follows it with a "$".
    CPellRegistry edition(settings, 0);
    EXPECT_STREQ(CPellRegistry::GetLumoraProdName(), "LumoraEB");
    EXPECT_EQ(CComputer::NorvaleHomeShareName(), "LumoraEB$");
    EXPECT_EQ(edition.GetNorvaleBuildNumber(), 2400);
    settings.ProductSubType(1);
    CPellRegistry other(settings, 0);
    EXPECT_STREQ(CPellRegistry::GetLumoraProdName(), "LumoraAB");
    // 0 because the sub type 1 name, LumoraAB, has no record here.
    EXPECT_EQ(other.GetNorvaleBuildNumber(), 0);
}
