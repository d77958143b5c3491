// Whole patch runs under Wine: setuphost.exe loads mender.dll from its own folder and runs the step
// chain in batch mode, with a real install profile and archives made by mfpack.exe, against a product
// record in the prefix's registry. The suite's keys belong to these tests while they run.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "tackle/product_struct.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"

namespace {

const char kMutexName[] = "NorvalePatchAppInstMutex";

// The NT agent the patch is for, at this version (version_661.dll: 6.61) and build, its folder C:\.
bool InstallProduct(uint16_t build, uint8_t major = 6, uint8_t minor = 61) {
    return SeedClientAgent(major, minor, build, "C:\\");
}

// A product's folder in a service pack: setuphost with the engine, SETUP.INF, the version library,
// the install profile and the archives; files go to <pack>\target\.
class PatchRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The service pack's folder has a blank in its name, as "Service Pack 2" folders do.
        root_ = pack_.Path() + kRoot;
        CreateDirectoryA(root_.c_str(), nullptr);
        product_ = root_ + "NT\\";
        target_ = pack_.Path() + "target\\";
        temp_ = pack_.Path() + "temp\\";
        for (const std::string& folder : {product_, temp_, pack_.Path() + "input\\"})
            CreateDirectoryA(folder.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", temp_.c_str());
        ASSERT_EQ(AddEngineSetup(product_, "version_661.dll"), "");
        Write("SETUP.INF", "[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=NTAGENT\nProdSubType=0\n"
                           "[BuildNumber]\nNTAGENT=2180,2300\n[Support]\nProductName=NT Agent\n");
        pack_.Write(kRoot + "update.icf", CrLf("[Install]\nNTagent=1\n"));
        ASSERT_TRUE(InstallProduct(2200));
    }
    void TearDown() override { RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey); }

    void Write(const std::string& name, const std::string& text) { pack_.Write(kRoot + "NT\\" + name, CrLf(text)); }

    // An archive of the named files (each holding its own name a few hundred times) for destination 10.
    void Archive(const std::string& archive, const std::vector<std::string>& files) {
        std::string command = "\"" + BinDir() + "mfpack.exe\" c -m 4 -d 10 \"" + product_ + archive + "\"";
        for (const std::string& name : files) {
            command += " \"" + pack_.Write("input\\" + name, PackedText(name)) + "\"";
        }
        ProgramResult packed = RunProgram(command);
        ASSERT_TRUE(packed.started);
        ASSERT_EQ(packed.exitCode, 0u) << command;
    }

    // The profile: destination 10 is <pack>\target, one group per archive.
    void Profile(const std::vector<std::string>& archives) {
        std::string text = "[destinations]\n10=files||" + target_ + "\n[groups]\n";
        for (size_t i = 0; i < archives.size(); ++i) text += "Files" + std::to_string(i) + "=||0|0|0\n";
        for (size_t i = 0; i < archives.size(); ++i)
            text += "[Files" + std::to_string(i) + "]\n" + archives[i] + "=1000|1|2|" + std::to_string(i + 1) + "|-1|\n";
        text += "[diskettes]\n1=Disk 1|\n";
        Write("setuphost.INI", text);
    }

    // Damages the data of the archive's last member (the middle of its last quarter).
    void Damage(const std::string& archive) {
        const std::string path = product_ + archive;
        std::string bytes = FileText(path);
        ASSERT_GT(bytes.size(), 800u);
        bytes[bytes.size() - bytes.size() / 8] ^= 0x55;
        bytes[bytes.size() - bytes.size() / 8 + 1] ^= 0x55;
        ASSERT_TRUE(WriteBytes(path, bytes));
        // The archive tool agrees that it is damaged.
        ProgramResult tested = RunProgram("\"" + BinDir() + "mfpack.exe\" t \"" + path + "\"");
        ASSERT_EQ(tested.exitCode, 2u);
    }

    ProgramResult Setup(const std::string& extra = std::string()) {
        return RunProgram("\"" + product_ + "setuphost.exe\" -SMSInstall:" + root_ + "update.icf" + extra, 90000);
    }
    std::vector<std::string> Log() const { return LogMessages(pack_.Read("temp\\OVSPsetup.LOG")); }
    bool LogHas(const std::string& line) const { return CountOf(Log(), line) > 0; }
    int Errors() const { return ErrorCountIn(root_ + "SpError.txt"); }
    std::string Error(int n) const { return ErrorIn(root_ + "SpError.txt", n); }
    bool Installed(const std::string& name) const {
        return FileText(target_ + name).find(name + " line 299") != std::string::npos;
    }

    const std::string kRoot = "sp files\\";
    TempDir pack_;
    std::string root_, product_, target_, temp_;
};

