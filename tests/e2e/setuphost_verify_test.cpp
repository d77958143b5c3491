// The pack is checked before the machine changes: a batch run of setuphost.exe with the engine whose
// archive is damaged, cut, short of members or of a volume, or whose source is missing ends with 1603
// before any service is stopped or any file written, and its error summary names the source and the
// member. The same machine with a sound pack is patched, its service stopped and started again, which
// shows that the failing runs had something to change. The suite's keys and the service belong to
// these tests while they run.
#include <windows.h>

#include <functional>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "tackle/product_struct.h"
#include "tackle/service.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"

namespace {

const char kDiscovery[] = "OVSDiscoverySvc";
const char kOldAgent[] = "the installed agent.dll\r\n";

// The NT agent at build 2200 with its folder <pack>\agent\ holding an older agent.dll, the discovery
// service running (recording its starts and stops), and the agent's patch in <pack>\NT\.
class VerifyRun : public ::testing::Test {
public:
    void SetUp() override {
        product_ = pack_.Path() + "NT\\";
        agent_ = pack_.Path() + "agent\\";
        for (const std::string& folder : {product_, agent_, pack_.Path() + "temp\\", pack_.Path() + "input\\"})
            CreateDirectoryA(folder.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", (pack_.Path() + "temp\\").c_str());
        ASSERT_EQ(AddEngineSetup(product_, "version_7.dll"), "");
        pack_.Write("NT\\SETUP.INF", CrLf("[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=NTagent\n"
                                          "ProdSubType=0\nDiscovery=1\n[BuildNumber]\nNTagent=2180,2300\n"));
        pack_.Write("update.icf", CrLf("[Install]\nNTagent=1\n"));
        pack_.Write("agent\\agent.dll", kOldAgent);

        ASSERT_TRUE(SeedClientAgent(7, 0, 2200, agent_));
        ASSERT_TRUE(StartTestService(kDiscovery, "--start-steps 1 --stop-steps 1 --step-ms 20 --record \"" + pack_.Path() +
                                                     "services.txt\""));
    }
    void TearDown() override {
        CService::RemoveService(kDiscovery);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
    }

    // An archive of agent.dll and agent.exe (each its own name a few hundred times) for the agent's
    // folder, with more options for mfpack (a method, a volume size).
    void Archive(const std::string& archive, const std::string& options = std::string()) {
        std::string command = "\"" + BinDir() + "mfpack.exe\" c -d 0 -o newer " + options + " \"" + product_ + archive + "\"";
        for (const char* name : {"agent.dll", "agent.exe"})
            command += " \"" + pack_.Write(std::string("input\\") + name, PackedText(name)) + "\"";
        ProgramResult packed = RunProgram(command);
        ASSERT_EQ(packed.exitCode, 0u) << command;
    }
    // The profile: one group with the named source lines ("name=size|kind|files|order|destination|").
    void Profile(const std::string& lines) {
        pack_.Write("NT\\setuphost.INI", CrLf("[destinations]\n0=agent||\n[groups]\nNTagent=||0|0|0\n[NTagent]\n" + lines +
                                              "[diskettes]\n1=Disk 1|\n"));
    }
    ProgramResult RunSetup() {
        return RunProgram("\"" + product_ + "setuphost.exe\" -SMSInstall:" + pack_.Path() + "update.icf", 120000);
    }
    std::string Error(int n) const { return ErrorIn(pack_.Path() + "SpError.txt", n); }
    // Every line of the error summary, one per line.
    std::string AllErrors() const {
        std::string all;
        for (int n = 1; n <= Errors(); ++n) all += Error(n) + "\n";
        return all;
    }
    int Errors() const { return ErrorCountIn(pack_.Path() + "SpError.txt"); }

    TempDir pack_;
    std::string product_, agent_;
};

TEST_F(VerifyRun, ASoundPackIsAppliedWithItsServiceStoppedAndStartedAgain) {
    Archive("DISK1.MF1");
    Profile("DISK1.MF1=20000|1|2|1|-1|\n");
    DeleteFileA((pack_.Path() + "services.txt").c_str());
    ProgramResult result = RunSetup();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u) << pack_.Read("SpError.txt");
    EXPECT_NE(FileText(agent_ + "agent.dll").find("agent.dll line 299"), std::string::npos);
    EXPECT_NE(FileText(agent_ + "agent.exe").find("agent.exe line 299"), std::string::npos);
    EXPECT_EQ(pack_.Read("services.txt"), "stopped OVSDiscoverySvc\r\nstarted OVSDiscoverySvc\r\n");
    EXPECT_TRUE(CService::IsStarted(kDiscovery));
}

TEST_F(VerifyRun, AMissingOrDamagedSourceEndsTheRunBeforeAnythingChanges) {
    struct Case {
        const char* what;
        std::function<void(VerifyRun&)> prepare;
        const char* error;   // part of a line of the error summary
    };
    const Case cases[] = {
        {"a member's data damaged",
         [](VerifyRun& run) {
             run.Archive("DISK1.MF1", "-m 2");
             std::string bytes = FileText(run.product_ + "DISK1.MF1");
             bytes[bytes.size() - 100] ^= 0x55;   // inside agent.exe, the last member
             WriteBytes(run.product_ + "DISK1.MF1", bytes);
             run.Profile("DISK1.MF1=20000|1|2|1|-1|\n");
         },
         "The source 'DISK1.MF1' is damaged, member 'agent.exe': "},
        {"fewer members than the profile names",
         [](VerifyRun& run) {
             run.Archive("DISK1.MF1");
             run.Profile("DISK1.MF1=20000|1|3|1|-1|\n");
         },
         "The source 'DISK1.MF1' is damaged: it holds 2 members, the install profile names 3"},
        {"bytes after the last member",
         [](VerifyRun& run) {
             run.Archive("DISK1.MF1");
             WriteBytes(run.product_ + "DISK1.MF1", FileText(run.product_ + "DISK1.MF1") + "mfen and no more");
             run.Profile("DISK1.MF1=20000|1|2|1|-1|\n");
         },
         "The source 'DISK1.MF1' is damaged: it is cut short after its member 2"},
        {"a volume of the set missing",
         [](VerifyRun& run) {
             run.Archive("DISK1.MF1", "-m 2 -v 2048");
             ASSERT_TRUE(DeleteFileA((run.product_ + "disk1.mf3").c_str()));
             run.Profile("DISK1.MF1=20000|1|2|1|-1|\n");
         },
         "A volume of the source 'DISK1.MF1' cannot be found (member 'agent."},
        {"a second source missing",
         [](VerifyRun& run) {
             run.Archive("DISK1.MF1");
             run.Profile("DISK1.MF1=20000|1|2|1|-1|\nreadme.txt=100|0|1|2|0|\n");
         },
         "The source 'readme.txt' cannot be found in '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA((pack_.Path() + "SpError.txt").c_str());
        DeleteFileA((pack_.Path() + "services.txt").c_str());
        for (const char* name : {"DISK1.MF1", "disk1.mf2", "disk1.mf3", "disk1.mf4", "disk1.mf5", "disk1.mf6", "disk1.mf7"})
            DeleteFileA((product_ + name).c_str());
        c.prepare(*this);
        ProgramResult result = RunSetup();
        ASSERT_FALSE(result.timedOut);   // nothing waited for a person
        EXPECT_EQ(result.exitCode, 1603u);
        EXPECT_EQ(FileText(agent_ + "agent.dll"), kOldAgent);
        EXPECT_FALSE(pack_.Exists("agent\\agent.exe"));
        EXPECT_EQ(pack_.Read("services.txt"), "");   // the service was never stopped
        EXPECT_TRUE(CService::IsStarted(kDiscovery));
        ASSERT_GE(Errors(), 2) << pack_.Read("SpError.txt");
        EXPECT_NE(AllErrors().find(c.error), std::string::npos) << AllErrors();
        EXPECT_EQ(Error(Errors()).rfind("Setup stopped at step 1559: ", 0), 0u) << Error(Errors());
    }
}

}  // namespace
