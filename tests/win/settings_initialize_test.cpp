// Completing a run's settings from a sandboxed machine: registry, answer file, SETUP.INF and the
// product-map library (a stand-in). The Windows directory's files, the command line and the alert
// version library beside the program are the whole-run tests' part (tests/e2e/settings_machine_test).
#include "tackle/settings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/registry_key.h"
#include "tackle/machine_checks.h"
#include "tackle/product_struct.h"
#include "tackle/setup_icf.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

// Owner and organization here are the defaults for the registered user and company.
const char kNtKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// HOME and DATABASE values here mark an installed server and its database folder.
const char kServerPathKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Base\\Path";
// Binary product records, one value per product name, read for version and sub type.
const char kProductsKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";
const char kAgentKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\ClientAgent\\Common";
const char kAlertPathKey[] = "SOFTWARE\\Orvindel\\ALERT\\CurrentVersion\\Path";

// Turns on data migration and the framework, names the framework's and the launched product's
// setup files, and sets sub type 1, which gives mask 0x7F in the first test.
const char kServerInf[] =
    "[Components]\nDataMigration=1\nNMXFrameWork=1\nNMXFrameWorkSetupFileName=nmxsetup.exe\n"
    "[Support]\nProductName=Lumora Frame\nSetupFileName=frame.exe\n"
    "[Setup]\nProdSubType=1\n";

std::string WithSlash(std::string path) {
    // Appends a backslash unless the path is empty or already ends in one: "C:\\X" becomes
    // "C:\\X\\", "" stays "".
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

class SettingsInitialize : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryA(sizeof previousDirectory_, previousDirectory_);
        // Points the DLL search at settings_libs so the product-map library found is the one
        // there; the last test clears this to make the library go missing.
        SetDllDirectoryA((BinDir() + "settings_libs").c_str());
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof windows);
        // These checks stop a leftover file on the machine from changing what every test expects.
        ASSERT_EQ(GetFileAttributesA((WithSlash(windows) + "HOST.INI").c_str()), INVALID_FILE_ATTRIBUTES)
            << "a HOST.INI in the Windows directory would make every run remote";
        ASSERT_EQ(GetFileAttributesA((BinDir() + "SETUP.ICF").c_str()), INVALID_FILE_ATTRIBUTES);
        char path[MAX_PATH + 1] = {};
        unsigned long size = sizeof path;
        // 0 is success here; the path gets a trailing backslash so expectations can append folder
        // names to it.
        ASSERT_EQ(NVSetGetProgramFilesPath(path, &size, nullptr), 0);
        programFiles_ = WithSlash(path);
        // These are the values expected as registered user and company whenever no answer file
        // overrides them.
        sandbox_.SetString(kNtKey, "RegisteredOwner", "Pat Owner");
        sandbox_.SetString(kNtKey, "RegisteredOrganization", "Owner Org");
    }
    void TearDown() override {
        SetDllDirectoryA(nullptr);
        // Restores the working directory because reading SETUP.INF moves it into the test's
        // folder.
        SetCurrentDirectoryA(previousDirectory_);   // SETUP.INF moves it into the test's folder
    }

    // The source path is where SETUP.INF is read from, the batch file is the answer file, and
    // batch and copyOnly are flags; each call builds a fresh info block and settings object.
    CSettings Initialized(long type, int uninstall, const std::string& sourcePath = "",
                          const std::string& batchFile = "", int batch = 0, int copyOnly = 0) {
        tagSETUP_INFO info;
        info.SetText(tagSETUP_INFO::kProductName, "Lumora Backup - Server");
        info.SetText(tagSETUP_INFO::kSourcePath, sourcePath);
        info.SetText(tagSETUP_INFO::kBatchFile, batchFile);
        info.SetInt(tagSETUP_INFO::kProductTypeOffset, type);
        info.SetInt(tagSETUP_INFO::kBatchOperationOffset, batch);
        info.SetInt(tagSETUP_INFO::kCopyOnlyModeOffset, copyOnly);
        CSettings settings(&info, uninstall);
        settings.Initialize();
        return settings;
    }
    // A product record of the given version word and sub type under the products key.
    void Register(const char* name, uint16_t version, uint8_t subType) {
        tagProductStruct record;
        record.SetProductCode(133);
        // The version word goes in the low 16 bits above build 1234: version 0x0605 gives
        // 0x04D20605.
        record.SetVersionBuild(static_cast<uint32_t>(1234) << 16 | version);
        record.SetProductSubType(subType);
        // Called after the fields are set so the check value matches them.
        record.UpdateCheckValue();
        sandbox_.SetBinary(kProductsKey, name, std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize));
    }
    std::string Folder(const std::string& name) {
        const std::string path = dir_.Path() + name;
        // A failed create is ignored, so calling it for a folder that already exists still returns
        // the path, without a trailing backslash.
        CreateDirectoryA(path.c_str(), nullptr);
        return path;
    }

    // Registry values written through the sandbox are the only machine state these tests set.
    RegistrySandbox sandbox_;
    TempDir dir_;
    std::string programFiles_;
    // Filled in SetUp and restored in TearDown.
    char previousDirectory_[MAX_PATH] = {};
};