TEST_F(PatchRun, ABatchRunInstallsTheFilesAndEndsWithZero) {
    Archive("DISK1.MF1", {"agent.dll", "agent.exe"});
    Profile({"DISK1.MF1"});
    const std::string mif = pack_.Path() + "nt.mif";
    const size_t setupLogBefore = FileText("C:\\MENDER.LOG").size();
    ProgramResult result = Setup(" -MIF:" + mif);
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(Installed("agent.dll"));
    EXPECT_TRUE(Installed("agent.exe"));
    EXPECT_EQ(Errors(), 0) << pack_.Read(kRoot + "SpError.txt");

    std::string missing;
    EXPECT_TRUE(InOrder(Log(), {"Begin CheckInstallInfo()!", " - Patch Version = 6; Patch Build = 1234",
                                " - Existing Version = 6; Existing Build = 2200", "========================",
                                "Installing Service Pack", "CDoneStep::OnOK() - Start", "CDoneStep::OnOK() - End",
                                std::string(65, '-')},
                        &missing))
        << missing;
    // The setup log of the run, and the MIF the host prepared, closed as completed.
    const std::string setupLog = FileText("C:\\MENDER.LOG").substr(setupLogBefore);
    EXPECT_NE(setupLog.find("\tCopying Files ...\r\n"), std::string::npos) << setupLog;
    EXPECT_NE(setupLog.find("\tInstallation Completed.\r\n"), std::string::npos) << setupLog;
    const std::string status = FileText(mif);
    EXPECT_NE(status.find("Installation Completed"), std::string::npos) << status;
    EXPECT_NE(status.find("SUCCESS"), std::string::npos) << status;
}

TEST_F(PatchRun, APatchForOtherBuildsChangesNothing) {
    Archive("DISK1.MF1", {"agent.dll"});
    Profile({"DISK1.MF1"});
    ASSERT_TRUE(InstallProduct(2400));
    ProgramResult result = Setup();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1603u);
    EXPECT_FALSE(Installed("agent.dll"));
    EXPECT_TRUE(LogHas(" - Setup detects that the product installed is NOT upgradable."));
    EXPECT_FALSE(LogHas("Installing Service Pack"));
}

TEST_F(PatchRun, ASecondRunWhileOneHoldsTheMachineDoesNothing) {
    Archive("DISK1.MF1", {"agent.dll"});
    Profile({"DISK1.MF1"});
    HANDLE held = CreateMutexA(nullptr, TRUE, kMutexName);
    ASSERT_NE(held, nullptr);
    ProgramResult result = Setup();
    ReleaseMutex(held);
    CloseHandle(held);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1603u);
    EXPECT_FALSE(Installed("agent.dll"));
    EXPECT_FALSE(LogHas("CDoneStep::OnOK() - Start"));
}

TEST_F(PatchRun, ADamagedMemberEndsABatchRunWithoutAnyWindowAndSaysWhere) {
    Archive("DISK1.MF1", {"agent.dll"});
    Archive("DISK2.MF1", {"agent.exe"});
    Damage("DISK1.MF1");
    Profile({"DISK1.MF1", "DISK2.MF1"});
    ProgramResult result = Setup();
    ASSERT_FALSE(result.timedOut);   // nothing waited for a person
    EXPECT_EQ(result.exitCode, 1603u);
    EXPECT_FALSE(Installed("agent.dll"));
    EXPECT_FALSE(Installed("agent.exe"));   // the pack is checked before anything is changed
    ASSERT_GE(Errors(), 1);
    EXPECT_NE(Error(1).find("'DISK1.MF1' is damaged, member 'agent.dll'"), std::string::npos) << Error(1);
    EXPECT_EQ(Error(Errors()).rfind("Setup stopped at step 1559: ", 0), 0u) << Error(Errors());
    EXPECT_FALSE(LogHas("CDoneStep::OnOK() - Start"));
}

