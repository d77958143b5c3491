// The product registry over registry contents built in a sandbox: every generation of keys, the
// caching rules, and the writers checked by reading the registry back.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "tackle/computer.h"
#include "tackle/pell_registry.h"
#include "tackle/setup_inf.h"
#include "tackle/platform.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

const std::string kProduct = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
const std::string kProducts = kProduct + "\\Products";
const std::string kBase = kProduct + "\\Base";
// The four keys from here to kDSAgentProducts are further generations of Products keys; each is
// searched (first test).
const std::string kLineProducts = "SOFTWARE\\Orvindel\\NorvaleIT\\Products";
const std::string kOldProducts = "SOFTWARE\\Pellamar\\Products";
const std::string kCodeProducts = "SOFTWARE\\Orvindel\\Quillon\\Products";
const std::string kDSAgentProducts = "SOFTWARE\\Pellamar\\DSAgent\\CurrentVersion\\Products";
// Shared-library reference counts: value names are library paths and the data is a DWORD count.
const std::string kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const std::string kSnmpAgents = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";

std::vector<uint8_t> Record(uint32_t code, uint8_t major, uint8_t minor, uint16_t build, uint8_t subType = 0,
                            uint32_t userLevel = 0) {
    tagProductStruct record;
    record.SetProductCode(code);
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(major, minor, build));
    record.SetProductSubType(subType);
    record.SetUserLevel(userLevel);
    for (size_t i = 33; i < tagProductStruct::kSize; ++i) record.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    // Runs after every byte is set so the check value matches the final contents.
    record.UpdateCheckValue();
    return std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize);
}

class PellRegistryTest : public ::testing::Test {
protected:
    RegistrySandbox registry;
};

}  // namespace

TEST_F(PellRegistryTest, ProductFoundInEveryGenerationOfProductsKeys) {
    for (const std::string& key : {kProducts, kLineProducts, kOldProducts, kCodeProducts, kDSAgentProducts}) {
        SCOPED_TRACE(key);
        // A nested sandbox per generation, so each run sees only the one key it writes.
        RegistrySandbox machine;
        machine.SetBinary(key, "SQL_DBagent", Record(24, 9, 0, 2120, 3));
        CPellRegistry pell;
        EXPECT_TRUE(pell.IsProductInstalled("SQL_DBagent"));
        // Both major and minor must match: 9.0 is accepted and 9.1 is not.
        EXPECT_TRUE(pell.IsProductInstalled("SQL_DBagent", 9, 0));
        EXPECT_FALSE(pell.IsProductInstalled("SQL_DBagent", 9, 1));
        EXPECT_EQ(pell.GetBuildNumber("SQL_DBagent"), 2120);
        // The version packs the major into the high byte and the minor into the low byte: 9.0
        // gives 0x900.
        EXPECT_EQ(pell.GetVersionNumber("SQL_DBagent"), 0x900);
        EXPECT_EQ(pell.GetSubType("SQL_DBagent"), 3);
        EXPECT_EQ(pell.GetProductCode("SQL_DBagent"), 24u);
        EXPECT_FALSE(pell.IsProductInstalled("ClientAgentNT"));
    }
}

// Three generations hold 6.0, 8.0 and 9.0; getting the current key's record shows kProducts is
// searched first.
TEST_F(PellRegistryTest, NewestGenerationWinsAndRecordIsCopiedWhole) {
    registry.SetBinary(kOldProducts, "ClientAgentNT", Record(36, 6, 0, 800));
    registry.SetBinary(kLineProducts, "ClientAgentNT", Record(36, 8, 0, 1500));
    std::vector<uint8_t> current = Record(36, 9, 0, 2120, 1, 7);
    registry.SetBinary(kProducts, "ClientAgentNT", current);
    CPellRegistry pell;
    tagProductStruct record;
    ASSERT_TRUE(pell.GetProductInfo("ClientAgentNT", &record));
    // All 49 bytes match, including the patterned tail, so the record is copied whole.
    EXPECT_EQ(std::vector<uint8_t>(record.bytes, record.bytes + 49), current);
}

TEST_F(PellRegistryTest, ShortValueIsNotARecord) {
    registry.SetBinary(kProducts, "Broken", std::vector<uint8_t>(20, 1));
    registry.SetBinary(kOldProducts, "Broken", Record(36, 6, 0, 800));
    CPellRegistry pell;
    // Build 800 comes from the older generation behind the 20-byte value.
    EXPECT_EQ(pell.GetBuildNumber("Broken"), 800);   // the short value is skipped, the chain goes on
}

// The getters return the last record found: before any success Missing gives 0, 0, 255 and 0, and
// after LumoraAB is read it gives LumoraAB's values.
TEST_F(PellRegistryTest, FailedLookupsReturnThePreviousValue) {
    registry.SetBinary(kProducts, "LumoraAB", Record(133, 9, 0, 2120, 2));
    CPellRegistry pell;
    EXPECT_EQ(pell.GetBuildNumber("Missing"), 0);
    EXPECT_EQ(pell.GetVersionNumber("Missing"), 0);
    EXPECT_EQ(pell.GetSubType("Missing"), 255);
    EXPECT_EQ(pell.GetProductCode("Missing"), 0u);
    EXPECT_EQ(pell.GetBuildNumber("LumoraAB"), 2120);
    EXPECT_EQ(pell.GetVersionNumber("LumoraAB"), 0x900);
    EXPECT_EQ(pell.GetSubType("LumoraAB"), 2);
    EXPECT_EQ(pell.GetProductCode("LumoraAB"), 133u);
    EXPECT_EQ(pell.GetBuildNumber("Missing"), 2120);
    EXPECT_EQ(pell.GetVersionNumber("Missing"), 0x900);
    EXPECT_EQ(pell.GetSubType("Missing"), 2);
    EXPECT_EQ(pell.GetProductCode("Missing"), 133u);
}

