// The service and registry step in-process, over a private HKEY_LOCAL_MACHINE: the product records of
// every component bit with built version libraries, the uninstall entries, the database agents' keys,
// the SQL Server generations, the open-files restart request, the SQL agent's key of the export, and
// the restart of real services of the test service program.
#include <windows.h>

#include <gtest/gtest.h>

#include "tackle/platform.h"

#include <cstring>

#include "common/pause.h"
#include "common/registry_key.h"
#include "mender/db_agent_keys.h"
#include "mender/error_report.h"
#include "mender/patch_entry.h"
#include "mender/service_restart.h"
#include "mender/srv_config.h"
#include "mender/srv_state.h"
#include "mender/steps/pass_step.h"
#include "mender/steps/srv_dlg_step.h"
#include "mender/update_component.h"
#include "tackle/product_struct.h"
#include "tackle/service.h"
#include "tackle/setup_info.h"
#include "tests/win/support/engine_host.h"
#include "tests/win/support/registry_sandbox.h"

namespace {

// Registry paths under the private HKEY_LOCAL_MACHINE: the product records' key, the product's own
// key, the database agents' key and the uninstall root. kUninstall ends in a backslash, so
// appending a product code gives that code's uninstall key.
const char kProducts[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";
const char kProductKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
const char kAgents[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\DSAgent\\CurrentVersion\\agent";
const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// version_661.dll answers "6.61" and "1234"; gauge.dll "9.0" and "2000".
const uint32_t kWord661 = 1234u << 16 | 6u << 8 | 61u;
// The gauge library's minor part is 0, so only the build (bits 16 and up) and the major (bits 8 to
// 15) are set.
const uint32_t kWordGauge = 2000u << 16 | 9u << 8;
// A word that differs from both libraries' answers, so a record still holding it shows the step
// left the version alone.
const uint32_t kOldWord = 1100u << 16 | 6u << 8 | 50u;

// CRC-32 (reflected, polynomial 0xEDB88320) of the record's first 29 bytes, worked out bit by bit
// here rather than through the library the engine uses.
uint32_t ExpectedCheck(const std::vector<uint8_t>& record) {
    // The register starts at all ones and is inverted at the end, the usual CRC-32 framing, so a
    // record of zeros does not give a zero check.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < tagProductStruct::kCheckOffset; ++i) {
        crc ^= record[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
// Reads a little-endian 32-bit value at the given offset; the caller must ensure at + 3 lies
// inside the vector.
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened to uint32_t before its 24-bit shift, so a byte of 0x80 or more
    // cannot shift into the sign bit of the int it would otherwise be promoted to.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}


// Each test gets a host folder, a private registry, a host window and the pause override. The
// component and service-run states are globals shared with the engine, so they are cleared on both
// sides of a test.
class ServiceStep : public ::testing::Test {
protected:
    // Clearing here keeps a test from inheriting a mask or running-service set left by an earlier
    // test. Errors are summarised into a file in the host root, which ErrorCount and Error read
    // back.
    void SetUp() override {
        ComponentState().Clear();
        ServiceRunState().Clear();
        SetErrorSummaryPath(host_.Root() + "SpError.txt");
    }
    void TearDown() override {
        // An empty path turns the summary file off again, so later suites do not write into a
        // folder that is being removed.
        SetErrorSummaryPath(std::string());
        ComponentState().Clear();
        ServiceRunState().Clear();
    }

    // A version library of the test programs in the host's folder under the name the engine asks for.
    void Library(const char* built, const std::string& as) {
        // FALSE lets the copy overwrite an existing file, so a row can replace the library another
        // row left. An ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_TRUE(CopyFileA((BinDir() + built).c_str(), (host_.Host() + as).c_str(), FALSE)) << built;
    }
    // Writes a product record as the engine stores it: product code, version word, a marker byte
    // and a valid check value, all kSize bytes as one binary value named after the part.
    void Record(const std::string& name, uint32_t word, uint32_t code = 77) {
        tagProductStruct record;
        record.SetProductCode(code);
        record.SetVersionBuild(word);
        // Offset 20 is outside the product code (0), the version word (8) and the check value
        // (29), so the test can see whether the step rewrites the whole record or only its word.
        record.bytes[20] = 0x5A;   // a byte the step must pass through
        record.UpdateCheckValue();
        sandbox_.SetBinary(kProducts, name, std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize));
    }
    void UninstallEntry(const std::string& code, const std::string& command) {
        sandbox_.SetString(kUninstall + code, "UninstallString", command);
    }
    std::string UninstallString(const std::string& code) const { return sandbox_.GetString(kUninstall + code, "UninstallString"); }
    // The uninstall string the step is expected to leave: the product code after /I, then /l*v and
    // the log's full path, quoted, in the host root's temp folder.
    std::string LogSwitch(const std::string& code, const std::string& log) const {
        return "MsiExec.exe /I" + code + " /l*v \"" + host_.Root() + "temp\\" + log + "\"";
    }

    // Members are built in declaration order and destroyed in reverse, so the registry sandbox
    // exists for the whole test body and goes before the host folder.
    HostWindow window_;
    EngineHostFolder host_;
    RegistrySandbox sandbox_;
    // The fixed pauses are skipped.
    struct NoPauses : PlatformApi {
        // Sleep does nothing, so the engine's fixed waits take no time in the tests.
        void Sleep(DWORD) override {}
    } noPauses_;
    // Declared after noPauses_ so the override it installs already exists when it is built, and it
    // is undone before noPauses_ is destroyed.
    PlatformOverride pauses_{noPauses_};
};

// One row per updatable part: its bit, record name, version library, whether it is only updated when
// its record exists, whether a version word of 0 is stored, its uninstall entry and log.
struct PartRow {
    unsigned long bit;
    const char* record;
    const char* library;
    bool needsRecord;
    bool storesZero;
    const char* code;
    const char* log;
    // The text the step logs for the part, checked as "CSrvDlgStep::UpdateRegistry() -
    // <flagWord>.".
    const char* flagWord;
};
// Four parts (Oracle, Oracle serverless, Oracle TimeFinder and SAP) share one uninstall code but
// name different logs; every test case wipes the registry, so each row sees that entry only with
// its own log.
const PartRow kRows[] = {
    {1, "LumoraAB", srv_config::kVersionServer, false, false, srv_config::kCodeServer, "LNV_UNINSTALL.LOG", "BASE installed"},
    {4, "ClientAgentNT", srv_config::kVersionNtAgent, false, false, srv_config::kCodeNtAgent, "LNV_NTagent_UNINSTALL.LOG", "NTAGENT_INSTALLED"},
    {16, "NAS_Agent", srv_config::kVersionNasAgent, false, false, srv_config::kCodeNasAgent, "LNV_NASOPT_UNINSTALL.LOG", "NASAGENT_INSTALLED"},
    {8192, "SILO_OPTION", srv_config::kVersionSiloOption, true, true, srv_config::kCodeSiloOption, "LNV_NLO_UNINSTALL.LOG", "NLO_INSTALLED"},
    {32768, "IBM3494_Option", srv_config::kVersionLibraryOption, true, true, srv_config::kCodeLibraryOption, "LNV_IBMO_UNINSTALL.LOG", "IBMO_INSTALLED"},
    {65536, "ChangerOption", srv_config::kVersionChangerOption, true, true, srv_config::kCodeChangerOption, "LNV_TLO_UNINSTALL.LOG", "TLO_INSTALLED"},
    {16384, "DisasterRecovery", srv_config::kVersionDisasterRecovery, true, true, srv_config::kCodeDisasterRecovery, "LNV_DRO_UNINSTALL.LOG", "DROPTION_INSTALLED"},
    {131072, "Informix_DBagent", srv_config::kVersionInformixAgent, true, false, srv_config::kCodeInformixAgent, "LNV_INFORMIXDBA_UNINSTALL.LOG", "IFMXDBA_INSTALLED"},
    {262144, "ImageOption", srv_config::kVersionImageOption, true, true, srv_config::kCodeImageOption, "LNV_IO_UNINSTALL.LOG", "IO_INSTALLED"},
    {524288, "Serverless_Backup", srv_config::kVersionServerlessOption, true, true, srv_config::kCodeServerlessOption, "LNV_SBO_UNINSTALL.LOG", "SBO_INSTALLED"},
    {2097152, "EnterpriseLibOption", srv_config::kVersionSanOption, true, true, srv_config::kCodeSanOption, "LNV_SAN_UNINSTALL.LOG", "SAN_INSTALLED"},
    {2, "SQL_DBagent", srv_config::kVersionSqlAgent, false, true, srv_config::kCodeSqlAgent, "LNV_SQL_UNINSTALL.LOG", "SQLDBA_INSTALLED"},
    {256, "ORACLE_DBagent", srv_config::kVersionOracleAgent, true, false, srv_config::kCodeOracleAgents, "LNV_ORADBA_UNINSTALL.LOG", "ORADBA_INSTALLED"},
    {512, "ORACLE_Serverless", srv_config::kVersionOracleServerless, true, false, srv_config::kCodeOracleAgents, "LNV_ORAServerlessDBA_UNINSTALL.LOG", "ORASBDBA_INSTALLED"},
    {128, "NOTES_DBagent", srv_config::kVersionNotesAgent, true, false, srv_config::kCodeNotesAgent, "LNV_NOTES_DBA_UNINSTALL.LOG", "NOTESDBA_INSTALLED"},
    {2048, "ORACLE_TimeFinder", srv_config::kVersionOracleTimeFinder, true, false, srv_config::kCodeOracleAgents, "LNV_ORATimefinderDBA_UNINSTALL.LOG", "ORATFDBA_INSTALLED"},
    {64, "Exchange_DBagent", srv_config::kVersionExchangeAgent, true, false, srv_config::kCodeExchangeAgent, "LNV_EXCHANGE_UNINSTALL.LOG", "EXCHDBA_INSTALLED"},
    {4096, "SAPR3_DBagent", srv_config::kVersionSapAgent, true, true, srv_config::kCodeOracleAgents, "LNV_SAPORA_UNINSTALL.LOG", "SAPDBA_INSTALLED"},
};

// How the part's record and version library stand before the step.
enum class Library { Answers, Missing, AnswersEmpty };
// A situation names how the part's record and library stand; name appears in the failure trace.
struct Situation {
    bool recordExists;
    Library library;
    const char* name;
};
const Situation kSituations[] = {
    {true, Library::Answers, "record and answering library"},
    {false, Library::Answers, "no record, answering library"},
    {true, Library::Missing, "record, no library"},
    {true, Library::AnswersEmpty, "record, library without a build text"},
};

// Every row is run in every situation: 18 rows by 4 situations gives 72 cases, each on a freshly
// wiped registry.
TEST_F(ServiceStep, EachPartsRecordGetsTheNewWordAndAValidCheckValueAsItsRowSays) {
    for (const PartRow& row : kRows) {
        for (const Situation& situation : kSituations) {
            SCOPED_TRACE(std::string(row.record) + ": " + situation.name);
            // Wiping SOFTWARE removes the record, uninstall entry and agent keys left by the
            // previous case.
            RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
            // The library from the previous situation is deleted, so the Missing situation really
            // has no library.
            DeleteFileA((host_.Host() + row.library).c_str());
            ComponentState().Clear();
            // Only the row's bit is set, so the step handles this one part and the others stay out
            // of the result.
            ComponentState().m_dwMask = row.bit;
            if (situation.recordExists) Record(row.record, kOldWord);
            // Only the disaster recovery part (bit 16384) answers from the gauge library; every
            // other part uses the 6.61 library.
            const bool gauge = row.bit == 16384;
            if (situation.library == Library::Answers) Library(gauge ? "gauge.dll" : "version_661.dll", row.library);
            // version_7.dll stands for a library that has no build text; VersionWord gives 0 when
            // either text is empty.
            if (situation.library == Library::AnswersEmpty) Library("version_7.dll", row.library);
            UninstallEntry(row.code, "MsiExec.exe /I" + std::string(row.code));

            CSrvDlgStep step(CSettings{});
            // UpdateRegistry reports success in all 72 cases, including a missing library or
            // record.
            EXPECT_TRUE(step.UpdateRegistry());

            // A part that needs a record is updated only when one exists; the others get a record
            // even from nothing. For example SILO_OPTION with no record stays absent, while
            // LumoraAB with no record is created.
            const bool updated = situation.recordExists || !row.needsRecord;
            // ASSERT ends this case's checks when the value's presence is wrong, because the byte
            // checks below would then read a value that is absent or should not be there.
            ASSERT_EQ(sandbox_.ValueExists(kProducts, row.record), updated);
            EXPECT_TRUE(host_.LogHas(std::string("CSrvDlgStep::UpdateRegistry() - ") + row.flagWord + "."));
            // Every entry of the part is pointed at its log, whether or not its record was there.
            EXPECT_EQ(UninstallString(row.code), LogSwitch(row.code, row.log));
            if (!updated) continue;
            const std::vector<uint8_t> bytes = sandbox_.GetBinary(kProducts, row.record);
            ASSERT_EQ(bytes.size(), size_t(tagProductStruct::kSize));
            uint32_t expected = 0;
            // An answering library always wins. Otherwise parts that store zero get 0, and the
            // rest keep their old word, or 0 if the record was new. For example a SILO_OPTION
            // record with no library gets 0, while a LumoraAB record keeps kOldWord.
            if (situation.library == Library::Answers) expected = gauge ? kWordGauge : kWord661;
            else if (!row.storesZero) expected = situation.recordExists ? kOldWord : 0;
            // Offset 8 holds the version word that Record set through SetVersionBuild.
            EXPECT_EQ(Read32(bytes, 8), expected);
            // The check at offset 29 must match the CRC of the first 29 bytes as they are after
            // the step, so the step recomputes it after changing the word.
            EXPECT_EQ(Read32(bytes, 29), ExpectedCheck(bytes));
            if (situation.recordExists) {
                // Only an existing record has a product code and marker byte to keep; a record the
                // step creates from nothing is not checked for them.
                EXPECT_EQ(Read32(bytes, 0), 77u);
                EXPECT_EQ(bytes[20], 0x5A);
            }
        }
    }
}

// SetUp left the mask empty, so no part is selected; the remote option and Sybase entries are
// still rewritten.
TEST_F(ServiceStep, TheTwoFixedEntriesAreUpdatedWhateverIsInstalledAndOnlyTheMaskedPartsAreTouched) {
    UninstallEntry(srv_config::kCodeRemoteOption, "MsiExec.exe /I" + std::string(srv_config::kCodeRemoteOption));
    // The Sybase entry uses /X and a /qn switch: the /X is kept, /qn after the closing brace is
    // dropped, and the log switch is appended.
    UninstallEntry(srv_config::kCodeSybaseAgent, "MsiExec.exe /X" + std::string(srv_config::kCodeSybaseAgent) + " /qn");
    UninstallEntry(srv_config::kCodeNtAgent, "MsiExec.exe /I" + std::string(srv_config::kCodeNtAgent));
    Record("ClientAgentNT", kOldWord);
    Library("version_661.dll", srv_config::kVersionNtAgent);
    CSrvDlgStep step(CSettings{});
    EXPECT_TRUE(step.UpdateRegistry());
    EXPECT_EQ(UninstallString(srv_config::kCodeRemoteOption), LogSwitch(srv_config::kCodeRemoteOption, "LNV_RO_UNINSTALL.LOG"));
    EXPECT_EQ(UninstallString(srv_config::kCodeSybaseAgent),
              "MsiExec.exe /X" + std::string(srv_config::kCodeSybaseAgent) + " /l*v \"" + host_.Root() +
                  "temp\\LNV_SYBASEDBA_UNINSTALL.LOG\"");
    // The mask is empty: the NT agent's record and entry stay as they were.
    EXPECT_EQ(Read32(sandbox_.GetBinary(kProducts, "ClientAgentNT"), 8), kOldWord);
    EXPECT_EQ(UninstallString(srv_config::kCodeNtAgent), "MsiExec.exe /I" + std::string(srv_config::kCodeNtAgent));
}

// SetUninstallRegistryKeyForLog is called directly on one uninstall code, once for each form the
// stored string can take.
TEST_F(ServiceStep, UninstallStringsGetTheVerboseLogSwitchWithTheirRealLength) {
    const std::string code = "{11111111-2222-3333-4444-555555555555}";
    const std::string log = "LNV_TEST_UNINSTALL.LOG";
    // The expected result: everything up to and including the code's closing brace, then the
    // verbose log switch and the quoted log path.
    const std::string withLog = "MsiExec.exe /I" + code + " /l*v \"" + host_.Root() + "temp\\" + log + "\"";
    const struct {
        const char* name;
        bool present;
        std::string before;
        bool result;
        std::string after;
        const char* trace;
    } cases[] = {
        {"plain", true, "MsiExec.exe /I" + code, true, withLog, nullptr},
        {"further switches dropped", true, "MsiExec.exe /X" + code + " /qb REBOOT=R", true,
         "MsiExec.exe /X" + code + " /l*v \"" + host_.Root() + "temp\\" + log + "\"", nullptr},
        {"already logging", true, "MsiExec.exe /I" + code + " /l*v C:\\old.log", true,
         "MsiExec.exe /I" + code + " /l*v C:\\old.log", "UISETUP - SetUninstallRegistryKeyForLog() - found /L*V. No need to update."},
        {"no closing brace", true, "C:\\Program Files\\agent\\uninst.exe /s", false, "C:\\Program Files\\agent\\uninst.exe /s",
         "UISETUP - SetUninstallRegistryKeyForLog() - Failed to get } in the Uninstall String"},
        {"empty", true, "", false, "", "UISETUP - SetUninstallRegistryKeyForLog() - Uninstall String is empty!"},
        {"no entry", false, "", false, "", nullptr},
    };
    // The registry is wiped for each case, so no uninstall string carries over from the case
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
        if (c.present) UninstallEntry(code, c.before);
        EXPECT_EQ(CSrvDlgStep::SetUninstallRegistryKeyForLog(code, log), c.result);
        if (c.trace) {
            EXPECT_TRUE(host_.LogHas(c.trace));
        }
        // When the entry is missing, the call only opens the key and never creates it, so the key
        // is still absent afterwards.
        if (!c.present) {
            EXPECT_TRUE(host_.LogHas("UISETUP - SetUninstallRegistryKeyForLog() - Failed to open - " + std::string(kUninstall) + code));
            EXPECT_FALSE(sandbox_.KeyExists(kUninstall + code));
            continue;
        }
        EXPECT_EQ(UninstallString(code), c.after);
        // The stored data is the text and its terminator, nothing of what lies behind it in memory.
        RegistryKey key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kUninstall + code), ERROR_SUCCESS);
        DWORD type = 0;
        std::vector<uint8_t> data;
        // The raw value is read back to check its type and byte length, which a string read would
        // hide.
        ASSERT_TRUE(key.QueryValue("UninstallString", &type, &data));
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // The length is the text plus one terminating byte; any larger length would mean bytes
        // from beyond the text were stored.
        EXPECT_EQ(data.size(), c.after.size() + 1);
    }
}

// A version word packs the build into bits 16 to 31, the major into bits 8 to 15 and the minor
// into bits 0 to 7. For example "6.61" with "1234" gives 1234<<16 | 6<<8 | 61.
TEST_F(ServiceStep, VersionWordsFromTheLibrarysTwoTexts) {
    const struct {
        const char* version;
        const char* build;
        unsigned long word;
    } cases[] = {
        {"6.61", "1234", 1234ul << 16 | 6 << 8 | 61},
        {"7", "2001", 2001ul << 16 | 7 << 8},             // no "." : minor 0
        {".5", "10", 10ul << 16},                         // starts with "." : minor 0
        {"9.0 SP1", "2000 Build 2000", 2000ul << 16 | 9 << 8},
        {"6.61", "", 0},
        {"", "1234", 0},
        {"300.300", "7", 7ul << 16 | 44 << 8 | 44},       // each part kept to its 8 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + c.build);
        EXPECT_EQ(CSrvDlgStep::VersionWord(c.version, c.build), c.word);
    }
    Library("version_661.dll", "answers.dll");
    Library("gauge_blank.dll", "blank.dll");
    // GetVersionInfo gets the bare names under which Library placed the copies in the host folder;
    // a library without a build text and a missing file both give 0.
    EXPECT_EQ(CSrvDlgStep::GetVersionInfo("answers.dll"), kWord661);
    EXPECT_EQ(CSrvDlgStep::GetVersionInfo("blank.dll"), 0u);
    EXPECT_EQ(CSrvDlgStep::GetVersionInfo("missing.dll"), 0u);
}

// The agents' folders each hold the agents' version library; the agents key has sub-keys of every
// agent and one that matches none.
class AgentKeys : public ServiceStep {
protected:
    // Every agent's path value points at one folder that holds the 6.61 library, so every updated
    // sub-key is expected to get the build text "1234". The SQL record and library are there for
    // the SQL agent tests.
    void SetUp() override {
        ServiceStep::SetUp();
        agentDir_ = host_.Root() + "agents\\";
        CreateDirectoryA(agentDir_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((BinDir() + "version_661.dll").c_str(), (agentDir_ + srv_config::kAgentVersionLibrary).c_str(), FALSE));
        for (const char* value : {"DbaSqlPath", "DbaOraPath", "DbaExchPath", "DbaIfxPath", "DbaNotesPath"})
            sandbox_.SetString(std::string(kProductKey) + "\\DSAgent\\path", value, agentDir_);
        for (const char* key : kSubKeys) sandbox_.SetString(std::string(kAgents) + "\\" + key, "BuildNumber", "old");
        Record("SQL_DBagent", kOldWord);
        Library("version_661.dll", srv_config::kVersionSqlAgent);
    }
    // The sub-keys whose BuildNumber the step set.
    std::vector<std::string> Updated() const {
        std::vector<std::string> names;
        for (const char* key : kSubKeys)
            if (sandbox_.GetString(std::string(kAgents) + "\\" + key, "BuildNumber") == "1234") names.push_back(key);
        return names;
    }
    // Sub-keys for every agent, in mixed case, plus "dbaxyz", which no agent matches, to show that
    // a key is skipped when no prefix fits.
    static constexpr const char* kSubKeys[] = {"dbasql70",  "DBASQL_inst2", "dbaora",   "DbaOra817", "dbasboora1", "dbatfdora",
                                               "dbaexch",   "dbaxchg2",     "dbaifmx9", "dbanotes",  "dbaxyz"};
    std::string agentDir_;
};

// Each agent bit updates only its own sub-keys, matched regardless of case: the Oracle agent takes
// both "dbaora" and "DbaOra817".
TEST_F(AgentKeys, EachAgentUpdatesTheSubKeysOfItsPrefixInAnyCase) {
    const struct {
        unsigned long bit;
        const char* record;
        std::vector<std::string> updated;
    } cases[] = {
        {256, "ORACLE_DBagent", {"dbaora", "DbaOra817"}},
        {512, "ORACLE_Serverless", {"dbasboora1"}},
        {2048, "ORACLE_TimeFinder", {"dbatfdora"}},
        {64, "Exchange_DBagent", {"dbaexch", "dbaxchg2"}},
        {131072, "Informix_DBagent", {"dbaifmx9"}},
        {128, "NOTES_DBagent", {"dbanotes"}},
        {4096, "SAPR3_DBagent", {"dbaora", "DbaOra817"}},   // SAP on Oracle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // Every BuildNumber is put back to "old" before each case, so only the keys of the current
        // agent can read "1234".
        for (const char* key : kSubKeys) sandbox_.SetString(std::string(kAgents) + "\\" + key, "BuildNumber", "old");
        Record(c.record, kOldWord);
        ComponentState().Clear();
        ComponentState().m_dwMask = c.bit;
        CSrvDlgStep step(CSettings{});
        step.UpdateRegistry();
        EXPECT_EQ(Updated(), c.updated);
    }
    // These log lines come from the Notes pass and show that each sub-key is compared against the
    // Notes prefix and that a value is written only on a match.
    EXPECT_TRUE(host_.LogHas("CSrvDlgStep::UpdateNotesRegistryKeys() - *dbaxyz* doesn't match with *dbanotes*"));
    EXPECT_TRUE(host_.LogHas("CSrvDlgStep::UpdateNotesRegistryKeys() - Found *dbanotes*"));
    EXPECT_TRUE(host_.LogHas("CSrvDlgStep::UpdateNotesRegistryKeys() - Successfully set the value of *BuildNumber*"));
}

// GetSQLVersion reads the default server's CurrentVersion first. Only when that is missing does it
// read the key of the first name in InstalledInstances. With neither it returns an empty text,
// which the step logs as it is.
TEST_F(AgentKeys, TheSqlAgentFollowsTheSqlServerGeneration) {
    const std::string sql6Key = std::string(kAgents) + "\\dbasql60";
    const struct {
        const char* name;
        const char* defaultVersion;    // MSSQLServer's own key
        const char* instanceVersion;   // first named instance's key
        bool sql6;
    } cases[] = {
        {"SQL 7 default", "7.00.623", nullptr, false},
        {"SQL 6", "6.50.201", nullptr, true},
        {"named instance of SQL 2000", nullptr, "8.00.194", false},
        {"no SQL Server", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only SOFTWARE\Microsoft is wiped, so the product records and agent keys from SetUp
        // remain; their BuildNumbers are reset just below.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft");
        for (const char* key : kSubKeys) sandbox_.SetString(std::string(kAgents) + "\\" + key, "BuildNumber", "old");
        sandbox_.SetString(sql6Key, "BuildNumber", "old");
        if (c.defaultVersion)
            sandbox_.SetString("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\CurrentVersion", "CurrentVersion", c.defaultVersion);
        if (c.instanceVersion) {
            RegistryKey server;
            ASSERT_EQ(server.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Microsoft SQL Server"), ERROR_SUCCESS);
            // The literal's own terminator adds the second NUL that ends a REG_MULTI_SZ list, and
            // sizeof counts it. "SALES" comes first, so it is the instance that is read.
            const char instances[] = "SALES\0MSSQLSERVER\0";
            ASSERT_EQ(server.SetValue("InstalledInstances", REG_MULTI_SZ, instances, sizeof instances), ERROR_SUCCESS);
            sandbox_.SetString("SOFTWARE\\Microsoft\\Microsoft SQL Server\\SALES\\MSSQLServer\\CurrentVersion", "CurrentVersion",
                               c.instanceVersion);
        }
        const std::string expected = c.defaultVersion ? c.defaultVersion : c.instanceVersion ? c.instanceVersion : "";
        EXPECT_EQ(CSrvDlgStep::GetSQLVersion(), expected);

        ComponentState().Clear();
        ComponentState().m_dwMask = 2;
        CSrvDlgStep step(CSettings{});
        step.UpdateRegistry();
        EXPECT_TRUE(host_.LogHas("CSrvDlgStep::UpdateSQLDBARegistry() - Sql server version = " + expected));
        const std::vector<uint8_t> bytes = sandbox_.GetBinary(kProducts, "SQL_DBagent");
        ASSERT_EQ(bytes.size(), size_t(tagProductStruct::kSize));
        // In every generation, including no SQL Server at all, the SQL agent's record gets the
        // 6.61 library's word and a fresh check value.
        EXPECT_EQ(Read32(bytes, 8), kWord661);
        EXPECT_EQ(Read32(bytes, 29), ExpectedCheck(bytes));
        // A version starting with 6 switches to the SQL 6 layout. The sql60 key is updated,
        // dbasql70 is deleted, and the other SQL 7 style key is left alone.
        if (c.sql6) {
            // The SQL 6 key gets the build; the SQL 7 keys go.
            EXPECT_EQ(sandbox_.GetString(sql6Key, "BuildNumber"), "1234");
            EXPECT_FALSE(sandbox_.KeyExists(std::string(kAgents) + "\\dbasql70"));
            EXPECT_EQ(sandbox_.GetString(std::string(kAgents) + "\\DBASQL_inst2", "BuildNumber"), "old");
        } else {
            // In every other case both SQL 7 style keys get the build, and the default key also
            // gets Version and the 120000 VDI wait.
            EXPECT_EQ(Updated(), (std::vector<std::string>{"dbasql70", "DBASQL_inst2"}));
            EXPECT_EQ(sandbox_.GetString(std::string(kAgents) + "\\dbasql70", "Version"), "6.61");
            EXPECT_EQ(sandbox_.GetDword(std::string(kAgents) + "\\DBASQL_inst2", "Max_vdi_wait_time"), 120000u);
        }
    }
}

// With the SAP bit and the SQL flag set, the SQL sub-keys are updated instead of the Oracle ones.
// The shared uninstall entry is pointed at the SAP-on-SQL log.
TEST_F(AgentKeys, SapOnSqlUpdatesTheSqlKeysAndItsOwnEntry) {
    const std::string code = srv_config::kCodeOracleAgents;
    UninstallEntry(code, "MsiExec.exe /I" + code);
    sandbox_.SetString("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\CurrentVersion", "CurrentVersion", "7.00.623");
    Record("SAPR3_DBagent", kOldWord);
    // The mask is set without clearing because SetUp has just cleared the state.
    ComponentState().m_dwMask = 4096;
    ComponentState().m_bSapOnSql = true;
    CSrvDlgStep step(CSettings{});
    step.UpdateRegistry();
    EXPECT_EQ(Updated(), (std::vector<std::string>{"dbasql70", "DBASQL_inst2"}));
    EXPECT_EQ(UninstallString(code), LogSwitch(code, "LNV_SAPSQL_UNINSTALL.LOG"));
}

TEST_F(AgentKeys, TheNotesAgentAsksForARestartOnlyWhenTheOpenFilesAgentIsThere) {
    // false runs first because the registry is not wiped between passes; the feature value written
    // on the second pass would otherwise still be there for the first.
    for (const bool openFiles : {false, true}) {
        SCOPED_TRACE(openFiles ? "open-files agent" : "no open-files agent");
        if (openFiles) sandbox_.SetString(std::string(kProductKey) + "\\DSAgent\\feature", "OVBACKUPAGENT", "1");
        Record("NOTES_DBagent", kOldWord);
        ComponentState().m_dwMask = 128;
        CSrvDlgStep step(CSettings{});
        step.UpdateRegistry();
        // The Notes agent writes MustReboot = 1 under the product key only when the open-files
        // feature value exists; otherwise no value is created.
        EXPECT_EQ(sandbox_.ValueExists(kProductKey, "MustReboot"), openFiles);
        if (openFiles) {
            EXPECT_EQ(sandbox_.GetDword(kProductKey, "MustReboot"), 1u);
            EXPECT_TRUE(host_.LogHas("CSrvDlgStep::UpdateRegistry() - NOTES OPNF is installed. We need to reboot the system."));
            EXPECT_TRUE(host_.LogHas("UISETUP - MustRebootSystem() - Successfully created *MustReboot* registry value"));
        } else {
            EXPECT_TRUE(host_.LogHas("CSrvDlgStep::UpdateRegistry() - NOTES OPNF is not installed. We don't need to reboot the system."));
        }
    }
}

// The reader the database agents use: the key from the first byte, then byte k XOR (k OR key).
std::pair<std::string, std::string> DecodeAccount(const std::string& es) {
    // The two marker strings on the left stand for an empty input and an input with no separator;
    // they cannot be mistaken for real names in the checks below.
    if (es.empty()) return {"<empty>", ""};
    // The first byte is the key and carries no text; byte k+1 is XORed with the low 8 bits of k |
    // key. For example, with key 0x41, byte 1 uses 0x41 and byte 3 uses 0x43.
    const unsigned key = static_cast<unsigned char>(es[0]);
    std::string plain;
    for (size_t k = 0; k + 1 < es.size(); ++k)
        plain += static_cast<char>(static_cast<unsigned char>(es[k + 1]) ^ ((k | key) & 0xFF));
    const size_t nul = plain.find('\0');
    if (nul == std::string::npos) return {"<no separator>", ""};
    // The name runs up to the first NUL. The password is read through c_str, so it stops at the
    // next NUL and anything after it is dropped.
    return {plain.substr(0, nul), std::string(plain.c_str() + nul + 1)};
}

// EngineCreateDBAgentSubKeys writes the SQL agent's key under the product key. It uses the account
// file, a product type (37 plain SQL, 39 SAP on SQL) and a sub-type. The SQL Server version picks
// the generation-specific values.
TEST_F(ServiceStep, TheSqlAgentsKeyForEachSqlServerGeneration) {
    const std::string sub = "DSAgent\\CurrentVersion\\Agent\\dbasql70";
    const std::string key = std::string(kProductKey) + "\\" + sub;
    Library("version_661.dll", srv_config::kAgentVersionLibrary);
    const std::string account = host_.WriteHostFile("account.ini", "[Account Info]\nID=backup\nPassword=Pa55 w0rd!\n");
    const struct {
        const char* name;
        const char* sqlVersion;
        int productType;
        DWORD generation;
    } cases[] = {{"SQL 6", "6.50.201", 37, 6}, {"SQL 7", "7.00.623", 39, 7}, {"neither", "8.00.194", 37, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
        // The product key is put back after the wipe, before the call writes below it.
        sandbox_.CreateKey(kProductKey);
        sandbox_.SetString("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\CurrentVersion", "CurrentVersion", c.sqlVersion);
        EXPECT_EQ(EngineCreateDBAgentSubKeys(sub, "C:\\agent", account, c.productType, 3), 1);
        EXPECT_EQ(sandbox_.GetString(key, "Name"), c.productType == 37 ? "Microsoft SQL Server" : "SAP R/3: Microsoft SQL Server");
        EXPECT_EQ(sandbox_.GetString(key, "Type"), "database");
        EXPECT_TRUE(sandbox_.ValueExists(key, "RestoreDir"));
        EXPECT_EQ(sandbox_.GetDword(key, "Max_pipe_wait_time"), 400u);
        EXPECT_EQ(sandbox_.GetDword(key, "Connect_wait_time"), 10u);
        EXPECT_EQ(sandbox_.GetDword(key, "Em"), 1u);
        EXPECT_EQ(sandbox_.GetDword(key, "ProdSubType"), 3u);
        // The encoded account under Es decodes back to the file's ID and Password, including the
        // space and punctuation.
        EXPECT_EQ(DecodeAccount(sandbox_.GetString(key, "Es")), std::make_pair(std::string("backup"), std::string("Pa55 w0rd!")));
        // A version of neither 6 nor 7 still gets the common values but none of the
        // generation-specific ones.
        if (c.generation == 0) {
            for (const char* value : {"Dll", "Server", "BuildNumber", "StripeNum", "SQLServerVersion"})
                EXPECT_FALSE(sandbox_.ValueExists(key, value)) << value;
            continue;
        }
        EXPECT_EQ(sandbox_.GetString(key, "Dll"), std::string("C:\\agent\\") +
                                                      (c.generation == 6 ? srv_config::kSql6AgentLibrary : srv_config::kSql7AgentLibrary));
        EXPECT_EQ(sandbox_.GetString(key, "Server"), c.generation == 6 ? "MSSQLServer60" : "MSSQLServer70");
        EXPECT_EQ(sandbox_.GetString(key, "BuildNumber"), "1234");
        EXPECT_EQ(sandbox_.GetString(key, "Version"), "6.61");
        // SQL 6 gets four stripes and SQL 7 one; only SQL 7 gets the VDI wait and the 1536 restore
        // memory value.
        EXPECT_EQ(sandbox_.GetDword(key, "StripeNum"), c.generation == 6 ? 4u : 1u);
        EXPECT_EQ(sandbox_.GetDword(key, "SQLServerVersion"), c.generation);
        EXPECT_EQ(sandbox_.ValueExists(key, "Max_vdi_wait_time"), c.generation == 7);
        if (c.generation == 7) {
            EXPECT_EQ(sandbox_.GetDword(key, "RestoreMaxMemory"), 1536u);
        }
    }
}

// The cases cover an empty password, bytes of 0x80 and above, and texts longer than 255 bytes,
// where the position k itself passes 255 and only the low 8 bits of k | key are used.
TEST_F(ServiceStep, TheAccountEncodingNeverHoldsAZeroByte) {
    const struct {
        std::string name, password;
    } cases[] = {{"sa", ""}, {"backup", "Pa55 w0rd!"}, {std::string("\x80\x81\x82\x83\x84\x85", 6), "\xFF\xFE"},
                 {std::string(300, 'x'), std::string(200, 'y')}};
    for (const auto& c : cases) {
        const std::string es = EncodeAgentAccount(c.name, c.password);
        // The encoding is always four bytes longer than the name and password together.
        ASSERT_EQ(es.size(), c.name.size() + c.password.size() + 4);
        // No zero byte may appear, because the encoding is stored as a string value and read back
        // as one.
        EXPECT_EQ(es.find('\0'), std::string::npos);
        EXPECT_EQ(DecodeAccount(es), std::make_pair(c.name, c.password));
    }
    // Without an account file the agent logs on as "sa" without a password; the export binds by name.
    sandbox_.CreateKey(kProductKey);
    using Create = int(WINAPI*)(const char*, const char*, const char*, const char*, int, int);
    // The export is looked up by name in the loaded mender.dll and called through a WINAPI pointer
    // with six arguments, checking the exported name and calling convention, not the engine's
    // wrapper.
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("mender.dll"), "CreateDBAgentSubKeys")));
    ASSERT_NE(create, nullptr);
    // The account file does not exist, so the key's Es decodes to "sa" with an empty password.
    EXPECT_EQ(create("DSAgent\\CurrentVersion\\Agent\\dbasql", "C:\\agent", "C:\\missing.ini", "", 37, 0), 1);
    EXPECT_EQ(DecodeAccount(sandbox_.GetString(std::string(kProductKey) + "\\DSAgent\\CurrentVersion\\Agent\\dbasql", "Es")),
              std::make_pair(std::string("sa"), std::string()));
}

// Real services of the test service program under the suite's service names, each recording its
// start in one file; removed afterwards.
class ServiceRestart : public ServiceStep {
protected:
    // Every service this test installed is removed before the base teardown clears the shared
    // states.
    void TearDown() override {
        for (const std::string& name : names_) CService::RemoveService(name.c_str());
        ServiceStep::TearDown();
    }
    void Install(const std::string& name, bool runnable = true) {
        // A runnable service is the test program. It takes one start step and one stop step of 20
        // ms and appends a "started <name>" line to starts.txt in the host root.
        const std::string path = runnable ? "\"" + BinDir() + "test_service.exe\" --start-steps 1 --stop-steps 1 --step-ms 20 --record \"" +
                                                host_.Root() + "starts.txt\""
                                          : "\"" + host_.Root() + "missing.exe\"";
        // Any service of that name left from an earlier run is removed first, so InstallService
        // does not meet an existing one.
        CService::RemoveService(name.c_str());
        // InstallService returns 1 on success. The service gets its own process and starts only on
        // demand.
        ASSERT_EQ(CService::InstallService(name.c_str(), nullptr, path.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                           nullptr, nullptr, nullptr, nullptr),
                  1)
            << name;
        names_.push_back(name);
    }
    std::vector<std::string> Starts() const { return TextLines(FileText(host_.Root() + "starts.txt")); }
    std::vector<std::string> names_;
};

// Eleven services are installed; the tape engine's program path does not exist, so it cannot
// start.
TEST_F(ServiceRestart, TheServicesThatRanStartAgainInOrderAndOneThatCannotIsAnError) {
    for (const char* name : {"OVTIRPC", "OVSSvcControlSvr", "OVSUnivDomainSvr", "OVSMsgEngine", "OVSDBEngine", "OVSJobEngine",
                             "OVSDiscoverySvc", "OVSUniversalAgent", "DbxLinkService", "DbxRemoteService"})
        Install(name);
    Install("OVSTapeEngine", false);   // ran before the update, but its program is gone
    // The running set marks the message, job, tape, discovery and universal agent services as
    // running before the update; the DB engine is left out.
    const unsigned long running = kRunningMessageEngine | kRunningJobEngine | kRunningTapeEngine | kRunningDiscovery |
                                  kRunningUniversalAgent;
    // The server, the NT agent and the SQL agent are installed.
    EXPECT_TRUE(StartServices(1 | 4 | 2, running, false));
    // Services outside the running set are started as well (the RPC, control and domain services
    // and the two Dbx services), and discovery comes last even though it was installed earlier.
    // The DB engine is absent from the list.
    EXPECT_EQ(Starts(), (std::vector<std::string>{"started OVTIRPC", "started OVSSvcControlSvr", "started OVSUnivDomainSvr",
                                                  "started OVSMsgEngine", "started OVSJobEngine", "started OVSUniversalAgent",
                                                  "started DbxLinkService", "started DbxRemoteService",
                                                  "started OVSDiscoverySvc"}));
    for (const char* name : {"OVSMsgEngine", "OVSJobEngine", "OVSDiscoverySvc", "OVSUniversalAgent"})
        EXPECT_TRUE(CService::IsStarted(name)) << name;
    EXPECT_FALSE(CService::IsStarted("OVSDBEngine"));   // was not running before

    std::string missing;
    // InOrder checks that the lines appear in this order in the log and puts the first one it
    // cannot find into missing.
    EXPECT_TRUE(InOrder(host_.Log(), {"CSrvDlgStep::StartServices() - Start", "CSrvDlgStep::StartNVServices() - Start.",
                                      "CSrvDlgStep::StartNVServices() - Successfully started - OVTIRPC",
                                      "CSrvDlgStep::StartNVServices() - Successfully started - Message Engine",
                                      "CSrvDlgStep::StartNVServices() - Successfully started - JobEngine",
                                      "CSrvDlgStep::StartNVServices() - Failed to start - TapeEngine",
                                      "CSrvDlgStep::StartNVServices() - End.", "CSrvDlgStep::StartServices() - End"},
                        &missing))
        << missing;
    // The service that stays stopped reaches the error line and the error summary.
    const std::string error = "The service TapeEngine was running before the update and could not be started again.";
    // Exactly one error reaches the summary, and it is the tape engine's text.
    EXPECT_TRUE(host_.LogHas("ERROR: " + error));
    EXPECT_EQ(host_.ErrorCount(), 1);
    EXPECT_EQ(host_.Error(1), error);
}

// Runs a batch Install with SETUP.INF marking a stand-alone patch. The records and uninstall
// entries must keep their old values, and the discovery service must still be started.
TEST_F(ServiceRestart, AStandAlonePatchLeavesTheRecordsAndStillStartsTheServices) {
    Install("OVSDiscoverySvc");
    Record("ClientAgentNT", kOldWord);
    Library("version_661.dll", srv_config::kVersionNtAgent);
    UninstallEntry(srv_config::kCodeRemoteOption, "MsiExec.exe /I" + std::string(srv_config::kCodeRemoteOption));
    host_.WriteHostFile("SETUP.INF", "[Setup]\nStandAlonePatch=1\n");
    // The chain from the reading step straight to this step, in batch mode, as Install runs it; the run
    // starts with an empty state, so the stand-in for the steps between leaves what they would: the NT
    // agent installed and the discovery service found running.
    SetStepFactoryHook([](const CSettings& settings, int id, int) -> std::unique_ptr<CInstallStep> {
        // Only step 114 is replaced. The pass step first sets the NT agent bit and the discovery
        // service as running, because the run starts with an empty state.
        if (id != 114) return nullptr;
        ComponentState().m_dwMask = 4;
        ServiceRunState().m_dwRunningServices = kRunningDiscovery;
        return std::make_unique<CPassStep>(settings, 114, 1555);
    });
    tagSETUP_INFO info;
    // The batch operation field is set to 1 so Install runs without waiting for user input.
    info.SetInt(tagSETUP_INFO::kBatchOperationOffset, 1);
    // EngineInstall returns a mutex handle while the run goes on. PumpUntilEnd waits up to 30000
    // ms and returns 0 on a clean end; the handle is closed afterwards.
    HANDLE mutex = EngineInstall(&info);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(PumpUntilEnd(30000), 0) << host_.ErrorSummary();
    CloseHandle(mutex);
    EXPECT_TRUE(host_.LogHas("Installing patch package"));
    EXPECT_TRUE(CService::IsStarted("OVSDiscoverySvc"));
    EXPECT_EQ(Read32(sandbox_.GetBinary(kProducts, "ClientAgentNT"), 8), kOldWord);
    EXPECT_EQ(UninstallString(srv_config::kCodeRemoteOption), "MsiExec.exe /I" + std::string(srv_config::kCodeRemoteOption));
    // UpdateRegistry never starts, yet DoModelessWork reaches its end; in a stand-alone patch the
    // step skips the registry update but still restarts services.
    EXPECT_FALSE(host_.LogHas("CSrvDlgStep::UpdateRegistry() - Start."));
    EXPECT_TRUE(host_.LogHas("CSrvDlgStep::DoModelessWork() - End."));
    EXPECT_EQ(host_.ErrorCount(), 0);
}

}  // namespace
