// A service pack of two products from end to end under Wine: update.exe /QC runs the NT agent's and the
// SQL agent's setuphost with mender.dll (SETUP.INF, profile and archives made by mfpack.exe) on a
// seeded machine: product records of build 2200, the agents' folders and keys, uninstall entries and
// a dummy discovery service of the suite that runs. The suite's keys, the SQL Server key and the
// service belong to this test while it runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/registry_key.h"
#include "mender/srv_config.h"
#include "tackle/product_struct.h"
#include "tackle/service.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"
#include "tests/win/support/window_driver.h"

namespace {

const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kDiscovery[] = "OVSDiscoverySvc";
const char kSqlServer[] = "SOFTWARE\\Microsoft\\MSSQLServer";
const char kSqlAgentKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\DSAgent\\CurrentVersion\\Agent\\dbasql70";
// The patch's version libraries answer version 7.0, build 2250.
const uint32_t kNewWord = 2250u << 16 | 7u << 8;

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The machine's list of renames and deletes waiting for the next restart, in lower case.
std::string PendingRenames() {
    HKEY session = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &session) !=
        ERROR_SUCCESS)
        return std::string();
    std::vector<char> pending(1 << 20);
    DWORD size = static_cast<DWORD>(pending.size()), type = 0;
    LONG read = RegQueryValueExA(session, "PendingFileRenameOperations", nullptr, &type,
                                 reinterpret_cast<BYTE*>(pending.data()), &size);
    RegCloseKey(session);
    return read == ERROR_SUCCESS ? Lower(std::string(pending.data(), size)) : std::string();
}