// The server record is searched under a name per generation; a name in a generation that does not
// use it is not found.
TEST_F(PellRegistryTest, BackupServerRecordThroughEveryGeneration) {
    struct Case {
        std::string key;
        const char* name;
        bool found;
    } cases[] = {
        {kProducts, "LumoraAB", true},          {kLineProducts, "Norvale", true},
        {kOldProducts, "Norvale", true},        {kOldProducts, "Veridane125Backup", true},
        {kCodeProducts, "LumoraEB", true},      {kProducts, "LumoraEB", false},   // not this object's name
        {kLineProducts, "LumoraAB", false},     {kDSAgentProducts, "Norvale", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.name);
        RegistrySandbox machine;
        machine.SetBinary(c.key, c.name, Record(133, 9, 0, 2120, 2, 5));
        CPellRegistry pell;
        EXPECT_EQ(pell.IsNorvaleInstalled(), c.found ? 1 : 0);
        EXPECT_EQ(pell.GetNorvaleBuildNumber(), c.found ? 2120 : 0);
        EXPECT_EQ(pell.GetNorvaleVersionNumber(), c.found ? 0x900 : 0);
        // Every getter of the server gives 0 when nothing is found.
        EXPECT_EQ(pell.GetNorvaleSubType(), c.found ? 2 : 0);
        EXPECT_EQ(pell.GetNorvaleProductCode(), c.found ? 133u : 0u);
        EXPECT_EQ(pell.GetNorvaleUserLevel(), c.found ? 5u : 0u);
        EXPECT_EQ(pell.GetNorvaleProductInfo().BuildNumber(), c.found ? 2120 : 0);
    }
}

TEST_F(PellRegistryTest, RegisterAndUnregisterProducts) {
    std::vector<uint8_t> record = Record(24, 9, 0, 2200);
    tagProductStruct product;
    // Record returns exactly kSize bytes, so the copy fills the record's bytes.
    std::copy(record.begin(), record.end(), product.bytes);
    ASSERT_TRUE(CPellRegistry::RegisterProduct("SQL_DBagent", &product));
    ASSERT_TRUE(CPellRegistry::RegisterProduct("ClientAgentNT", &product));
    EXPECT_EQ(registry.GetBinary(kProducts, "SQL_DBagent"), record);

    CPellRegistry::UnregisterProduct("SQL_DBagent");
    EXPECT_FALSE(registry.ValueExists(kProducts, "SQL_DBagent"));
    EXPECT_TRUE(registry.KeyExists(kProducts));   // another value is left
    CPellRegistry::UnregisterProduct("ClientAgentNT");
    EXPECT_FALSE(registry.KeyExists(kProducts));   // the last one takes the key with it

    registry.SetBinary(kOldProducts, "Norvale", record);
    // The old Products key also goes with its last value.
    CPellRegistry::UnregisterPellamarProduct("Norvale");
    EXPECT_FALSE(registry.KeyExists(kOldProducts));
}

// Where the old record is saved depends on its version: below 6.6 under OldProducts, from 6.6 up
// to below the target under OVOldProducts; for the same or a newer version nothing moves and the
// result is 0.
TEST_F(PellRegistryTest, SavePreviousRecordByInstalledVersion) {
    struct Case {
        uint8_t major, minor;
        unsigned short toMajor, toMinor;
        int result;
        const char* savedUnder;   // sub key of the product key, or null
    } cases[] = {
        {6, 0, 9, 0, 1, "OldProducts"},     // below 6.6
        {6, 6, 9, 0, 1, "OVOldProducts"},   // 6.6 or later
        {8, 0, 9, 0, 1, "OVOldProducts"},
        {9, 0, 9, 0, 0, nullptr},           // same version: nothing saved
        {9, 1, 9, 0, 0, nullptr},           // newer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        RegistrySandbox machine;
        std::vector<uint8_t> record = Record(133, c.major, c.minor, 700);
        machine.SetBinary(kOldProducts, "Norvale", record);
        CPellRegistry pell;
        EXPECT_EQ(pell.SavePerviousRegisterProduct("Norvale", c.toMajor, c.toMinor), c.result);
        if (c.savedUnder) {
            EXPECT_EQ(machine.GetBinary(kProduct + "\\" + c.savedUnder, "Norvale"), record);
            // A saved record is moved, not copied: the old value is gone.
            EXPECT_FALSE(machine.ValueExists(kOldProducts, "Norvale"));
        } else {
            EXPECT_FALSE(machine.KeyExists(kProduct + "\\OldProducts"));
            EXPECT_FALSE(machine.KeyExists(kProduct + "\\OVOldProducts"));
            EXPECT_TRUE(machine.ValueExists(kOldProducts, "Norvale"));
        }
    }
    CPellRegistry pell;
    // A product with no record saves nothing.
    EXPECT_EQ(pell.SavePerviousRegisterProduct("NotInstalled", 9, 0), 0);
}