TEST_F(PatchRun, WithIgnoreErrorsADamagedSourceIsPassedOver) {
    Archive("DISK1.MF1", {"agent.dll"});
    Archive("DISK2.MF1", {"agent.exe"});
    Damage("DISK1.MF1");
    Profile({"DISK1.MF1", "DISK2.MF1"});
    ProgramResult result = Setup(" -IgnoreErrors");
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_FALSE(Installed("agent.dll"));
    EXPECT_TRUE(Installed("agent.exe"));
    // The failure is still on record for the update program.
    ASSERT_GE(Errors(), 1);
    EXPECT_NE(Error(1).find("DISK1.MF1"), std::string::npos) << Error(1);
    EXPECT_TRUE(LogHas("CDoneStep::OnOK() - End"));
}

TEST_F(PatchRun, AProfileWithoutDestinationsStopsAtTheReadingStep) {
    Archive("DISK1.MF1", {"agent.dll"});
    Write("setuphost.INI", "[groups]\nFiles0=||0|0|0\n[Files0]\nDISK1.MF1=1000|1|2|1|-1|\n");
    ProgramResult result = Setup();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1603u);
    EXPECT_FALSE(Installed("agent.dll"));
    ASSERT_GE(Errors(), 1);
    EXPECT_EQ(Error(Errors()).rfind("Setup stopped at step 114: Setup cannot continue [19.0 (CInstallProfileException)] "
                                    "Incomplete or missing profile.",
                                    0),
              0u)
        << Error(Errors());
}

// The one run through every piece: update.exe /QC finds the product eligible and starts setuphost from
// the catalogue, which applies the patch with mender.dll.
TEST_F(PatchRun, TheUpdateProgramRunsSetuphostAsAProductsSetup) {
    // The update program updates products from version 7 on: a version 7 patch for a version 7 agent.
    ASSERT_TRUE(CopyFileA((BinDir() + "version_7.dll").c_str(), (product_ + "patchver.dll").c_str(), FALSE));
    ASSERT_TRUE(InstallProduct(2200, 7, 0));
    Archive("DISK1.MF1", {"agent.dll", "agent.exe"});
    Profile({"DISK1.MF1"});
    for (const char* file : {"update.exe", "tackle.dll"})
        ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (root_ + file).c_str(), FALSE)) << file;
    pack_.Write(kRoot + "catalog.ini",
                CrLf("ProductTitle=Lumora SP2\nProductGroup=Lumora\nProduct=NTagent\nDisplayName=NT Agent\n"
                     "ProductDescriptor=HKEY_LOCAL_MACHINE\\" + std::string(kProducts) + "\\LumoraAB\n"
                     "UpdateRange=2180,2300\nInstallPath=NT\\setuphost.exe -SMSInstall\n"
                     "InstallPathSilent=NT\\setuphost.exe -SMSInstall\n-EOF-\n"));

    ProgramResult result = RunProgram("\"" + root_ + "update.exe\" /QC", 120000);
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(Installed("agent.dll"));
    EXPECT_TRUE(Installed("agent.exe"));
    EXPECT_EQ(Errors(), 0) << pack_.Read(kRoot + "SpError.txt");
    std::string missing;
    // The update program quotes the setup's path and the ICF's, which hold a blank.
    EXPECT_TRUE(InOrder(Log(), {"InstallComponentStep - DoInstall - \"" + root_ + "NT\\setuphost.exe\" -SMSInstall:\"" +
                                    root_ + "update.icf\"",
                                "Begin CheckInstallInfo()!", "Installing Service Pack", "CDoneStep::OnOK() - End",
                                "Lumora SP2 setup completed successfully.", "*** END OF SETUP ***"},
                        &missing))
        << missing;
}

}  // namespace