std::string ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
}

std::string UserName() {
    char name[257] = {};
    DWORD size = sizeof name;
    GetUserNameA(name, &size);
    return name;
}

TEST_F(SettingsInitialize, ServerInstallOnAFreshMachine) {
    dir_.Write("SETUP.INF", kServerInf);
    const CSettings settings = Initialized(133, 0, dir_.Path());
    EXPECT_STREQ(settings.Product(), "LumoraAB");
    EXPECT_STREQ(settings.ComponentCode(), "{PROD-133-SUB-1}");
    EXPECT_EQ(settings.ProductSubType(), 1);
    EXPECT_STREQ(settings.RegisteredUser(), "Pat Owner");
    EXPECT_STREQ(settings.RegisteredCompany(), "Owner Org");
    EXPECT_EQ(settings.NorvaleExists(), 0);
    EXPECT_EQ(settings.AlertExists(), 0);
    EXPECT_EQ(settings.QueueExists(), 0);
    EXPECT_EQ(settings.DBExists(), 0);
    EXPECT_EQ(settings.IsUpgrade(), 0);
    EXPECT_STREQ(settings.CurrentNorvalePath(), "");
    EXPECT_EQ(settings.NorvalePath(), programFiles_);   // the default server path is empty
    EXPECT_EQ(settings.AlertPath(), programFiles_ + "ALERT\\");
    EXPECT_STREQ(settings.ClientAgentPath(), "");
    EXPECT_EQ(settings.NewNorvaleInstall(), 1);
    EXPECT_EQ(settings.HSMAvailable(), 1);
    EXPECT_EQ(settings.NMXFWAvailable(), 1);
    EXPECT_EQ(settings.ChangerAvailable(), 1);
    EXPECT_EQ(settings.RAIDAvailable(), 1);
    EXPECT_STREQ(settings.NMXFWSetupFileName(), "nmxsetup.exe");
    EXPECT_STREQ(settings.LaunchSetupProductName(), "Lumora Frame");
    EXPECT_STREQ(settings.LaunchSetupFileName(), "frame.exe");
    EXPECT_EQ(settings.ComponentMask(), 0x7Fu);   // everything, HSM and NMX included
    EXPECT_EQ(settings.DatabaseMask(), 2u);
    EXPECT_EQ(settings.CustomSetup(), 0);
    EXPECT_EQ(settings.RemoteSetup(), 0);
    EXPECT_EQ(settings.SystemAccountServer(), ComputerName());
    EXPECT_EQ(settings.SystemAccountName(), UserName());
    EXPECT_STREQ(settings.SystemAccountPassword(), "");
}

TEST_F(SettingsInitialize, SubTypeDecidesChangerRaidAndHsm) {
    // Sub type 0 turns off HSM, changer and RAID; 3 and 4 keep only the changer; a missing or
    // unknown line gives -1 with HSM on. HSM alone moves bit 0x10: 0x7F against 0x6F.
    const struct {
        const char* subTypeLine;
        int subType, hsm, changer, raid;
        unsigned long mask;
    } cases[] = {
        {"ProdSubType=0", 0, 0, 0, 0, 0x6F}, {"ProdSubType=1", 1, 1, 1, 1, 0x7F},
        {"ProdSubType=2", 2, 1, 1, 1, 0x7F}, {"ProdSubType=3", 3, 0, 1, 0, 0x6F},
        {"ProdSubType=4", 4, 0, 1, 0, 0x6F}, {"", -1, 1, 0, 0, 0x7F},
        {"ProdSubType=9", -1, 1, 0, 0, 0x7F},
    };
    for (const auto& c : cases) {
        // Rewritten for each case, so no line carries over from the one before.
        dir_.Write("SETUP.INF", std::string("[Components]\nDataMigration=1\nNMXFrameWork=1\n[Setup]\n") +
                                    c.subTypeLine + "\n");
        const CSettings settings = Initialized(133, 0, dir_.Path());
        EXPECT_EQ(settings.ProductSubType(), c.subType) << c.subTypeLine;
        EXPECT_EQ(settings.HSMAvailable(), c.hsm) << c.subTypeLine;
        EXPECT_EQ(settings.ChangerAvailable(), c.changer) << c.subTypeLine;
        EXPECT_EQ(settings.RAIDAvailable(), c.raid) << c.subTypeLine;
        EXPECT_EQ(settings.ComponentMask(), c.mask) << c.subTypeLine;
        // The sub type appears in the code as printed, so -1 gives "{PROD-133-SUB--1}".
        EXPECT_STREQ(settings.ComponentCode(), ("{PROD-133-SUB-" + std::to_string(c.subType) + "}").c_str());
    }
    // Without a source path nothing of SETUP.INF is known.
    const CSettings bare = Initialized(133, 0, "");
    EXPECT_EQ(bare.HSMAvailable(), 0);
    EXPECT_EQ(bare.NMXFWAvailable(), 0);
    EXPECT_EQ(bare.ProductSubType(), -1);
    // 0x4F lacks both 0x10 for HSM and 0x20 for the framework, since neither is known without
    // SETUP.INF.
    EXPECT_EQ(bare.ComponentMask(), 0x4Fu);
}