TEST_F(PellRegistryTest, UpdateAllowedOnlyInsideTheSetupInfRange) {
    TempDir dir;
    // Range=800,900 allows builds 800 to 900 inclusive (799 and 901 refused); Single=800 allows
    // only 800; Open=,900 allows 0 up to 900; a product with no entry is refused.
    std::string inf = dir.Write("SETUP.INF", "[BuildNumber]\r\nRange=800,900\r\nSingle=800\r\nOpen=,900\r\n");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    struct Case {
        const char* product;
        uint16_t build;
        int allowed;
    } cases[] = {
        {"Range", 800, 1}, {"Range", 850, 1}, {"Range", 900, 1}, {"Range", 799, 0}, {"Range", 901, 0},
        {"Single", 800, 1}, {"Single", 801, 0}, {"Open", 0, 1}, {"Open", 900, 1}, {"Open", 901, 0},
        {"NoEntry", 800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.build));
        RegistrySandbox machine;
        machine.SetBinary(kProducts, "LumoraAB", Record(133, 9, 0, c.build));
        CSetupInf setupInf;
        // A fresh CSetupInf per case, pointed at the same file.
        setupInf.SetNorvalesetupINFName(inf.c_str());
        CPellRegistry pell;
        EXPECT_EQ(pell.AllowProductUpdate("LumoraAB", c.product, setupInf), c.allowed);
        // A product that is not installed is never allowed an update, whatever the INF says.
        EXPECT_EQ(pell.AllowProductUpdate("NotInstalled", c.product, setupInf), 0);
    }
    // Restored once after the loop, since reading the INF may change the current directory.
    SetCurrentDirectoryA(saved);
}

TEST_F(PellRegistryTest, DirectoriesThroughTheirChains) {
    struct Case {
        std::string base;
        // The Quillon case shows the home lookup searches one more base key than the other three
        // lookups.
        bool home, other;   // found by the home lookup / by the database, log and temp lookups
    } cases[] = {
        {kBase, true, true},
        {"SOFTWARE\\Orvindel\\NorvaleIT\\Base", true, true},
        {"SOFTWARE\\Pellamar\\Norvale\\CurrentVersion", true, true},
        {"SOFTWARE\\Orvindel\\Quillon\\Base", true, false},   // the home lookup alone walks this far
        {"SOFTWARE\\Orvindel\\Other\\Base", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        RegistrySandbox machine;
        for (const char* value : {"HOME", "DATABASE", "LOG", "TEMP"})
            machine.SetString(c.base + "\\Path", value, std::string("C:\\Srv\\") + value);
        char out[MAX_PATH];
        unsigned long size = sizeof out;
        EXPECT_EQ(CPellRegistry::GetNorvaleHomeDir(out, &size), c.home ? 1 : 0);
        if (c.home) {
            EXPECT_STREQ(out, "C:\\Srv\\HOME");
        }
        using Lookup = int (*)(char*, unsigned long*, HKEY);
        for (Lookup lookup : {Lookup(&CPellRegistry::GetNorvaleDBDir), Lookup(&CPellRegistry::GetNorvaleLogDir),
                              Lookup(&CPellRegistry::GetNorvaleTempDir)}) {
            // size is reset before each call because the previous call may have changed it.
            size = sizeof out;
            EXPECT_EQ(lookup(out, &size, nullptr), c.other ? 1 : 0);
        }
        CPellRegistry pell;
        // The member getters give "" where the static lookups return 0.
        EXPECT_STREQ(pell.GetNorvaleHomeDir(), c.home ? "C:\\Srv\\HOME" : "");
        EXPECT_STREQ(pell.GetNorvaleDBDir(), c.other ? "C:\\Srv\\DATABASE" : "");
        EXPECT_STREQ(pell.GetNorvaleLogDir(), c.other ? "C:\\Srv\\LOG" : "");
        EXPECT_STREQ(pell.GetNorvaleTempDir(), c.other ? "C:\\Srv\\TEMP" : "");
    }
}

TEST_F(PellRegistryTest, MemberLookupKeepsItsValueWhenTheKeyGoes) {
    registry.SetString(kBase + "\\Path", "HOME", "C:\\Server\\");
    CPellRegistry pell;
    EXPECT_STREQ(pell.GetNorvaleHomeDir(), "C:\\Server\\");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kBase + "\\Path").c_str());
    // The member lookup keeps the first value it read even after the key is deleted.
    EXPECT_STREQ(pell.GetNorvaleHomeDir(), "C:\\Server\\");
}

TEST_F(PellRegistryTest, ReadFillsTheCachesAndAddsItsState) {
    registry.SetString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner", "Ada");
    registry.SetString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOrganization", "Works");
    registry.SetString("SOFTWARE\\Pellamar\\ALERT\\CurrentVersion\\Path", "HOME", "C:\\OldAlert");
    registry.SetString("SOFTWARE\\Orvindel\\NorvaleIT\\ClientAgent\\Common", "Path", "C:\\Agent");
    registry.SetString(kBase + "\\Path", "LOG", "C:\\Srv\\LOG");
    registry.SetBinary(kProducts, "LumoraAB", Record(133, 9, 0, 2120));
    // First argument 1: construction reads everything into the object's caches and sets
    // kStateRead.
    CPellRegistry pell(1, nullptr);
    EXPECT_EQ(pell.State(), CPellRegistry::kStateRead);
    // With the whole SOFTWARE key gone, every getter below must answer from the cache.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE");   // everything gone: the object still knows
    EXPECT_STREQ(pell.GetRegisteredOwner(), "Ada");
    EXPECT_STREQ(pell.GetRegisteredOrganization(), "Works");
    // Only the older company's alert key exists here, so the alert lookup falls back to it.
    EXPECT_STREQ(pell.GetAlertHomeDir(), "C:\\OldAlert");
    EXPECT_STREQ(pell.GetClientAgentHomeDir(), "C:\\Agent");
    EXPECT_STREQ(pell.GetNorvaleLogDir(), "C:\\Srv\\LOG");
    EXPECT_EQ(pell.GetNorvaleProductInfo().BuildNumber(), 2120);
}