class ServicePackRun : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = pack_.Path() + "temp\\";
        CreateDirectoryA(temp_.c_str(), nullptr);
        CreateDirectoryA((pack_.Path() + "input\\").c_str(), nullptr);
        SetEnvironmentVariableA("TMP", temp_.c_str());
        // Version 7.0 build 2200 of the server (which both setups check), the NT agent and the SQL agent;
        // the agents' folders: the NT agent's, and the SQL agent's with its key and version library.
        const std::string agents = pack_.Path() + "agents\\";
        CreateDirectoryA(agents.c_str(), nullptr);
        ASSERT_TRUE(SeedClientAgent(7, 0, 2200, agents, {"SQL_DBagent"}));
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSqlServer);
        ASSERT_TRUE(CopyFileA((BinDir() + "version_70_2250.dll").c_str(), (agents + srv_config::kAgentVersionLibrary).c_str(), FALSE));
        RegistryKey sqlAgent, paths, sqlServer;
        ASSERT_EQ(sqlAgent.Create(HKEY_LOCAL_MACHINE, kSqlAgentKey), ERROR_SUCCESS);
        ASSERT_EQ(sqlAgent.SetString("dll", agents + "dbasql70.dll"), ERROR_SUCCESS);
        ASSERT_EQ(sqlAgent.SetString("BuildNumber", "2200"), ERROR_SUCCESS);
        ASSERT_EQ(paths.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\DSAgent\\path"), ERROR_SUCCESS);
        ASSERT_EQ(paths.SetString("DbaSqlPath", agents), ERROR_SUCCESS);
        ASSERT_EQ(sqlServer.Create(HKEY_LOCAL_MACHINE, std::string(kSqlServer) + "\\MSSQLServer\\CurrentVersion"), ERROR_SUCCESS);
        ASSERT_EQ(sqlServer.SetString("CurrentVersion", "7.00.623"), ERROR_SUCCESS);
        for (const char* code : {srv_config::kCodeNtAgent, srv_config::kCodeSqlAgent}) {
            RegistryKey entry;
            ASSERT_EQ(entry.Create(HKEY_LOCAL_MACHINE, kUninstall + std::string(code)), ERROR_SUCCESS);
            ASSERT_EQ(entry.SetString("UninstallString", "MsiExec.exe /I" + std::string(code)), ERROR_SUCCESS);
        }
        for (const char* code : {srv_config::kCodeRemoteOption, srv_config::kCodeSybaseAgent}) {
            RegistryKey entry;
            ASSERT_EQ(entry.Create(HKEY_LOCAL_MACHINE, kUninstall + std::string(code)), ERROR_SUCCESS);
            ASSERT_EQ(entry.SetString("UninstallString", "MsiExec.exe /I" + std::string(code) + " /qb"), ERROR_SUCCESS);
        }
        // The suite's discovery service, running before the update.
        ASSERT_TRUE(StartTestService(kDiscovery, "--start-steps 1 --stop-steps 1 --step-ms 20"));
    }
    void TearDown() override {
        CService::RemoveService(kDiscovery);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSqlServer);
        for (const char* code : {srv_config::kCodeRemoteOption, srv_config::kCodeSybaseAgent, srv_config::kCodeNtAgent,
                                 srv_config::kCodeSqlAgent})
            RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kUninstall + std::string(code));
    }

    // One product's folder: setuphost with the engine, SETUP.INF for its short name (the discovery
    // service is stopped for it), the patch's version library under both names the engine asks, an
    // archive of two files (and of `library` as "verlib.dll" when given, replaced only by a newer
    // version) and the profile that puts them into <pack>\<folder>-target\.
    void AddProduct(const std::string& folder, const std::string& shortName, const char* partLibrary,
                    const std::string& library = std::string()) {
        const std::string product = pack_.Path() + folder + "\\";
        const std::string target = pack_.Path() + folder + "-target\\";
        CreateDirectoryA(product.c_str(), nullptr);
        ASSERT_EQ(AddEngineSetup(product, "version_70_2250.dll"), "");
        ASSERT_TRUE(CopyFileA((BinDir() + "version_70_2250.dll").c_str(), (product + partLibrary).c_str(), FALSE));
        pack_.Write(folder + "\\SETUP.INF",
                    CrLf("[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=" + shortName +
                         "\nProdSubType=0\nDiscovery=1\n[BuildNumber]\n" + shortName + "=2180,2300\n[Support]\nProductName=" + folder + "\n"));
        std::string command = "\"" + BinDir() + "mfpack.exe\" c -m 4 -d 10" +
                              (library.empty() ? "" : " -o newer") + " \"" + product + "DISK1.MF1\"";
        for (const std::string& name : {folder + ".dll", folder + ".exe"})
            command += " \"" + pack_.Write("input\\" + name, PackedText(name)) + "\"";
        if (!library.empty()) {
            const std::string staged = pack_.Path() + "input\\verlib.dll";
            ASSERT_TRUE(CopyFileA(library.c_str(), staged.c_str(), FALSE));
            command += " \"" + staged + "\"";
        }
        ProgramResult packed = RunProgram(command);
        ASSERT_EQ(packed.exitCode, 0u) << command;
        pack_.Write(folder + "\\setuphost.INI",
                    CrLf("[destinations]\n10=files||" + target + "\n[groups]\nFiles0=||0|0|0\n[Files0]\n"
                         "DISK1.MF1=1000|1|" + (library.empty() ? "2" : "3") + "|1|-1|\n[diskettes]\n1=Disk 1|\n"));
        catalogue_ += "Product=" + shortName + "\nDisplayName=" + folder + "\nProductDescriptor=HKEY_LOCAL_MACHINE\\" +
                      kProducts + "\\LumoraAB\nUpdateRange=2180,2300\nInstallPath=" + folder +
                      "\\setuphost.exe -SMSInstall\nInstallPathSilent=" + folder + "\\setuphost.exe -SMSInstall\n-EOF-\n";
        icf_ += shortName + "=1\n";
    }
    bool Installed(const std::string& folder, const std::string& name) const {
        return FileText(pack_.Path() + folder + "-target\\" + name).find(name + " line 299") != std::string::npos;
    }
    static uint32_t RecordWord(const char* name, bool* checkValid) {
        RegistryKey products;
        std::vector<uint8_t> bytes;
        if (products.Open(HKEY_LOCAL_MACHINE, kProducts) != ERROR_SUCCESS || !products.QueryBinary(name, &bytes) ||
            bytes.size() != tagProductStruct::kSize)
            return 0;
        tagProductStruct record;
        std::copy(bytes.begin(), bytes.end(), record.bytes);
        *checkValid = Read32(bytes, tagProductStruct::kCheckOffset) == record.ComputeCheckValue();
        return Read32(bytes, tagProductStruct::kVersionBuildOffset);
    }
    std::string UninstallString(const char* code) const {
        RegistryKey entry;
        std::string value;
        if (entry.Open(HKEY_LOCAL_MACHINE, kUninstall + std::string(code)) == ERROR_SUCCESS)
            entry.QueryString("UninstallString", &value);
        return value;
    }

    TempDir pack_;
    std::string temp_;
    std::string catalogue_ = "ProductTitle=Lumora SP2\nProductGroup=Lumora\n";
    std::string icf_ = "[Install]\n";
};

