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

std::string FileText(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    if (!text.empty()) ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    return text;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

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
        for (const char* file : {"setuphost.exe", "mender.dll", "tackle.dll"})
            ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (product_ + file).c_str(), FALSE)) << file;
        ASSERT_TRUE(CopyFileA((BinDir() + "version_7.dll").c_str(), (product_ + "patchver.dll").c_str(), FALSE));
        pack_.Write("NT\\SETUP.INF", CrLf("[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=NTagent\n"
                                          "ProdSubType=0\nDiscovery=1\n[BuildNumber]\nNTagent=2180,2300\n"));
        pack_.Write("update.icf", CrLf("[Install]\nNTagent=1\n"));
        pack_.Write("agent\\agent.dll", kOldAgent);

        tagProductStruct record;
        record.SetProductCode(36);
        record.SetVersionBuild(tagProductStruct::PackVersionBuild(7, 0, 2200));
        record.UpdateCheckValue();
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
        RegistryKey products, agent;
        ASSERT_EQ(products.Create(HKEY_LOCAL_MACHINE, kProducts), ERROR_SUCCESS);
        for (const char* name : {"LumoraAB", "ClientAgentNT"})
            ASSERT_EQ(products.SetBinary(name, record.bytes, tagProductStruct::kSize), ERROR_SUCCESS);
        ASSERT_EQ(agent.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\ClientAgent\\Common"),
                  ERROR_SUCCESS);
        ASSERT_EQ(agent.SetString("Path", agent_), ERROR_SUCCESS);

        CService::RemoveService(kDiscovery);
        const std::string service = "\"" + BinDir() + "test_service.exe\" --start-steps 1 --stop-steps 1 --step-ms 20 --record \"" +
                                    pack_.Path() + "services.txt\"";
        ASSERT_EQ(CService::InstallService(kDiscovery, nullptr, service.c_str(), SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_DEMAND_START, nullptr, nullptr, nullptr, nullptr),
                  1);
        ASSERT_EQ(CService::StartServiceA(kDiscovery, 1), 1);
    }
    void TearDown() override {
        CService::RemoveService(kDiscovery);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
    }

    // An archive of agent.dll and agent.exe (each its own name a few hundred times) for the agent's
    // folder, with more options for mfpack (a method, a volume size).
    void Archive(const std::string& archive, const std::string& options = std::string()) {
        std::string command = "\"" + BinDir() + "mfpack.exe\" c -d 0 -o newer " + options + " \"" + product_ + archive + "\"";
        for (const std::string& name : {"agent.dll", "agent.exe"}) {
            std::string content;
            for (int i = 0; i < 300; ++i) content += name + " line " + std::to_string(i) + "\r\n";
            command += " \"" + pack_.Write("input\\" + name, content) + "\"";
        }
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
    std::string Error(int n) const {
        char text[1024] = {};
        GetPrivateProfileStringA("ERROR", ("ERROR" + std::to_string(n)).c_str(), "", text, sizeof text,
                                 (pack_.Path() + "SpError.txt").c_str());
        return text;
    }
    // Every line of the error summary, one per line.
    std::string AllErrors() const {
        std::string all;
        for (int n = 1; n <= Errors(); ++n) all += Error(n) + "\n";
        return all;
    }
    int Errors() const {
        return static_cast<int>(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (pack_.Path() + "SpError.txt").c_str()));
    }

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