TEST_F(PellRegistryTest, NamesAlertAndAgentLookups) {
    registry.SetString(kBase + "\\User", "Name", "Operator");
    registry.SetString(kBase + "\\User", "Org", "Backup Dept");
    registry.SetString("SOFTWARE\\Orvindel\\ALERT\\CurrentVersion\\Path", "HOME", "C:\\Alert");
    registry.SetString("SOFTWARE\\Pellamar\\ALERT\\CurrentVersion\\Path", "HOME", "C:\\OldAlert");
    registry.SetString("SOFTWARE\\Orvindel\\ALERT\\CurrentVersion", "CurrentBuildNumber", "1187");
    registry.SetString(kProduct + "\\ClientAgent\\Common", "Path", "C:\\Agent");
    char out[MAX_PATH];
    unsigned long size = sizeof out;
    ASSERT_TRUE(CPellRegistry::GetNorvaleUserName(out, &size));
    EXPECT_STREQ(out, "Operator");
    size = sizeof out;
    ASSERT_TRUE(CPellRegistry::GetNorvaleOrganization(out, &size));
    EXPECT_STREQ(out, "Backup Dept");
    size = sizeof out;
    ASSERT_TRUE(CPellRegistry::GetAlertHomeDir(out, &size));
    // With both alert keys present, the current company's one wins.
    EXPECT_STREQ(out, "C:\\Alert");
    size = sizeof out;
    ASSERT_TRUE(CPellRegistry::GetAgentHomeDir(out, &size));
    EXPECT_STREQ(out, "C:\\Agent");
    unsigned short build = 0;
    ASSERT_TRUE(CPellRegistry::GetAlertBuildNumber(&build));
    EXPECT_EQ(build, 1187);
    // A buffer too small for the text is filled as far as it goes, never beyond.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // With room for 4 bytes the text stops after 3 characters plus the terminator, "C:\", and byte
    // 4 keeps its 'x'.
    size = 4;
    ASSERT_TRUE(CPellRegistry::GetAgentHomeDir(small, &size));
    EXPECT_STREQ(small, "C:\\");
    EXPECT_EQ(small[4], 'x');
}

TEST_F(PellRegistryTest, ComponentFlags) {
    registry.SetDword(kBase + "\\Components", "SERVER", 1);
    registry.SetDword(kBase + "\\Components", "MANAGER", 0);
    registry.SetDword(kBase + "\\Components", "ADMIN", 2);
    // MANAGER is 0 in the current base key, so the 1 in the older one is ignored: the first key
    // holding the value decides.
    registry.SetDword("SOFTWARE\\Orvindel\\NorvaleIT\\Base\\Components", "MANAGER", 1);   // base key decides
    // HERALD exists only in the older base key and is found there.
    registry.SetDword("SOFTWARE\\Orvindel\\NorvaleIT\\Base\\Components", "HERALD", 1);    // only here
    CPellRegistry pell;
    EXPECT_EQ(pell.IsNorvaleServerInstalled(), 1);
    EXPECT_EQ(pell.IsNorvaleManagerInstalled(), 0);
    EXPECT_EQ(pell.IsNorvaleAdminInstalled(), 0);   // only the number 1 means installed
    EXPECT_EQ(pell.IsNorvaleHeraldInstalled(), 1);
    EXPECT_EQ(pell.IsNorvaleCPMInstalled(), 0);
    EXPECT_EQ(pell.IsDRWizInstalled(), 0);
    EXPECT_EQ(CPellRegistry::IsNorvaleServerInstalled(HKEY_LOCAL_MACHINE), 1);
    EXPECT_EQ(CPellRegistry::IsSANWizInstalled(HKEY_LOCAL_MACHINE), 0);
}

TEST_F(PellRegistryTest, StaticComponentChecksTakeANullRootAsThisMachine) {
    // This machine's key of a local CNVRemote is null: the static checks must read HKEY_LOCAL_MACHINE.
    using Check = int (*)(HKEY);
    const struct {
        const char* value;
        Check check;
    } checks[] = {
        {"SERVER", CPellRegistry::IsNorvaleServerInstalled}, {"MANAGER", CPellRegistry::IsNorvaleManagerInstalled},
        {"ADMIN", CPellRegistry::IsNorvaleAdminInstalled},   {"HERALD", CPellRegistry::IsNorvaleHeraldInstalled},
        {"CPM", CPellRegistry::IsNorvaleCPMInstalled},       {"DRWIZ", CPellRegistry::IsDRWizInstalled},
        {"SANWIZ", CPellRegistry::IsSANWizInstalled},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.check(nullptr), 0);
        // Values set in earlier rounds remain, but each check reads only its own value.
        registry.SetDword(kBase + "\\Components", c.value, 1);
        EXPECT_EQ(c.check(nullptr), 1);
        EXPECT_EQ(c.check(HKEY_LOCAL_MACHINE), 1);
    }
}