TEST_F(ServicePackRun, TwoProductsAreUpdatedAndTheServicesTheyStoppedRunAgain) {
    AddProduct("NT", "NTAGENT", srv_config::kVersionNtAgent);
    AddProduct("SQL", "DBASQL", srv_config::kVersionSqlAgent);
    pack_.Write("catalog.ini", CrLf(catalogue_));
    pack_.Write("update.icf", CrLf(icf_));
    for (const char* file : {"update.exe", "tackle.dll"})
        ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (pack_.Path() + file).c_str(), FALSE)) << file;

    ProgramResult result = RunProgram("\"" + pack_.Path() + "update.exe\" /QC", 240000);
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    for (const char* folder : {"NT", "SQL"}) {
        EXPECT_TRUE(Installed(folder, std::string(folder) + ".dll")) << folder;
        EXPECT_TRUE(Installed(folder, std::string(folder) + ".exe")) << folder;
    }
    // Each product's record carries the new build with a valid check value; the server's is untouched.
    for (const char* name : {"ClientAgentNT", "SQL_DBagent"}) {
        bool valid = false;
        EXPECT_EQ(RecordWord(name, &valid), kNewWord) << name;
        EXPECT_TRUE(valid) << name;
    }
    bool valid = false;
    EXPECT_EQ(RecordWord("LumoraAB", &valid), 2200u << 16 | 7u << 8);
    // The SQL agent's key has the agent's new build and version and the SQL 7 wait time.
    RegistryKey sqlAgent;
    ASSERT_EQ(sqlAgent.Open(HKEY_LOCAL_MACHINE, kSqlAgentKey), ERROR_SUCCESS);
    std::string text;
    EXPECT_TRUE(sqlAgent.QueryString("BuildNumber", &text) && text == "2250") << text;
    EXPECT_TRUE(sqlAgent.QueryString("Version", &text) && text == "7.0") << text;
    DWORD wait = 0;
    EXPECT_TRUE(sqlAgent.QueryDword("Max_vdi_wait_time", &wait) && wait == 120000u);
    // Each product's own uninstall entry logs into the temporary folder.
    EXPECT_EQ(UninstallString(srv_config::kCodeNtAgent),
              "MsiExec.exe /I" + std::string(srv_config::kCodeNtAgent) + " /l*v \"" + temp_ + "LNV_NTagent_UNINSTALL.LOG\"");
    EXPECT_EQ(UninstallString(srv_config::kCodeSqlAgent),
              "MsiExec.exe /I" + std::string(srv_config::kCodeSqlAgent) + " /l*v \"" + temp_ + "LNV_SQL_UNINSTALL.LOG\"");
    // Both runs point the suite's fixed uninstall entries at their verbose logs; the second finds the
    // switch already there.
    EXPECT_EQ(UninstallString(srv_config::kCodeRemoteOption),
              "MsiExec.exe /I" + std::string(srv_config::kCodeRemoteOption) + " /l*v \"" + temp_ + "LNV_RO_UNINSTALL.LOG\"");
    EXPECT_EQ(UninstallString(srv_config::kCodeSybaseAgent),
              "MsiExec.exe /I" + std::string(srv_config::kCodeSybaseAgent) + " /l*v \"" + temp_ + "LNV_SYBASEDBA_UNINSTALL.LOG\"");
    // Each run stopped the discovery service and started it again.
    EXPECT_TRUE(CService::IsStarted(kDiscovery));
    EXPECT_EQ(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (pack_.Path() + "SpError.txt").c_str()), 0u)
        << pack_.Read("SpError.txt");

    const std::vector<std::string> log = LogMessages(pack_.Read("temp\\OVSPsetup.LOG"));
    EXPECT_EQ(CountOf(log, "CSrvDlgStep::DoModelessWork() - End."), 2u);
    EXPECT_EQ(CountOf(log, "CSrvDlgStep::UpdateRegistry() - End."), 2u);
    EXPECT_EQ(CountOf(log, "UISETUP - SetUninstallRegistryKeyForLog() - found /L*V. No need to update."), 2u);
    EXPECT_EQ(CountOf(log, "CUpdateStep::StopDSService() - successfully stopped discovery service"), 2u);
    EXPECT_EQ(CountOf(log, "CSrvDlgStep::StartDSService() - Successfully started - OVSDiscoverySvc"), 2u);
    EXPECT_EQ(CountOf(log, "CSrvDlgStep::UpdateRegistry() - NTAGENT_INSTALLED."), 1u);
    EXPECT_EQ(CountOf(log, "CSrvDlgStep::UpdateRegistry() - SQLDBA_INSTALLED."), 1u);
    std::string missing;
    EXPECT_TRUE(InOrder(log, {"Begin CheckInstallInfo()!", "CSrvDlgStep::StartServices() - End", "CDoneStep::OnOK() - End",
                              "CSrvDlgStep::StartServices() - End", "CDoneStep::OnOK() - End",
                              "Lumora SP2 setup completed successfully."},
                        &missing))
        << missing;
}