TEST_F(SettingsInitialize, ServerInstallOverAnInstalledServer) {
    const std::string home = Folder("Lumora");
    const std::string database = Folder("Lumora\\DATABASE");
    Folder("Lumora\\00000001.QSD");
    const std::string alert = Folder("Alert");
    // Read back later with a backslash added.
    sandbox_.SetString(kServerPathKey, "HOME", home);   // without a trailing backslash
    sandbox_.SetString(kServerPathKey, "DATABASE", database);
    sandbox_.SetString(kAlertPathKey, "HOME", alert + "\\");
    dir_.Write("Lumora\\DATABASE\\readme.txt", "no database file");

    const struct {
        int version;   // -1: no record
        int upgrade;
    } versions[] = {{-1, 0}, {0x0600, 1}, {0x0605, 1}, {0x0606, 0}, {0x0700, 0}, {0x0000, 0}};
    for (const auto& v : versions) {
        // Clears the record of the previous case so each case sees only its own.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kProductsKey);
        if (v.version >= 0) Register("LumoraAB", static_cast<uint16_t>(v.version), 2);
        const CSettings settings = Initialized(133, 0, "");
        EXPECT_EQ(settings.IsUpgrade(), v.upgrade) << std::hex << v.version;
    }

    // The last record registered by the loop, version 0x0000, stays in place here.
    CSettings settings = Initialized(133, 0, "");
    EXPECT_EQ(settings.NorvaleExists(), 1);
    EXPECT_EQ(settings.CurrentNorvalePath(), home + "\\");
    EXPECT_EQ(settings.NorvalePath(), home + "\\");
    EXPECT_EQ(settings.NewNorvaleInstall(), 0);
    EXPECT_EQ(settings.AlertExists(), 1);
    EXPECT_EQ(settings.CurrentAlertPath(), alert + "\\");
    EXPECT_EQ(settings.NewAlertInstall(), 0);
    EXPECT_EQ(settings.QueueExists(), 1);
    EXPECT_EQ(settings.DBExists(), 0);   // the folder holds no NV*.DBD
    // Choosing a path other than the current one makes the install new; choosing the current path
    // again, with its backslash, undoes that.
    settings.NorvalePath("D:\\Elsewhere");
    EXPECT_EQ(settings.NewNorvaleInstall(), 1);
    settings.NorvalePath((home + "\\").c_str());
    EXPECT_EQ(settings.NewNorvaleInstall(), 0);

    // An empty file is enough, since only its name is looked for.
    dir_.Write("Lumora\\DATABASE\\NVJOBS.DBD", "");
    EXPECT_EQ(Initialized(133, 0, "").DBExists(), 1);
    // The NetWare server has no queue or database here.
    const CSettings netware = Initialized(105, 0, "");
    EXPECT_EQ(netware.QueueExists(), 0);
    EXPECT_EQ(netware.DBExists(), 0);
    EXPECT_EQ(netware.AlertExists(), 1);
    EXPECT_STREQ(netware.Product(), "LumoraNW");
}