TEST_F(PellRegistryTest, DatabaseAgentHomeDirectory) {
    const std::string agents = "DSAgent\\CurrentVersion\\Agent";
    // Agent sub keys hold the dll path; the home folder is that path without its file name.
    registry.SetString(kProduct + "\\" + agents + "\\dbaora8", "dll", "C:\\Agents\\Ora\\dbaora.dll");
    registry.SetString(kProduct + "\\" + agents + "\\dbasql70", "dll", "C:\\Agents\\SQL\\dbasql.dll");
    registry.SetString("SOFTWARE\\Pellamar\\" + agents + "\\dbanotes", "dll", "D:\\Old\\Notes\\dbanotes.dll");
    struct Case {
        const char* fragment;
        int current;
        int result;
        const char* directory;
    } cases[] = {
        {"dbasql", 1, 1, "C:\\Agents\\SQL"},  {"dbaora", 1, 1, "C:\\Agents\\Ora"},
        {"dbanotes", 1, 0, ""},               {"dbanotes", 0, 1, "D:\\Old\\Notes"},   // earlier company key
        {"dbasql", 0, 0, ""},                 {"dbaifx", 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fragment) + (c.current ? " current" : " earlier"));
        char out[MAX_PATH] = "";
        unsigned long size = sizeof out;
        EXPECT_EQ(CPellRegistry::GetDBAgentHomeDir(agents + "\\" + c.fragment, out, &size, c.current), c.result);
        if (c.result) {
            EXPECT_STREQ(out, c.directory);
        }
    }
}

TEST_F(PellRegistryTest, AgentCleanUpAndOtherAgents) {
    const std::string parent = kProduct + "\\DSAgent\\CurrentVersion\\Agent";
    registry.SetString(parent + "\\dbasql60", "dll", "C:\\A\\dbasql60.dll");
    registry.SetString(parent + "\\dbasql60\\Sub\\Deeper", "x", "y");
    registry.SetString(parent + "\\my_dbasql60", "dll", "C:\\B\\x.dll");
    registry.SetString(parent + "\\dbaxchg2", "dll", "C:\\X\\dbaxchg2.dll");
    registry.SetString(parent + "\\dbaexch", "dll", "C:\\X\\dbaexch.dll");
    registry.SetString(parent + "\\dbaora", "dll", "C:\\Ora\\dbaora.dll");

    std::string found;
    // Other agents are those whose names do not contain dbasql60; found gets the folder of the
    // first in enumeration order.
    EXPECT_EQ(CPellRegistry::ExistOther_DBAgents("DSAgent\\CurrentVersion\\Agent\\dbasql60", 1, found), 1);
    EXPECT_EQ(found, "C:\\X");   // "dbaexch" comes first in the enumeration

    // Every sub key whose name contains the fragment goes, including my_dbasql60.
    EXPECT_TRUE(CPellRegistry::DeleteAgentSubKeys("DSAgent\\CurrentVersion\\Agent\\dbasql60", 1));
    EXPECT_FALSE(registry.KeyExists(parent + "\\dbasql60"));
    EXPECT_FALSE(registry.KeyExists(parent + "\\my_dbasql60"));
    EXPECT_TRUE(registry.KeyExists(parent + "\\dbaxchg2"));
    EXPECT_TRUE(registry.KeyExists(parent + "\\dbaora"));

    EXPECT_TRUE(CPellRegistry::DeleteAgentSubKeys("DSAgent\\CurrentVersion\\Agent\\dbaxchg2", 1));
    EXPECT_FALSE(registry.KeyExists(parent + "\\dbaxchg2"));
    EXPECT_FALSE(registry.KeyExists(parent + "\\dbaexch"));   // goes with it

    found.clear();
    // dbaora is the only agent left, so there is no other agent.
    EXPECT_EQ(CPellRegistry::ExistOther_DBAgents("DSAgent\\CurrentVersion\\Agent\\dbaora", 1, found), 0);
    // Nothing left contains dbasql, so dbaora counts as another agent and its folder is returned.
    EXPECT_EQ(CPellRegistry::ExistOther_DBAgents("DSAgent\\CurrentVersion\\Agent\\dbasql", 1, found), 1);
    EXPECT_EQ(found, "C:\\Ora");

    // A path naming nothing below the base would make the product (company) key its own fragment.
    registry.SetString("SOFTWARE\\Pellamar\\Norvale", "v", "1");
    for (const char* path : {"", "\\"}) {
        for (int current : {1, 0}) {
            SCOPED_TRACE(std::string("path '") + path + "' current " + std::to_string(current));
            EXPECT_EQ(CPellRegistry::DeleteAgentSubKeys(path, current), 0);
            found = "unchanged";
            EXPECT_EQ(CPellRegistry::ExistOther_DBAgents(path, current, found), 0);
            EXPECT_EQ(found, "unchanged");
        }
    }
    EXPECT_TRUE(registry.KeyExists(parent + "\\dbaora"));
    EXPECT_TRUE(registry.KeyExists("SOFTWARE\\Pellamar\\Norvale"));
}

