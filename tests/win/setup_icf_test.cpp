// The answer file: which section and default every getter answers from, setters read back through
// their getters, the shared agent-path buffer, the raw and generic accessors, and finding the file.
#include "tackle/setup_icf.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/win/support/run_program.h"

namespace {

using Answer = std::function<std::string(CSetupIcf&)>;

// Text wraps a getter that returns a C string into an Answer that copies the text into a
// std::string, so text and numeric getters fit one table column and compare as strings.
Answer Text(const char* (CSetupIcf::*getter)()) {
    return [getter](CSetupIcf& icf) { return std::string((icf.*getter)()); };
}
// Number does the same for int getters through std::to_string, so a flag read as 0 matches "0" and
// a sub type of -1 matches "-1".
Answer Number(int (CSetupIcf::*getter)()) {
    return [getter](CSetupIcf& icf) { return std::to_string((icf.*getter)()); };
}

// One table row: a label printed on failure, the whole answer file's text, the getter to call, and
// its expected answer in string form.
struct IcfCase {
    const char* what;
    std::string file;
    Answer answer;
    std::string expected;
};

// Each row rewrites the same file name with its own content and builds a fresh CSetupIcf from it.
// No row sees another's entries, so each row pins which sections a getter consults and which one
// wins.
TEST(SetupIcf, AnswersFromTheFirstSectionThatHasTheEntry) {
    // 300 characters is longer than every cut checked below: 255 for FullName and 47 for
    // SystemUserName. The substr expectations therefore show where each getter truncates.
    const std::string longName(300, 'n');
    const IcfCase cases[] = {
        // Flags of default 1: a 0 in any section read switches them off.
        {"manager 1 then 0", "[Install]\nManagerFeature=1\n[Base]\nManagerFeature=0\n",
         Number(&CSetupIcf::InstallManager), "0"},
        {"manager 0 then 1", "[Install]\nManagerFeature=0\n[Base]\nManagerFeature=1\n",
         Number(&CSetupIcf::InstallManager), "0"},
        {"manager nowhere", "[Install]\nOther=0\n", Number(&CSetupIcf::InstallManager), "1"},
        {"server only in Base", "[Base]\nSeverFeature=0\n", Number(&CSetupIcf::InstallServer), "0"},
        {"admin only in Install", "[Install]\nAdminFeature=0\n", Number(&CSetupIcf::InstallAdmin), "0"},
        {"alert", "[Base]\nAlertFeature=0\n", Number(&CSetupIcf::InstallAlert), "0"},
        {"iherald", "[Base]\niHeraldFeature=0\n", Number(&CSetupIcf::InstalliHerald), "0"},
        {"av", "[Base]\nAVFeature=0\n", Number(&CSetupIcf::InstallAV), "0"},
        {"av read from Install is not the flag", "[Install]\nAVFeature=0\n", Number(&CSetupIcf::InstallAV), "1"},
        {"hsm", "[Install]\nDataMigration=0\n", Number(&CSetupIcf::InstallHSM), "0"},
        {"domain creation 1 then 0", "[LumoraDomain]\nCreateLumoraDomain=1\n[Base]\nCreateLumoraDomain=0\n",
         Number(&CSetupIcf::CreateNVDomain), "0"},
        {"save domain password", "[Base]\nSaveLumoraDomainPassword=0\n", Number(&CSetupIcf::SaveNVDomainPWD), "0"},
        {"uninstall server", "[Uninstall]\nSeverFeature=0\n", Number(&CSetupIcf::UninstallNorvale), "0"},
        {"uninstall server ignores Base", "[Base]\nSeverFeature=0\n", Number(&CSetupIcf::UninstallNorvale), "1"},
        {"uninstall alert", "[Uninstall]\nAlertFeature=0\n", Number(&CSetupIcf::UninstallAlert), "0"},
        // Flags of default 0: a nonzero value in any section read switches them on.
        {"SQL 0 then 1", "[DatabaseOption]\nSQL=0\n[Base]\nSQL=1\n", Number(&CSetupIcf::SQLDB), "1"},
        {"SQL 1 then 0", "[DatabaseOption]\nSQL=1\n[Base]\nSQL=0\n", Number(&CSetupIcf::SQLDB), "1"},
        {"SQL nowhere", "[Base]\nX=1\n", Number(&CSetupIcf::SQLDB), "0"},
        {"cpm", "[Base]\nCPMFeature=1\n", Number(&CSetupIcf::InstallCPM), "1"},
        {"upgrade IE", "[Install]\nUpgradeIE=1\n", Number(&CSetupIcf::UpgradeIE), "1"},
        // Defaults of a present file that differ from a missing file's.
        {"DR wizard absent", "[Base]\n", Number(&CSetupIcf::InstallDRWiz), "0"},
        {"SAN wizard absent", "[Base]\n", Number(&CSetupIcf::InstallSANWiz), "0"},
        {"SAN wizard set", "[Base]\nSANWIZFeature=1\n", Number(&CSetupIcf::InstallSANWiz), "1"},
        {"overwrite database absent", "[Base]\n", Number(&CSetupIcf::OverwriteDB), "1"},
        {"overwrite database", "[Install]\nOverwriteDB=0\n", Number(&CSetupIcf::OverwriteDB), "0"},
        {"overwrite queue absent", "[Base]\n", Number(&CSetupIcf::OverwriteJobQueue), "1"},
        {"overwrite queue", "[Install]\nOverwriteJobQueue=0\n", Number(&CSetupIcf::OverwriteJobQueue), "0"},
        {"language absent", "[Install]\n", Text(&CSetupIcf::LanguageID), "1033"},
        {"language", "[Install]\nLanguageID=1031\n", Text(&CSetupIcf::LanguageID), "1031"},
        {"language cut to 9", "[Install]\nLanguageID=1234567890AB\n", Text(&CSetupIcf::LanguageID), "123456789"},
        // Product sub type.
        {"sub type 3", "[Install]\nProdSubType=3\n", Number(&CSetupIcf::GetProductSubType), "3"},
        {"sub type 0", "[Install]\nProdSubType=0\n", Number(&CSetupIcf::GetProductSubType), "0"},
        {"sub type 7", "[Install]\nProdSubType=7\n", Number(&CSetupIcf::GetProductSubType), "-1"},
        {"sub type absent", "[Install]\n", Number(&CSetupIcf::GetProductSubType), "-1"},
        // Texts: the first section with a text wins.
        {"server path, oldest section only", "[NorvaleInstall]\nInstallPath=C:\\Old\n",
         Text(&CSetupIcf::NorvalePath), "C:\\Old"},
        {"server path, oldest first", "[NorvaleInstall]\nInstallPath=C:\\Old\n[Base]\nProductPath=C:\\New\n",
         Text(&CSetupIcf::NorvalePath), "C:\\Old"},
        {"server path, middle", "[InstallPath]\nProductPath=C:\\Mid\n[Base]\nProductPath=C:\\New\n",
         Text(&CSetupIcf::NorvalePath), "C:\\Mid"},
        {"server path, wrong key in oldest", "[NorvaleInstall]\nProductPath=C:\\X\n[Base]\nProductPath=C:\\New\n",
         Text(&CSetupIcf::NorvalePath), "C:\\New"},
        {"server path absent", "[Base]\n", Text(&CSetupIcf::NorvalePath), ""},
        {"alert path absent", "[Base]\n", Text(&CSetupIcf::AlertPath), "C:\\ALERT"},
        {"alert path in Base", "[Base]\nAlertPath=D:\\Alert\n", Text(&CSetupIcf::AlertPath), "D:\\Alert"},
        {"alert path, oldest", "[NorvaleInstall]\nAlertPath=E:\\A\n[Base]\nAlertPath=D:\\Alert\n",
         Text(&CSetupIcf::AlertPath), "E:\\A"},
        {"agent path", "[ClientAgent]\nAgentPath=C:\\Agent\n", Text(&CSetupIcf::ClientAgentPath), "C:\\Agent"},
        {"agent path, older section", "[InstallPath]\nAgentPath=C:\\A1\n[ClientAgent]\nAgentPath=C:\\A2\n",
         Text(&CSetupIcf::ClientAgentPath), "C:\\A1"},
        {"agent path absent", "[ClientAgent]\n", Text(&CSetupIcf::ClientAgentPath), ""},
        {"oracle agent", "[DBAORA]\nAgentPath=C:\\ora\n", Text(&CSetupIcf::DBAOraPath), "C:\\ora"},
        {"sql agent", "[DBASQL]\nAgentPath=C:\\sql\n", Text(&CSetupIcf::DBASqlPath), "C:\\sql"},
        {"exchange agent", "[DBAEXCH]\nAgentPath=C:\\x\n", Text(&CSetupIcf::DBAExchPath), "C:\\x"},
        {"notes agent", "[DBANOTE]\nAgentPath=C:\\n\n", Text(&CSetupIcf::DBANotePath), "C:\\n"},
        {"informix agent", "[DBAINFO]\nAgentPath=C:\\i\n", Text(&CSetupIcf::DBAInfoPath), "C:\\i"},
        {"sybase agent", "[DBASYBASE]\nAgentPath=C:\\s\n", Text(&CSetupIcf::DBASybasePath), "C:\\s"},
        {"ingres agent", "[DBAINGRES]\nAgentPath=C:\\g\n", Text(&CSetupIcf::DBAIngresPath), "C:\\g"},
        {"sap sql agent", "[DBASAPSQL]\nAgentPath=C:\\ss\n", Text(&CSetupIcf::DBASapSqlPath), "C:\\ss"},
        {"sap oracle agent", "[DBASAPORA]\nAgentPath=C:\\so\n", Text(&CSetupIcf::DBASapOraPath), "C:\\so"},
        {"sql agent not oracle's", "[DBAORA]\nAgentPath=C:\\ora\n", Text(&CSetupIcf::DBASqlPath), ""},
        {"full name cut to 255", "[UserInfo]\nFullName=" + longName + "\n", Text(&CSetupIcf::FullName),
         longName.substr(0, 255)},
        {"company", "[UserInfo]\nCompanyName=Acme Ltd\n", Text(&CSetupIcf::CompanyName), "Acme Ltd"},
        {"domain, spaced section", "[System Account]\nSystemDomainName=D1\n[Base]\nSystemDomainName=D3\n",
         Text(&CSetupIcf::SystemAccountDomain), "D1"},
        {"domain, joined section", "[SystemAccount]\nSystemDomainName=D2\n[Base]\nSystemDomainName=D3\n",
         Text(&CSetupIcf::SystemAccountDomain), "D2"},
        {"domain, Base", "[Base]\nSystemDomainName=D3\n", Text(&CSetupIcf::SystemAccountDomain), "D3"},
        {"user, joined section", "[SystemAccount]\nSystemUserName=U2\n", Text(&CSetupIcf::SystemAccountUser), "U2"},
        {"user cut to 47", "[Base]\nSystemUserName=" + longName + "\n",
         Text(&CSetupIcf::SystemAccountUser), longName.substr(0, 47)},
        {"server only from Base", "[System Account]\nSystemServerName=S0\n[Base]\nSystemServerName=S1\n",
         Text(&CSetupIcf::SystemAccountServer), "S1"},
        {"password plain", "[System Account]\nSystemPassword=plain\n[Base]\nSystemPassword=00\n",
         Text(&CSetupIcf::SystemAccountPassword), "plain"},
        {"password plain, joined section", "[SystemAccount]\nSystemPassword=p2\n",
         Text(&CSetupIcf::SystemAccountPassword), "p2"},
        {"password scrambled, odd digits", "[Base]\nSystemPassword=ABC\n", Text(&CSetupIcf::SystemAccountPassword), ""},
        {"password empty", "[Base]\nSystemPassword=\n", Text(&CSetupIcf::SystemAccountPassword), ""},
        {"domain password plain", "[LumoraDomain]\nLumoraDomainPassword=dp\n", Text(&CSetupIcf::NVDomainPassword),
         "dp"},
        {"product domain", "[LumoraDomain]\nLumoraDomainName=N1\n[Base]\nLumoraDomainName=N2\n",
         Text(&CSetupIcf::NVDomainName), "N1"},
        {"primary server", "[Base]\nPrimaryServerName=P\n", Text(&CSetupIcf::PriNVDomainName), "P"},
        {"secondary server", "[LumoraDomain]\nSecondaryServerName=S\n", Text(&CSetupIcf::SecNVDomainName), "S"},
        {"domain user", "[Base]\nLumoraDomainUserName=du\n", Text(&CSetupIcf::NVDomainUserName), "du"},
        {"site", "[MVSConfig]\nSITENAME=site\n", Text(&CSetupIcf::SiteName), "site"},
        {"system id", "[MVSConfig]\nSYSTEMID=id\n", Text(&CSetupIcf::SystemID), "id"},
        {"local LU", "[MVSConfig]\nLOCALLUALIAS=l\n", Text(&CSetupIcf::LocalLUAlias), "l"},
        {"partner LU", "[MVSConfig]\nPARTNERLUALIAS=p\n", Text(&CSetupIcf::PartnerLUAlias), "p"},
        {"NMX has no entry", "[Base]\nNMXFeature=1\n", Number(&CSetupIcf::InstallNMX), "0"},
    };
    TempDir dir;
    for (const IcfCase& c : cases) {
        // Write replaces case.icf on every pass and returns the same full path each time.
        const std::string path = dir.Write("case.icf", c.file);
        CSetupIcf icf(path.c_str());
        // ASSERT stops at the first unreadable file, because a missing file answers different
        // defaults. For example, InstallDRWiz is 1 when the file is missing but 0 when the file is
        // present without the entry.
        ASSERT_EQ(icf.Exists(), 1) << c.what;
        EXPECT_EQ(c.answer(icf), c.expected) << c.what;
    }
}

TEST(SetupIcf, MissingFileAnswersItsOwnDefaults) {
    TempDir dir;
    // No such file here, and none beside the test program: nothing is read (and nothing written here,
    // which would create SETUP.ICF beside the test program).
    CSetupIcf icf((dir.Path() + "missing.icf").c_str());
    // With the named file absent, Exists is 0.
    EXPECT_EQ(icf.Exists(), 0);
    // FileName no longer reports the name given but SETUP.ICF in the test program's folder, where
    // the lookup fell back to.
    EXPECT_EQ(std::string(icf.FileName()), BinDir() + "SETUP.ICF");
    using TextGetter = const char* (CSetupIcf::*)();
    // Every text getter answers "" for a missing file. This includes LanguageID and AlertPath,
    // whose present-file defaults are "1033" and "C:\ALERT".
    for (TextGetter getter : {TextGetter(&CSetupIcf::FullName), &CSetupIcf::NorvalePath, &CSetupIcf::AlertPath,
                        &CSetupIcf::ClientAgentPath, &CSetupIcf::DBASqlPath, &CSetupIcf::SystemAccountPassword,
                        &CSetupIcf::NVDomainPassword, &CSetupIcf::LanguageID, &CSetupIcf::SiteName})
        EXPECT_STREQ((icf.*getter)(), "");
    // Missing-file defaults, compared with the present-file cases above: InstallDRWiz and
    // InstallSANWiz are 1 here but 0 there, and OverwriteDB and OverwriteJobQueue are 0 here but 1
    // there.
    const struct {
        int (CSetupIcf::*getter)();
        int expected;
    } flags[] = {
        {&CSetupIcf::InstallManager, 1},   {&CSetupIcf::InstallServer, 1},   {&CSetupIcf::InstallAdmin, 1},
        {&CSetupIcf::InstallAlert, 1},     {&CSetupIcf::InstalliHerald, 1},  {&CSetupIcf::InstallCPM, 0},
        {&CSetupIcf::InstallAV, 1},        {&CSetupIcf::InstallHSM, 1},      {&CSetupIcf::InstallDRWiz, 1},
        {&CSetupIcf::InstallSANWiz, 1},    {&CSetupIcf::OverwriteDB, 0},     {&CSetupIcf::OverwriteJobQueue, 0},
        {&CSetupIcf::SQLDB, 0},            {&CSetupIcf::UpgradeIE, 0},       {&CSetupIcf::UninstallNorvale, 1},
        {&CSetupIcf::UninstallAlert, 1},   {&CSetupIcf::CreateNVDomain, 1},  {&CSetupIcf::SaveNVDomainPWD, 1},
        {&CSetupIcf::GetProductSubType, -1},
    };
    for (const auto& flag : flags) EXPECT_EQ((icf.*flag.getter)(), flag.expected);
    char buf[16] = "untouched";
    // The raw accessor reports 0 when no file was found.
    EXPECT_EQ(icf.InstallManager(buf, sizeof buf), 0);
    // The 42 preset shows that GetInt returns 0 and leaves its output untouched when there is no
    // file.
    int number = 42;
    EXPECT_EQ(icf.GetInt("Base", "X", &number), 0);
    EXPECT_EQ(number, 42);
    // GetString likewise returns 0 with no file.
    EXPECT_EQ(icf.GetString("Base", "X", buf), 0);
}

TEST(SetupIcf, EverySetterReadsBackThroughItsGetter) {
    TempDir dir;
    // The file starts empty and every setter's write accumulates in it. Each pass uses a separate
    // writer and reader, so the getter must answer from the file, not from state kept by the
    // writer.
    const std::string path = dir.Write("round.icf", "");
    // setter and getter may differ: the AgentPath setter is read back through ClientAgentPath.
    // section and key name the place the raw check below expects the value.
    struct TextTrip {
        int (CSetupIcf::*setter)(const char*);
        const char* (CSetupIcf::*getter)();
        const char* value;
        const char* section;   // where the newest layout keeps it
        const char* key;
    } texts[] = {
        {&CSetupIcf::FullName, &CSetupIcf::FullName, "Jo Doe", "UserInfo", "FullName"},
        {&CSetupIcf::CompanyName, &CSetupIcf::CompanyName, "Doe & Co", "UserInfo", "CompanyName"},
        {&CSetupIcf::NorvalePath, &CSetupIcf::NorvalePath, "C:\\Srv\\", "Base", "ProductPath"},
        {&CSetupIcf::AlertPath, &CSetupIcf::AlertPath, "C:\\Alr", "Base", "AlertPath"},
        {&CSetupIcf::ClientAgentPath, &CSetupIcf::ClientAgentPath, "C:\\Ag", "ClientAgent", "AgentPath"},
        {&CSetupIcf::AgentPath, &CSetupIcf::ClientAgentPath, "C:\\Ag2", "ClientAgent", "AgentPath"},
        {&CSetupIcf::DBAOraPath, &CSetupIcf::DBAOraPath, "C:\\o", "DBAORA", "AgentPath"},
        {&CSetupIcf::DBASqlPath, &CSetupIcf::DBASqlPath, "C:\\q", "DBASQL", "AgentPath"},
        {&CSetupIcf::DBAExchPath, &CSetupIcf::DBAExchPath, "C:\\e", "DBAEXCH", "AgentPath"},
        {&CSetupIcf::DBANotePath, &CSetupIcf::DBANotePath, "C:\\n", "DBANOTE", "AgentPath"},
        {&CSetupIcf::DBAInfoPath, &CSetupIcf::DBAInfoPath, "C:\\i", "DBAINFO", "AgentPath"},
        {&CSetupIcf::DBASybasePath, &CSetupIcf::DBASybasePath, "C:\\y", "DBASYBASE", "AgentPath"},
        {&CSetupIcf::DBAIngresPath, &CSetupIcf::DBAIngresPath, "C:\\g", "DBAINGRES", "AgentPath"},
        {&CSetupIcf::DBASapSqlPath, &CSetupIcf::DBASapSqlPath, "C:\\ss", "DBASAPSQL", "AgentPath"},
        {&CSetupIcf::DBASapOraPath, &CSetupIcf::DBASapOraPath, "C:\\so", "DBASAPORA", "AgentPath"},
        {&CSetupIcf::SystemAccountDomain, &CSetupIcf::SystemAccountDomain, "DOM", "Base", "SystemDomainName"},
        {&CSetupIcf::SystemAccountServer, &CSetupIcf::SystemAccountServer, "SRV", "Base", "SystemServerName"},
        {&CSetupIcf::SystemAccountUser, &CSetupIcf::SystemAccountUser, "svc", "Base", "SystemUserName"},
        {&CSetupIcf::NVDomainName, &CSetupIcf::NVDomainName, "ND", "Base", "LumoraDomainName"},
        {&CSetupIcf::PriNVDomainName, &CSetupIcf::PriNVDomainName, "PRI", "Base", "PrimaryServerName"},
        {&CSetupIcf::SecNVDomainName, &CSetupIcf::SecNVDomainName, "SEC", "Base", "SecondaryServerName"},
        {&CSetupIcf::NVDomainUserName, &CSetupIcf::NVDomainUserName, "nu", "Base", "LumoraDomainUserName"},
        {&CSetupIcf::SiteName, &CSetupIcf::SiteName, "site", "MVSConfig", "SITENAME"},
        {&CSetupIcf::SystemID, &CSetupIcf::SystemID, "sys", "MVSConfig", "SYSTEMID"},
        {&CSetupIcf::LocalLUAlias, &CSetupIcf::LocalLUAlias, "loc", "MVSConfig", "LOCALLUALIAS"},
        {&CSetupIcf::PartnerLUAlias, &CSetupIcf::PartnerLUAlias, "par", "MVSConfig", "PARTNERLUALIAS"},
        {&CSetupIcf::LanguageID, &CSetupIcf::LanguageID, "1036", "Install", "LanguageID"},
    };
    for (const TextTrip& t : texts) {
        CSetupIcf writer(path.c_str());
        // Setters return 1 when the write succeeded.
        EXPECT_EQ((writer.*t.setter)(t.value), 1) << t.key;
        CSetupIcf reader(path.c_str());
        // The reader is a new object, so this proves the value reached the file.
        EXPECT_STREQ((reader.*t.getter)(), t.value) << t.section << "/" << t.key;
        char raw[64] = {};
        // A raw read through the Windows profile API checks the exact destination, such as
        // NorvalePath landing in Base/ProductPath, not just that some fallback section satisfies
        // the getter. 64 bytes exceeds every value in the table.
        GetPrivateProfileStringA(t.section, t.key, "", raw, sizeof raw, path.c_str());
        EXPECT_STREQ(raw, t.value) << t.section << "/" << t.key;
    }

    // Flag setters take an int. The raw check again names the one section and key each is expected
    // to write.
    struct FlagTrip {
        int (CSetupIcf::*setter)(int);
        int (CSetupIcf::*getter)();
        const char* section;
        const char* key;
    } flags[] = {
        {&CSetupIcf::InstallManager, &CSetupIcf::InstallManager, "Base", "ManagerFeature"},
        {&CSetupIcf::InstallServer, &CSetupIcf::InstallServer, "Base", "SeverFeature"},
        {&CSetupIcf::InstallAdmin, &CSetupIcf::InstallAdmin, "Base", "AdminFeature"},
        {&CSetupIcf::InstallAlert, &CSetupIcf::InstallAlert, "Base", "AlertFeature"},
        {&CSetupIcf::InstalliHerald, &CSetupIcf::InstalliHerald, "Base", "iHeraldFeature"},
        {&CSetupIcf::InstallCPM, &CSetupIcf::InstallCPM, "Base", "CPMFeature"},
        {&CSetupIcf::InstallAV, &CSetupIcf::InstallAV, "Base", "AVFeature"},
        {&CSetupIcf::InstallHSM, &CSetupIcf::InstallHSM, "Install", "DataMigration"},
        {&CSetupIcf::InstallDRWiz, &CSetupIcf::InstallDRWiz, "Base", "DRWIZFeature"},
        {&CSetupIcf::InstallSANWiz, &CSetupIcf::InstallSANWiz, "Base", "SANWIZFeature"},
        {&CSetupIcf::OverwriteDB, &CSetupIcf::OverwriteDB, "Install", "OverwriteDB"},
        {&CSetupIcf::OverwriteJobQueue, &CSetupIcf::OverwriteJobQueue, "Install", "OverwriteJobQueue"},
        {&CSetupIcf::SQLDB, &CSetupIcf::SQLDB, "Base", "SQL"},
        {&CSetupIcf::UpgradeIE, &CSetupIcf::UpgradeIE, "Install", "UpgradeIE"},
        {&CSetupIcf::UninstallNorvale, &CSetupIcf::UninstallNorvale, "Uninstall", "SeverFeature"},
        {&CSetupIcf::UninstallAlert, &CSetupIcf::UninstallAlert, "Uninstall", "AlertFeature"},
        {&CSetupIcf::CreateNVDomain, &CSetupIcf::CreateNVDomain, "Base", "CreateLumoraDomain"},
        {&CSetupIcf::SaveNVDomainPWD, &CSetupIcf::SaveNVDomainPWD, "Base", "SaveLumoraDomainPassword"},
    };
    for (const FlagTrip& f : flags) {
        // The 7 comes first to show normalisation: it must read back as 1 and be stored as "1".
        // The closing 1 leaves every flag on in the file.
        for (int value : {7, 0, 1}) {   // nonzero is written as "1"
            CSetupIcf writer(path.c_str());
            EXPECT_EQ((writer.*f.setter)(value), 1) << f.key;
            CSetupIcf reader(path.c_str());
            EXPECT_EQ((reader.*f.getter)(), value ? 1 : 0) << f.section << "/" << f.key << " " << value;
            // Eight bytes holds "0" or "1" with room to spare.
            char raw[8] = {};
            GetPrivateProfileStringA(f.section, f.key, "", raw, sizeof raw, path.c_str());
            EXPECT_STREQ(raw, value ? "1" : "0") << f.section << "/" << f.key;
        }
    }
    CSetupIcf icf(path.c_str());
    // InstallNMX has no entry to write: its setter reports failure.
    EXPECT_EQ(icf.InstallNMX(1), 0);
    // Its getter still answers 0, matching the "NMX has no entry" case above.
    EXPECT_EQ(icf.InstallNMX(), 0);
}

TEST(SetupIcf, PasswordsAreStoredScrambledAndReadBack) {
    TempDir dir;
    const std::string path = dir.Write("pw.icf", "");
    // These cases cover a string exactly at the 48-character field length, an empty password, and
    // one with spaces and a backslash.
    const std::string passwords[] = {"s3cret!", std::string(48, 'Z'), "", "blank and \\ back"};
    for (const std::string& password : passwords) {
        CSetupIcf icf(path.c_str());
        // Both setters write into the Base section, where the raw reads below look.
        EXPECT_EQ(icf.SystemAccountPassword(password.c_str()), 1);
        EXPECT_EQ(icf.NVDomainPassword(password.c_str()), 1);
        for (const char* key : {"SystemPassword", "LumoraDomainPassword"}) {
            char raw[128] = {};
            // The stored form has twice the password's length and only uppercase hex digits, as
            // two digits per character. An empty password is stored empty. The earlier "odd
            // digits" case shows a stored text of odd length reads back as "".
            GetPrivateProfileStringA("Base", key, "", raw, sizeof raw, path.c_str());
            const std::string stored = raw;
            EXPECT_EQ(stored.size(), 2 * password.size()) << key;
            EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
        }
        // A fresh reader must reverse the scrambling exactly for every case.
        CSetupIcf reader(path.c_str());
        EXPECT_EQ(std::string(reader.SystemAccountPassword()), password);
        EXPECT_EQ(std::string(reader.NVDomainPassword()), password);
    }
    // A password longer than the field keeps its first 48 characters.
    CSetupIcf icf(path.c_str());
    // The return value is not checked here. Only the truncation on read-back matters.
    icf.SystemAccountPassword(std::string(60, 'q').c_str());
    // The same object reads back the first 48 of the 60 characters.
    EXPECT_EQ(std::string(icf.SystemAccountPassword()), std::string(48, 'q'));
}

TEST(SetupIcf, AgentPathsShareOneBuffer) {
    TempDir dir;
    const std::string path =
        dir.Write("agents.icf", "[DBASQL]\nAgentPath=C:\\sql\n[ClientAgent]\nAgentPath=C:\\client\n");
    CSetupIcf icf(path.c_str());
    // The pointer is kept across the next call to show what that call does to it.
    const char* sql = icf.DBASqlPath();
    EXPECT_STREQ(sql, "C:\\sql");
    const char* client = icf.ClientAgentPath();
    // ClientAgentPath hands back the very same buffer, overwriting the SQL agent's text. A caller
    // must copy one agent path before asking for another.
    EXPECT_EQ(client, sql);
    EXPECT_STREQ(sql, "C:\\client");
    // Other texts have buffers of their own.
    const char* full = icf.FullName();
    // FullName gets a separate buffer, so it does not clobber the agent path.
    EXPECT_NE(full, sql);

    // A copy answers from its own buffers.
    CSetupIcf copy(icf);
    // This call overwrites only the copy's agent buffer.
    EXPECT_STREQ(copy.DBASqlPath(), "C:\\sql");
    // The original's buffer still holds the client path, so the copy does not share it. Both
    // objects keep the same file name.
    EXPECT_STREQ(icf.ClientAgentPath(), "C:\\client");
    EXPECT_EQ(std::string(copy.FileName()), std::string(icf.FileName()));
}

TEST(SetupIcf, RawAndGenericAccess) {
    TempDir dir;
    // ManagerFeature is non-numeric in Install and 0 in Base. This shows the raw accessors return
    // the first section's text without judging it.
    const std::string path = dir.Write("raw.icf",
                                       "[Install]\nManagerFeature=yes please\nAVFeature=av-install\n"
                                       "[Base]\nManagerFeature=0\nSeverFeature=base-server\nCPMFeature=c\n"
                                       "[Own]\nNumber=-12\nText=hello world\n");
    CSetupIcf icf(path.c_str());
    char buf[32];
    // The raw ManagerFeature read takes Install's text even though it is not a number, and returns
    // 1 for found.
    EXPECT_EQ(icf.InstallManager(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "yes please");
    EXPECT_EQ(icf.InstallServer(buf, sizeof buf), 1);   // falls through to Base
    EXPECT_STREQ(buf, "base-server");
    // The raw AV read takes Install's text, while the int getter InstallAV ignores Install (see
    // "av read from Install is not the flag"). The two kinds of accessor do not search the same
    // sections.
    EXPECT_EQ(icf.InstallAV(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "av-install");
    EXPECT_EQ(icf.InstallCPM(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "c");
    // The next four keys appear in no section, so each raw read returns 0.
    EXPECT_EQ(icf.InstallAdmin(buf, sizeof buf), 0);
    EXPECT_EQ(icf.InstalliHerald(buf, sizeof buf), 0);
    EXPECT_EQ(icf.InstallDRWiz(buf, sizeof buf), 0);
    EXPECT_EQ(icf.InstallSANWiz(buf, sizeof buf), 0);
    char small[4];
    // A 4-byte buffer receives three characters plus the terminator, and the call still reports
    // found.
    EXPECT_EQ(icf.InstallManager(small, sizeof small), 1);
    EXPECT_STREQ(small, "yes");

    int number = 0;
    EXPECT_EQ(icf.GetInt("Own", "Number", &number), 1);
    EXPECT_EQ(number, -12);
    // A missing key still returns 1 and sets the output to 0. Compare the missing-file case, which
    // returns 0 and leaves the output alone.
    EXPECT_EQ(icf.GetInt("Own", "Missing", &number), 1);
    EXPECT_EQ(number, 0);

    // The buffer's current text length bounds the read.
    char text[32] = "12345";
    // "12345" is five characters long, so only five are read and 5 is returned, even though the
    // buffer is 32 bytes.
    EXPECT_EQ(icf.GetString("Own", "Text", text), 5);
    EXPECT_STREQ(text, "hello");
    // Thirty dots allow the full 11-character text.
    std::strcpy(text, "..............................");
    EXPECT_EQ(icf.GetString("Own", "Text", text), 11);
    EXPECT_STREQ(text, "hello world");
    // A missing key returns 0 and leaves the buffer empty.
    EXPECT_EQ(icf.GetString("Own", "Missing", text), 0);
    EXPECT_STREQ(text, "");

    // WriteString and WriteInt create the section and keys and report 1.
    EXPECT_EQ(icf.WriteString("New", "Name", "value"), 1);
    EXPECT_EQ(icf.WriteInt("New", "Count", -3), 1);
    // Ten dots are enough for the five characters of "value".
    std::strcpy(text, "..........");
    EXPECT_EQ(icf.GetString("New", "Name", text), 5);
    EXPECT_STREQ(text, "value");
    EXPECT_EQ(icf.GetInt("New", "Count", &number), 1);
    EXPECT_EQ(number, -3);
}

TEST(SetupIcf, ARelativeNameKeepsTheFileFoundWhenTheDirectoryChanges) {
    TempDir dir;
    dir.Write("rel.icf", "[UserInfo]\nFullName=Relative\n");
    // The current directory is saved, switched to the temp folder for construction only, and
    // restored.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
    CSetupIcf icf("rel.icf");
    // The directory is restored before any read. Later answers therefore prove the relative name
    // was resolved when the object was built.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(icf.Exists(), 1);
    EXPECT_STREQ(icf.FullName(), "Relative");
    // The setter also writes into the file found then, not into a rel.icf under the restored
    // directory.
    EXPECT_EQ(icf.CompanyName("Kept here"), 1);
    EXPECT_NE(dir.Read("rel.icf").find("CompanyName=Kept here"), std::string::npos);
}

// Without a name the file beside the running program is used: the probe program runs from a folder of
// its own so that each case controls what lies beside it.
TEST(SetupIcf, WithoutANameUsesSetupIcfBesideTheProgram) {
    TempDir dir;
    // The probe program and the library are copied together into the temp folder.
    for (const char* file : {"icf_probe.exe", "tackle.dll"})
        ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (dir.Path() + file).c_str(), FALSE)) << file;
    // The path is quoted because the temp folder's path may contain spaces.
    const std::string probe = "\"" + dir.Path() + "icf_probe.exe\"";

    EXPECT_EQ(RunProgram(probe).exitCode, 0u);   // nothing there
    // A run that only reads must not create SETUP.ICF.
    EXPECT_FALSE(dir.Exists("SETUP.ICF"));
    // A setter creates the file where it was looked for.
    EXPECT_EQ(RunProgram(probe + " --write \"Jo Doe\"").exitCode, 2u);
    ASSERT_TRUE(dir.Exists("SETUP.ICF"));
    // The written file holds the UserInfo section and the FullName entry.
    EXPECT_NE(dir.Read("SETUP.ICF").find("[UserInfo]"), std::string::npos);
    EXPECT_NE(dir.Read("SETUP.ICF").find("FullName=Jo Doe"), std::string::npos);

    // A read-only file loses only that attribute.
    const std::string file = dir.Path() + "SETUP.ICF";
    // The file is marked both read-only and hidden before a plain run.
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // With the file now present, the plain run is expected to exit with 1.
    EXPECT_EQ(RunProgram(probe).exitCode, 1u);
    const DWORD attributes = GetFileAttributesA(file.c_str());
    // Only the read-only attribute is cleared, and hidden survives.
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    // The hidden attribute set above is cleared after the checks.
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