TEST_F(SettingsInitialize, BatchRunTakesItsChoicesFromTheAnswerFile) {
    dir_.Write("SETUP.INF", kServerInf);
    const std::string icfFile = dir_.Write("batch.icf",
                                           "[UserInfo]\nFullName=Ann Admin\nCompanyName=Ann Corp\n"
                                           "[Base]\nProductPath=E:\\Backup\\Lumora\nAlertPath=E:\\Alert\n"
                                           "SystemDomainName=CORP\nSystemUserName=svc_backup\n"
                                           "ManagerFeature=1\nSeverFeature=1\nAdminFeature=0\nAlertFeature=0\n"
                                           "AVFeature=0\nSQL=1\n"
                                           "[Install]\nDataMigration=1\nOverwriteDB=0\nOverwriteJobQueue=1\n");
    // Stores the password in the answer file before the run reads it.
    CSetupIcf(icfFile.c_str()).SystemAccountPassword("pa55word");

    const CSettings settings = Initialized(133, 0, dir_.Path(), icfFile, 1);
    EXPECT_STREQ(settings.NorvalePath(), "E:\\Backup\\Lumora\\");
    EXPECT_STREQ(settings.AlertPath(), "E:\\Alert\\");
    EXPECT_STREQ(settings.RegisteredUser(), "Ann Admin");
    EXPECT_STREQ(settings.RegisteredCompany(), "Ann Corp");
    EXPECT_STREQ(settings.SystemAccountDomain(), "CORP");
    EXPECT_STREQ(settings.SystemAccountName(), "svc_backup");
    EXPECT_STREQ(settings.SystemAccountPassword(), "pa55word");
    // Manager, server, HSM; not the admin, alert, antivirus; NMX never in a batch run.
    EXPECT_EQ(settings.ComponentMask(), 0x13u);
    EXPECT_EQ(settings.InstallSQL(), 1);
    EXPECT_EQ(settings.InstallRAIMA(), 0);
    EXPECT_EQ(settings.OverwriteDB(), 0);
    EXPECT_EQ(settings.DeleteQueue(), 1);
    EXPECT_EQ(settings.CustomSetup(), 1);

    // An answer file that leaves things out: the machine's values and the defaults stay.
    const std::string sparse = dir_.Write("sparse.icf", "[Install]\nDataMigration=0\n");
    const CSettings fallback = Initialized(133, 0, dir_.Path(), sparse, 1);
    EXPECT_STREQ(fallback.RegisteredUser(), "Pat Owner");
    EXPECT_EQ(fallback.SystemAccountName(), UserName());
    EXPECT_EQ(fallback.NorvalePath(), programFiles_);
    EXPECT_STREQ(fallback.AlertPath(), "C:\\ALERT\\");   // the answer file's default alert path
    // DataMigration=0 drops HSM, and a batch run never adds the framework, giving 0x4F.
    EXPECT_EQ(fallback.ComponentMask(), 0x4Fu);          // no HSM, asked not to
    EXPECT_EQ(fallback.InstallRAIMA(), 1);
    EXPECT_EQ(fallback.OverwriteDB(), 1);
}

TEST_F(SettingsInitialize, AnswerFilePathsMoveBelowProgramFilesOutsideBatchRuns) {
    // The product path ends in a backslash and the alert path doesn't; both give the same form
    // below.
    const std::string icfFile =
        dir_.Write("paths.icf", "[Base]\nProductPath=E:\\Apps\\Lumora\\\nAlertPath=E:\\Apps\\Alert\n"
                                "[UserInfo]\nFullName=Not Taken\n[Install]\nManagerFeature=0\n");
    // Outside a batch run only the last folder name of each answer-file path is kept and put below
    // program files, for example "E:\\Apps\\Lumora\\" gives programFiles_ + "Lumora\\". User info
    // and feature choices are not taken.
    const CSettings settings = Initialized(133, 0, "", icfFile, 0);
    EXPECT_EQ(settings.NorvalePath(), programFiles_ + "Lumora\\");
    EXPECT_EQ(settings.AlertPath(), programFiles_ + "Alert\\");
    EXPECT_STREQ(settings.RegisteredUser(), "Pat Owner");
    EXPECT_EQ(settings.InstallManager(), 1);
    EXPECT_EQ(settings.CustomSetup(), 0);

    // A copy-only run ignores the answer file.
    const CSettings copyOnly = Initialized(133, 0, "", icfFile, 1, 1);
    EXPECT_EQ(copyOnly.NorvalePath(), programFiles_);
    EXPECT_EQ(copyOnly.AlertPath(), programFiles_ + "ALERT\\");
    EXPECT_EQ(copyOnly.CustomSetup(), 0);

    // An installed server keeps its path.
    const std::string home = Folder("Installed");
    sandbox_.SetString(kServerPathKey, "HOME", home);
    // The registered HOME wins over the answer file's path, with a backslash added.
    EXPECT_EQ(std::string(Initialized(133, 0, "", icfFile, 0).NorvalePath()), home + "\\");
}