TEST_F(PellRegistryTest, SharedLibraryCounts) {
    const char* lib = "C:\\Program Files\\Lumora\\shared.dll";
    EXPECT_EQ(CPellRegistry::IncrementSharedDLLCount(lib, 1), 0);   // the SharedDLLs key must exist
    EXPECT_FALSE(registry.KeyExists(kSharedDlls));
    registry.CreateKey(kSharedDlls);

    struct Step {
        int keep;
        DWORD before;   // 0: no value
        DWORD after;
    } steps[] = {{1, 0, 1}, {0, 0, 1}, {1, 3, 3}, {0, 3, 4}};
    for (const Step& s : steps) {
        SCOPED_TRACE("keep " + std::to_string(s.keep) + " count " + std::to_string(s.before));
        RegistrySandbox machine;
        machine.CreateKey(kSharedDlls);
        if (s.before) machine.SetDword(kSharedDlls, lib, s.before);
        EXPECT_EQ(CPellRegistry::IncrementSharedDLLCount(lib, s.keep), 1);
        EXPECT_EQ(machine.GetDword(kSharedDlls, lib), s.after);
    }

    registry.SetDword(kSharedDlls, lib, 3);
    // Each decrement returns the new count; at 0 the value is deleted, and a missing value also
    // gives 0.
    EXPECT_EQ(CPellRegistry::DecrementSharedDLLCount(lib), 2);
    EXPECT_EQ(registry.GetDword(kSharedDlls, lib), 2u);
    EXPECT_EQ(CPellRegistry::DecrementSharedDLLCount(lib), 1);
    EXPECT_EQ(CPellRegistry::DecrementSharedDLLCount(lib), 0);
    EXPECT_FALSE(registry.ValueExists(kSharedDlls, lib));
    EXPECT_EQ(CPellRegistry::DecrementSharedDLLCount(lib), 0);
    registry.SetDword(kSharedDlls, lib, 0);   // a broken count never wraps round
    EXPECT_EQ(CPellRegistry::DecrementSharedDLLCount(lib), 0);
    EXPECT_FALSE(registry.ValueExists(kSharedDlls, lib));
}

TEST_F(PellRegistryTest, SnmpExtensionAgentNumbering) {
    // Without the agents key the call still returns 1 and creates nothing.
    EXPECT_EQ(CPellRegistry::SetSNMPRegistry("SOFTWARE\\X\\SNMP"), 1);   // no extension agents key
    EXPECT_FALSE(registry.KeyExists(kSnmpAgents));

    for (int i = 1; i <= 11; ++i) registry.SetString(kSnmpAgents, std::to_string(i), "SOFTWARE\\Agent" + std::to_string(i));
    registry.SetString(kSnmpAgents, "notanumber", "SOFTWARE\\Odd");
    EXPECT_EQ(CPellRegistry::SetSNMPRegistry("SOFTWARE\\Lumora\\SNMP"), 1);
    // 12 is one above the highest number, 11, compared as numbers; "notanumber" is skipped.
    EXPECT_EQ(registry.GetString(kSnmpAgents, "12"), "SOFTWARE\\Lumora\\SNMP");
    // The existing entry is matched without regard to case, so no "13" is added.
    EXPECT_EQ(CPellRegistry::SetSNMPRegistry("software\\lumora\\snmp"), 1);   // already there
    EXPECT_FALSE(registry.ValueExists(kSnmpAgents, "13"));
}

TEST_F(PellRegistryTest, KeysAndValuesUnderProductAndCompanyKeys) {
    EXPECT_TRUE(CPellRegistry::AddNorvaleKey("DSAgent\\CurrentVersion"));
    EXPECT_TRUE(registry.KeyExists(kProduct + "\\DSAgent\\CurrentVersion"));
    DWORD build = 2120;
    // A leading backslash in the sub key path is accepted.
    EXPECT_TRUE(CPellRegistry::SetNorvaleKeyValue("\\DSAgent\\CurrentVersion", "Build", REG_DWORD,
                                                  reinterpret_cast<unsigned char*>(&build), sizeof build));
    EXPECT_EQ(registry.GetDword(kProduct + "\\DSAgent\\CurrentVersion", "Build"), 2120u);
    // The value is written only into a key that exists; the call does not create one.
    EXPECT_FALSE(CPellRegistry::SetNorvaleKeyValue("NoSuchKey", "Build", REG_DWORD,
                                                   reinterpret_cast<unsigned char*>(&build), sizeof build));
    EXPECT_FALSE(registry.KeyExists(kProduct + "\\NoSuchKey"));

    unsigned long type = 0;
    DWORD read = 0;
    unsigned long size = sizeof read;
    ASSERT_TRUE(CPellRegistry::QueryNorvaleKeyValue("DSAgent\\CurrentVersion", "Build", &type,
                                                    reinterpret_cast<unsigned char*>(&read), &size));
    EXPECT_EQ(type, static_cast<unsigned long>(REG_DWORD));
    EXPECT_EQ(read, 2120u);
    unsigned char tiny[2];
    size = sizeof tiny;
    EXPECT_FALSE(CPellRegistry::QueryNorvaleKeyValue("DSAgent\\CurrentVersion", "Build", &type, tiny, &size));
    // The failed query reports the size it needs: 4 bytes for a DWORD.
    EXPECT_EQ(size, 4u);   // the size it needs

    EXPECT_TRUE(CPellRegistry::DeleteNorvaleKey("DSAgent"));
    EXPECT_FALSE(registry.KeyExists(kProduct + "\\DSAgent"));
    // An empty sub key would name the product key itself, which is refused.
    EXPECT_FALSE(CPellRegistry::DeleteNorvaleKey(""));   // never the product key itself
    EXPECT_TRUE(registry.KeyExists(kProduct));

    EXPECT_TRUE(CPellRegistry::AddPellamarKey("Shared"));
    EXPECT_TRUE(registry.KeyExists("SOFTWARE\\Orvindel\\Shared"));
    EXPECT_TRUE(CPellRegistry::DeletePellamarKey("\\Shared"));
    EXPECT_FALSE(registry.KeyExists("SOFTWARE\\Orvindel\\Shared"));
}