// An older library of each product is replaced by a newer one; the SQL agent's is in use by a running
// program, so its old copy is renamed aside and deleted at the next restart.
TEST_F(ServicePackRun, LibraryInUseIsReplacedAtOnceAndItsOldCopyGoesAtTheRestart) {
    const std::string older = BinDir() + "verlib_100.dll", newer = BinDir() + "verlib_200.dll";
    const std::string ntTarget = pack_.Path() + "NT-target\\", sqlTarget = pack_.Path() + "SQL-target\\";
    for (const std::string& folder : {ntTarget, sqlTarget}) {
        CreateDirectoryA(folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(older.c_str(), (folder + "verlib.dll").c_str(), FALSE));
    }
    // The engine records its restart request only where its key already exists.
    RegistryKey engine;
    ASSERT_EQ(engine.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Quillon"), ERROR_SUCCESS);
    const std::string ready = pack_.Path() + "held";
    HANDLE holder = StartProgram("\"" + BinDir() + "library_holder.exe\" \"" + sqlTarget + "verlib.dll\" \"" + ready + "\"");
    ASSERT_NE(holder, nullptr);
    struct HolderEnd {
        HANDLE process;
        ~HolderEnd() {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    } holderEnd{holder};
    ASSERT_TRUE(window_driver::WaitUntil([&] { return Exists(ready); }));
    ASSERT_FALSE(DeleteFileA((sqlTarget + "verlib.dll").c_str()));   // really in use

    AddProduct("NT", "NTAGENT", srv_config::kVersionNtAgent, newer);
    AddProduct("SQL", "DBASQL", srv_config::kVersionSqlAgent, newer);
    pack_.Write("catalog.ini", CrLf(catalogue_));
    pack_.Write("update.icf", CrLf(icf_));
    for (const char* file : {"update.exe", "tackle.dll"})
        ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (pack_.Path() + file).c_str(), FALSE)) << file;

    ProgramResult result = RunProgram("\"" + pack_.Path() + "update.exe\" /QC", 240000);
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    // The engine's request for the in-use file is read as a cleanup at the next restart, not as a
    // restart the run needs: update.exe says so in its log and still ends with success (a restart is
    // asked for only by a catalogue record with "Reboot=yes" or a "MustReboot" request).
    EXPECT_EQ(result.exitCode, 0u);
    const std::vector<std::string> log = LogMessages(pack_.Read("temp\\OVSPsetup.LOG"));
    EXPECT_EQ(CountOf(log, "Setup failed to cleanup some temporary files. These files will be removed next time you "
                           "reboot your system."),
              1u);
    DWORD request = 0;
    EXPECT_FALSE(engine.QueryDword("Reboot", &request));   // read once, and gone
    EXPECT_EQ(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (pack_.Path() + "SpError.txt").c_str()), 0u)
        << pack_.Read("SpError.txt");

    // Both new libraries are in place under their name at once; only the one in use left a copy aside.
    const std::string newBytes = FileText(newer);
    ASSERT_FALSE(newBytes.empty());
    EXPECT_TRUE(FileText(ntTarget + "verlib.dll") == newBytes);
    EXPECT_EQ(FilesIn(ntTarget), (std::vector<std::string>{"NT.dll", "NT.exe", "verlib.dll"}));
    EXPECT_TRUE(FileText(sqlTarget + "verlib.dll") == newBytes);
    std::string aside;
    for (const std::string& name : FilesIn(sqlTarget))
        if (name != "SQL.dll" && name != "SQL.exe" && name != "verlib.dll") aside = name;
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(FilesIn(sqlTarget).size(), 4u);
    EXPECT_TRUE(FileText(sqlTarget + aside) == FileText(older));
    // The delete of the old copy waits in the machine's list (read while this test keeps Wine running).
    EXPECT_NE(PendingRenames().find(Lower(sqlTarget + aside).substr(2)), std::string::npos) << aside;

    TerminateProcess(holder, 0);
    WaitForSingleObject(holder, 10000);
    ProgramResult reboot = RunProgram("wineboot.exe -r", 120000, "C:\\");
    ASSERT_TRUE(reboot.started);
    EXPECT_TRUE(window_driver::WaitUntil([&] { return !Exists(sqlTarget + aside); }, 30000)) << aside;
    EXPECT_TRUE(FileText(sqlTarget + "verlib.dll") == newBytes);
}

}  // namespace
