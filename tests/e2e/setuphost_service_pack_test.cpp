// A service pack of two products from end to end under Wine: update.exe /QC runs each product's
// setuphost with mender.dll (SETUP.INF, profile and archives made by mfpack.exe) on a seeded machine:
// the product record, uninstall entries of the suite and a dummy service of the suite running. The
// suite's keys and the service belong to this test while it runs.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "mender/srv_config.h"
#include "tackle/product_struct.h"
#include "tackle/service.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"

namespace {

const char kProductsKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";
const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kDiscovery[] = "OVSDiscoverySvc";

std::string FileText(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    if (!text.empty()) ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    return text;
}

class ServicePackRun : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = pack_.Path() + "temp\\";
        CreateDirectoryA(temp_.c_str(), nullptr);
        CreateDirectoryA((pack_.Path() + "input\\").c_str(), nullptr);
        SetEnvironmentVariableA("TMP", temp_.c_str());
        // The server's record, version 7 build 2200, which both products' setups check.
        tagProductStruct record;
        record.SetProductCode(36);
        record.SetVersionBuild(tagProductStruct::PackVersionBuild(7, 0, 2200));
        record.UpdateCheckValue();
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
        RegistryKey products;
        ASSERT_EQ(products.Create(HKEY_LOCAL_MACHINE, kProductsKey), ERROR_SUCCESS);
        ASSERT_EQ(products.SetBinary("LumoraAB", record.bytes, tagProductStruct::kSize), ERROR_SUCCESS);
        // The two parts the patches are for, with their folders, as the environment check finds them.
        ASSERT_EQ(products.SetBinary("ClientAgentNT", record.bytes, tagProductStruct::kSize), ERROR_SUCCESS);
        ASSERT_EQ(products.SetBinary("SQL_DBagent", record.bytes, tagProductStruct::kSize), ERROR_SUCCESS);
        RegistryKey agent, sqlAgent;
        ASSERT_EQ(agent.Create(HKEY_LOCAL_MACHINE, std::string(kSuiteKey) + "\\Lumora Norvale Backup\\ClientAgent\\Common"),
                  ERROR_SUCCESS);
        ASSERT_EQ(agent.SetString("Path", pack_.Path() + "NT-target\\"), ERROR_SUCCESS);
        ASSERT_EQ(sqlAgent.Create(HKEY_LOCAL_MACHINE, std::string(kSuiteKey) +
                                                          "\\Lumora Norvale Backup\\DSAgent\\CurrentVersion\\Agent\\dbasql70"),
                  ERROR_SUCCESS);
        ASSERT_EQ(sqlAgent.SetString("dll", pack_.Path() + "SQL-target\\dbasql70.dll"), ERROR_SUCCESS);
        for (const char* code : {srv_config::kCodeRemoteOption, srv_config::kCodeSybaseAgent}) {
            RegistryKey entry;
            ASSERT_EQ(entry.Create(HKEY_LOCAL_MACHINE, kUninstall + std::string(code)), ERROR_SUCCESS);
            ASSERT_EQ(entry.SetString("UninstallString", "MsiExec.exe /I" + std::string(code) + " /qb"), ERROR_SUCCESS);
        }
        // The suite's discovery service, running before the update.
        CService::RemoveService(kDiscovery);
        const std::string service = "\"" + BinDir() + "test_service.exe\" --start-steps 1 --stop-steps 1 --step-ms 20";
        ASSERT_EQ(CService::InstallService(kDiscovery, nullptr, service.c_str(), SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_DEMAND_START, nullptr, nullptr, nullptr, nullptr),
                  1);
        ASSERT_EQ(CService::StartServiceA(kDiscovery, 1), 1);
    }
    void TearDown() override {
        CService::RemoveService(kDiscovery);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
        for (const char* code : {srv_config::kCodeRemoteOption, srv_config::kCodeSybaseAgent})
            RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kUninstall + std::string(code));
    }

    // One product's folder: setuphost with the engine, SETUP.INF for its short name, a version 7 patch
    // library, an archive of two files and the profile that puts them into <pack>\<folder>-target\.
    void AddProduct(const std::string& folder, const std::string& shortName) {
        const std::string product = pack_.Path() + folder + "\\";
        const std::string target = pack_.Path() + folder + "-target\\";
        CreateDirectoryA(product.c_str(), nullptr);
        for (const char* file : {"setuphost.exe", "mender.dll", "tackle.dll"})
            ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (product + file).c_str(), FALSE)) << file;
        ASSERT_TRUE(CopyFileA((BinDir() + "version_7.dll").c_str(), (product + "patchver.dll").c_str(), FALSE));
        pack_.Write(folder + "\\SETUP.INF",
                    CrLf("[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=" + shortName +
                         "\nProdSubType=0\n[BuildNumber]\n" + shortName + "=2180,2300\n[Support]\nProductName=" + folder + "\n"));
        std::string command = "\"" + BinDir() + "mfpack.exe\" c -m 4 -d 10 \"" + product + "DISK1.MF1\"";
        for (const std::string& name : {folder + ".dll", folder + ".exe"}) {
            std::string content;
            for (int i = 0; i < 300; ++i) content += name + " line " + std::to_string(i) + "\r\n";
            command += " \"" + pack_.Write("input\\" + name, content) + "\"";
        }
        ProgramResult packed = RunProgram(command);
        ASSERT_EQ(packed.exitCode, 0u) << command;
        pack_.Write(folder + "\\setuphost.INI",
                    CrLf("[destinations]\n10=files||" + target + "\n[groups]\nFiles0=||0|0|0\n[Files0]\n"
                         "DISK1.MF1=1000|1|2|1|-1|\n[diskettes]\n1=Disk 1|\n"));
        catalogue_ += "Product=" + shortName + "\nDisplayName=" + folder + "\nProductDescriptor=HKEY_LOCAL_MACHINE\\" +
                      kProductsKey + "\\LumoraAB\nUpdateRange=2180,2300\nInstallPath=" + folder +
                      "\\setuphost.exe -SMSInstall\nInstallPathSilent=" + folder + "\\setuphost.exe -SMSInstall\n-EOF-\n";
        icf_ += shortName + "=1\n";
    }
    bool Installed(const std::string& folder, const std::string& name) const {
        return FileText(pack_.Path() + folder + "-target\\" + name).find(name + " line 299") != std::string::npos;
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

TEST_F(ServicePackRun, UpdateRunsBothProductsSetupsThroughTheServiceStep) {
    AddProduct("NT", "NTagent");
    AddProduct("SQL", "DBASQL");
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
    // Both runs point the suite's fixed uninstall entries at their verbose logs; the second finds the
    // switch already there.
    EXPECT_EQ(UninstallString(srv_config::kCodeRemoteOption),
              "MsiExec.exe /I" + std::string(srv_config::kCodeRemoteOption) + " /l*v \"" + temp_ + "LNV_RO_UNINSTALL.LOG\"");
    EXPECT_EQ(UninstallString(srv_config::kCodeSybaseAgent),
              "MsiExec.exe /I" + std::string(srv_config::kCodeSybaseAgent) + " /l*v \"" + temp_ + "LNV_SYBASEDBA_UNINSTALL.LOG\"");
    EXPECT_TRUE(CService::IsStarted(kDiscovery));
    EXPECT_EQ(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (pack_.Path() + "SpError.txt").c_str()), 0u)
        << pack_.Read("SpError.txt");

    const std::vector<std::string> log = LogMessages(pack_.Read("temp\\OVSPsetup.LOG"));
    EXPECT_EQ(CountOf(log, "CSrvDlgStep::DoModelessWork() - End."), 2u);
    EXPECT_EQ(CountOf(log, "CSrvDlgStep::UpdateRegistry() - End."), 2u);
    EXPECT_EQ(CountOf(log, "UISETUP - SetUninstallRegistryKeyForLog() - found /L*V. No need to update."), 2u);
    std::string missing;
    EXPECT_TRUE(InOrder(log, {"Begin CheckInstallInfo()!", "CSrvDlgStep::StartServices() - End", "CDoneStep::OnOK() - End",
                              "CSrvDlgStep::StartServices() - End", "CDoneStep::OnOK() - End",
                              "Lumora SP2 setup completed successfully."},
                        &missing))
        << missing;
}

}  // namespace