TEST_F(PellRegistryTest, SubtreeAndBranchRemoval) {
    registry.SetString(kProduct + "\\A\\B\\C", "v", "1");
    registry.SetString(kProduct + "\\D", "v", "2");
    registry.SetString(kProduct, "Top", "3");
    registry.SetString("SOFTWARE\\Orvindel\\Other", "v", "4");

    // With 0 a branch that still holds anything is left in place.
    EXPECT_FALSE(CPellRegistry::DeleteNorvaleBranch(0));   // not empty: stays
    EXPECT_TRUE(registry.KeyExists(kProduct + "\\A\\B\\C"));

    // Removes everything below A while A itself stays.
    EXPECT_TRUE(CPellRegistry::DeleteSubKeys(HKEY_LOCAL_MACHINE, (kProduct + "\\A").c_str()));
    EXPECT_TRUE(registry.KeyExists(kProduct + "\\A"));   // the key itself stays
    EXPECT_FALSE(registry.KeyExists(kProduct + "\\A\\B"));
    EXPECT_FALSE(CPellRegistry::DeleteSubKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing"));
    // Without a sub key a registry root is never emptied; a key of the caller's own is.
    EXPECT_FALSE(CPellRegistry::DeleteSubKeys(HKEY_LOCAL_MACHINE, ""));
    EXPECT_FALSE(CPellRegistry::DeleteSubKeys(nullptr, nullptr));
    EXPECT_TRUE(registry.KeyExists(kProduct + "\\D"));
    HKEY own = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel", 0, KEY_ALL_ACCESS, &own), ERROR_SUCCESS);
    registry.SetString("SOFTWARE\\Orvindel\\Spare\\Deep", "v", "5");
    EXPECT_TRUE(CPellRegistry::DeleteSubKeys(own, ""));
    RegCloseKey(own);
    EXPECT_FALSE(registry.KeyExists("SOFTWARE\\Orvindel\\Spare"));
    EXPECT_FALSE(registry.KeyExists(kProduct));
    // The tree is rebuilt because emptying the company key removed it.
    registry.SetString(kProduct + "\\A\\B\\C", "v", "1");
    registry.SetString(kProduct + "\\D", "v", "2");
    registry.SetString(kProduct, "Top", "3");
    registry.SetString("SOFTWARE\\Orvindel\\Other", "v", "4");

    EXPECT_TRUE(CPellRegistry::DeleteNorvaleBranch(1));
    EXPECT_FALSE(registry.KeyExists(kProduct));
    EXPECT_FALSE(CPellRegistry::DeletePellamarBranch(0));   // "Other" is still there
    // With 1 the company key goes with its content; SOFTWARE above it stays.
    EXPECT_TRUE(CPellRegistry::DeletePellamarBranch(1));
    EXPECT_FALSE(registry.KeyExists("SOFTWARE\\Orvindel"));
    EXPECT_TRUE(registry.KeyExists("SOFTWARE"));
}

TEST_F(PellRegistryTest, DynamicKeysOfTheServer) {
    for (const char* name : {"Admin", "TapeEngine", "QueueSystem", "mediapool"})
        registry.SetString(kBase + "\\" + name, "v", "1");
    registry.SetString(kBase + "\\Path", "HOME", "C:\\Srv");
    registry.SetString(kProduct + "\\OVOldProducts", "v", "1");
    registry.SetString(kProduct + "\\ProductsConfigInfo", "v", "1");
    // Removes the listed Base sub keys and two product sub keys while Path stays.
    EXPECT_TRUE(CPellRegistry::DeleteDynamicKey());
    for (const char* name : {"Admin", "TapeEngine", "QueueSystem", "mediapool"})
        EXPECT_FALSE(registry.KeyExists(kBase + "\\" + name)) << name;
    EXPECT_FALSE(registry.KeyExists(kProduct + "\\OVOldProducts"));
    EXPECT_FALSE(registry.KeyExists(kProduct + "\\ProductsConfigInfo"));
    EXPECT_EQ(registry.GetString(kBase + "\\Path", "HOME"), "C:\\Srv");
}

TEST_F(PellRegistryTest, UninstallEnvironmentEventLogAndRpcPath) {
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NorvaleAgent";
    EXPECT_TRUE(CPellRegistry::CreateUninstallKey("NorvaleAgent", "Lumora Agent", "C:\\A\\uninst.exe -U"));
    EXPECT_EQ(registry.GetString(uninstall, "DisplayName"), "Lumora Agent");
    EXPECT_EQ(registry.GetString(uninstall, "UninstallString"), "C:\\A\\uninst.exe -U");
    // A name of backslashes alone is not an entry: the other programs' entries stay.
    EXPECT_FALSE(CPellRegistry::CreateUninstallKey("\\", "Lumora Agent", "x"));
    EXPECT_FALSE(CPellRegistry::DeleteUninstallKey("\\"));
    EXPECT_FALSE(CPellRegistry::DeleteUninstallKey(""));
    EXPECT_FALSE(registry.ValueExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "DisplayName"));
    EXPECT_TRUE(registry.KeyExists(uninstall));
    EXPECT_TRUE(CPellRegistry::DeleteUninstallKey("NorvaleAgent"));
    EXPECT_FALSE(registry.KeyExists(uninstall));

    const std::string environment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    EXPECT_TRUE(CPellRegistry::SetEnvironmentVariableA("LNNAME", "NORVALE"));
    EXPECT_EQ(registry.GetString(environment, "LNNAME"), "NORVALE");
    EXPECT_TRUE(CPellRegistry::DeleteEnvironmentVariable("LNNAME"));
    EXPECT_FALSE(registry.ValueExists(environment, "LNNAME"));
    // Deleting a variable that is already gone returns false.
    EXPECT_FALSE(CPellRegistry::DeleteEnvironmentVariable("LNNAME"));

    const std::string source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Lumora Engine";
    EXPECT_TRUE(CPellRegistry::SetEventLogApplication("Lumora Engine", "C:\\Srv\\msgs.dll", 7));
    EXPECT_EQ(registry.GetString(source, "EventMessageFile"), "C:\\Srv\\msgs.dll");
    EXPECT_EQ(registry.GetDword(source, "TypesSupported"), 7u);

    const std::string rpc = "SYSTEM\\CurrentControlSet\\Services\\DbxLinkService";
    TempDir dir;
    std::string image = dir.Write("dbxlink.exe", "x");
    // Fails while the service key is missing.
    EXPECT_FALSE(CPellRegistry::UpdateRPCImagePath(image));   // no service key
    registry.SetString(rpc, "ImagePath", "C:\\Old\\dbxlink.exe");
    // A file that does not exist is refused and the old ImagePath stays.
    EXPECT_FALSE(CPellRegistry::UpdateRPCImagePath(dir.Path() + "missing.exe"));   // no such file
    EXPECT_EQ(registry.GetString(rpc, "ImagePath"), "C:\\Old\\dbxlink.exe");
    EXPECT_TRUE(CPellRegistry::UpdateRPCImagePath(image));
    EXPECT_EQ(registry.GetString(rpc, "ImagePath"), image);
}