TEST_F(SettingsInitialize, UninstallRuns) {
    // Version 0x0606 with sub type 2, read back as the sub type during uninstall.
    Register("LumoraAB", 0x0606, 2);
    sandbox_.SetString(kServerPathKey, "HOME", Folder("Lumora"));
    const CSettings settings = Initialized(133, 1);
    EXPECT_EQ(settings.Uninstall(), 1);
    EXPECT_EQ(settings.ProductSubType(), 2);   // from the registered record
    EXPECT_EQ(settings.UninstallNorvale(), 1);
    EXPECT_EQ(settings.UninstallAlert(), 1);
    EXPECT_EQ(settings.ComponentMask(), 0xFu);
    EXPECT_EQ(settings.UninstallSQL(), 0);
    EXPECT_EQ(settings.NorvaleExists(), 1);
    EXPECT_STREQ(settings.ComponentCode(), "");   // install-only values stay empty
    EXPECT_STREQ(settings.SystemAccountName(), "");

    const std::string icfFile = dir_.Write("remove.icf", "[Uninstall]\nSeverFeature=0\nAlertFeature=1\n");
    const CSettings batch = Initialized(133, 1, "", icfFile, 1);
    // Removing only the alert leaves bit 0x8; keeping the alert and removing the server leaves
    // 0x7.
    EXPECT_EQ(batch.ComponentMask(), 0x8u);
    const std::string keep = dir_.Write("keep.icf", "[Uninstall]\nSeverFeature=1\nAlertFeature=0\n");
    EXPECT_EQ(Initialized(133, 1, "", keep, 1).ComponentMask(), 0x7u);

    // Not registered: the sub type stays as it was; a client agent removes nothing of the server.
    const CSettings agent = Initialized(36, 1);
    // Without a registered record the sub type stays 0, not -1 as in an install run without
    // SETUP.INF.
    EXPECT_EQ(agent.ProductSubType(), 0);
    EXPECT_EQ(agent.ComponentMask(), 0u);
}

TEST_F(SettingsInitialize, ClientAgentRuns) {
    const CSettings fresh = Initialized(62, 0);
    EXPECT_STREQ(fresh.Product(), "ClientAgent95");
    EXPECT_EQ(fresh.ClientAgentExists(), 0);
    // A fresh agent defaults below program files; server and alert paths stay empty for this type.
    EXPECT_EQ(fresh.ClientAgentPath(), programFiles_ + "AGENT\\");
    EXPECT_STREQ(fresh.NorvalePath(), "");
    EXPECT_STREQ(fresh.AlertPath(), "");
    EXPECT_EQ(fresh.ComponentMask(), 0u);

    const std::string icfFile = dir_.Write("agent.icf", "[ClientAgent]\nAgentPath=F:\\Tools\\NTAgent\n");
    // Outside batch only the last folder name is kept below program files; in a batch run the path
    // is taken whole with a backslash added.
    EXPECT_EQ(Initialized(36, 0, "", icfFile, 0).ClientAgentPath(), programFiles_ + "NTAgent\\");
    EXPECT_STREQ(Initialized(36, 0, "", icfFile, 1).ClientAgentPath(), "F:\\Tools\\NTAgent\\");

    const std::string agent = Folder("Agent");
    // Once an agent path is registered, it wins over the answer file.
    sandbox_.SetString(kAgentKey, "Path", agent);
    const CSettings installed = Initialized(36, 0, "", icfFile, 0);
    EXPECT_EQ(installed.ClientAgentExists(), 1);
    EXPECT_EQ(installed.CurrentClientAgentPath(), agent + "\\");
    EXPECT_EQ(installed.ClientAgentPath(), agent + "\\");
}

TEST_F(SettingsInitialize, ProductMapLibraryAnswersOrIsMissing) {
    // A name that fills its whole field ends there.
    EXPECT_EQ(std::string(Initialized(25, 0).Product()), std::string(24, 'N'));
    EXPECT_STREQ(Initialized(7, 0).Product(), "");   // a type the map doesn't know

    // With the search path cleared the library is not found, so the product, its component code
    // and the upgrade check all stay empty or 0.
    SetDllDirectoryA(nullptr);
    const CSettings settings = Initialized(133, 0);
    EXPECT_STREQ(settings.Product(), "");
    EXPECT_STREQ(settings.ComponentCode(), "");
    EXPECT_EQ(settings.IsUpgrade(), 0);
}

}  // namespace