TEST_F(PellRegistryTest, UserEnvironmentVariable) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Environment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char value[] = "C:\\Lumora\\Bin";
    // sizeof value includes the terminator, as REG_SZ data needs.
    RegSetValueExA(key, "PELL_REGISTRY_TEST", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    char out[64];
    unsigned long size = sizeof out;
    EXPECT_TRUE(CPellRegistry::GetEnvironmentVariableA("PELL_REGISTRY_TEST", out, &size));
    EXPECT_STREQ(out, value);
    RegDeleteValueA(key, "PELL_REGISTRY_TEST");
    RegCloseKey(key);
    // size is reset because the first call may have changed it.
    size = sizeof out;
    EXPECT_FALSE(CPellRegistry::GetEnvironmentVariableA("PELL_REGISTRY_TEST", out, &size));
}

TEST(PellRegistry, MachineKeyOfTheLocalAndOfAnUnreachableMachine) {
    // The computer name is read from the machine's own registry: before the sandbox hides it.
    char name[256];
    unsigned long length = sizeof name;
    ASSERT_TRUE(CComputer::GetComputerNameA(name, &length));
    RegistrySandbox registry;
    registry.SetBinary(kProducts, "LumoraAB", Record(133, 9, 0, 2120));
    registry.SetString(kBase + "\\Path", "HOME", "C:\\Srv");
    // Lower-cases the name in place, so the match with the local name must ignore case.
    CharLowerA(name);
    CPellRegistry local(0, name);   // the local name in other case is the local machine
    EXPECT_EQ(local.MachineKey(), HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(local.IsNorvaleInstalled());

    // An unreachable machine leaves MachineKey null, and every member lookup that uses it fails.
    CPellRegistry remote(0, "NO-SUCH-MACHINE-7");
    EXPECT_EQ(remote.MachineKey(), nullptr);
    EXPECT_FALSE(remote.IsNorvaleInstalled());
    EXPECT_FALSE(remote.IsProductInstalled("LumoraAB"));
    EXPECT_STREQ(remote.GetNorvaleHomeDir(), "");
    EXPECT_EQ(remote.IsNorvaleServerInstalled(), 0);
    // The caller may still name a root for a member lookup.
    EXPECT_TRUE(remote.IsProductInstalled("LumoraAB", HKEY_LOCAL_MACHINE));
    // The copy keeps the null machine key.
    CPellRegistry copy(remote);
    EXPECT_FALSE(copy.IsNorvaleInstalled());
}

TEST(PellRegistry, RemoteObjectCancelsItsConnectionWhenItGoes) {
    struct Connections : PlatformApi {
        std::vector<std::string> cancelled;
        // Records each cancelled connection name, with " forced" when force is set.
        DWORD WNetCancelConnection2A(LPCSTR name, DWORD, BOOL force) override {
            cancelled.push_back(std::string(name) + (force ? " forced" : ""));
            return NO_ERROR;
        }
    } connections;
    {
        // The override applies only inside this scope; the recorded names are checked after it.
        PlatformOverride use(connections);
        { CPellRegistry local(0, nullptr); }
        // A local object cancels no connection.
        EXPECT_TRUE(connections.cancelled.empty());
        { CPellRegistry remote(0, "\\\\FILER7"); }
    }
    // Destroying the remote object cancels its ipc$ connection, forced.
    EXPECT_EQ(connections.cancelled, (std::vector<std::string>{"\\\\FILER7\\ipc$ forced"}));
}
