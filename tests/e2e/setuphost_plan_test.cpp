// The engine's plan under Wine: setuphost.exe -Plan:<file> on a seeded machine (the NT agent at build
// 2200 in its range, a running service of the suite that the update stops, a suite process it ends, a
// library held open by a running program) writes what a batch run would do and changes nothing; the
// batch run afterwards does what the plan said, file by file. A plan that cannot be made fails with
// its reason as the last line. The suite's keys and the service belong to these tests while they run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "common/registry_key.h"
#include "mender/srv_config.h"
#include "tackle/product_struct.h"
#include "tackle/service.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"
#include "tests/win/support/window_driver.h"

// Declared by the headers only for later systems than the project targets; Wine and Windows have it.
extern "C" __declspec(dllimport) DWORD WINAPI GetProcessId(HANDLE process);

namespace {

const char kProductsKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";
const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kDiscovery[] = "OVSDiscoverySvc";

std::string FileBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// Every file below `folder` (but `skip`) with its attributes, time and bytes, one text per file.
void SnapshotFiles(const std::string& folder, const std::string& skip, std::map<std::string, std::string>* out) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + name;
        if (_stricmp(path.c_str(), skip.c_str()) == 0) continue;
        const unsigned long long time =
            static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32 | found.ftLastWriteTime.dwLowDateTime;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*out)[path + "\\"] = "folder";
            SnapshotFiles(path + "\\", skip, out);
        } else {
            (*out)[path] = std::to_string(found.dwFileAttributes) + " " + std::to_string(time) + " " + FileBytes(path);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

// Every value below a key of HKEY_LOCAL_MACHINE, as "path\name" -> type and data.
void SnapshotKey(const std::string& path, std::map<std::string, std::string>* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    (*out)[path + "\\"] = "key";
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD nameSize = sizeof name, type = 0, dataSize = 1 << 20;
        std::vector<BYTE> data(dataSize);
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
        (*out)[path + "\\" + name] = std::to_string(type) + " " + std::string(data.begin(), data.begin() + dataSize);
    }
    std::vector<std::string> children;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string& child : children) SnapshotKey(path + "\\" + child, out);
}

class PlanRun : public ::testing::Test {
protected:
    void SetUp() override {
        product_ = pack_.Path() + "NT\\";
        target_ = pack_.Path() + "NT-target\\";
        temp_ = pack_.Path() + "temp\\";
        agents_ = pack_.Path() + "agents\\";
        for (const std::string& folder : {product_, target_, temp_, agents_, pack_.Path() + "input\\"})
            CreateDirectoryA(folder.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", temp_.c_str());
        SeedMachine(2200);
        // The suite's discovery service runs; the patch's SETUP.INF says the update stops it.
        ASSERT_TRUE(StartTestService(kDiscovery, "--start-steps 1 --stop-steps 1 --step-ms 20"));
    }
    void TearDown() override {
        for (HANDLE process : processes_) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
        CService::RemoveService(kDiscovery);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
        for (const char* product : {srv_config::kCodeNtAgent, srv_config::kCodeServer})
            RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kUninstall + std::string(product));
    }

    // The server (of product type `code`) and the NT agent at `build` of version 7.0, both in the
    // agents' folder, their uninstall entries, the server's SNMP key and the engine's key for restart
    // requests.
    void SeedMachine(uint16_t build, uint32_t code = 36) {
        tagProductStruct record;
        record.SetProductCode(code);
        record.SetVersionBuild(tagProductStruct::PackVersionBuild(7, 0, build));
        record.UpdateCheckValue();
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
        RegistryKey products, client, entry, engine;
        ASSERT_EQ(products.Create(HKEY_LOCAL_MACHINE, kProductsKey), ERROR_SUCCESS);
        for (const char* name : {"LumoraAB", "ClientAgentNT"})
            ASSERT_EQ(products.SetBinary(name, record.bytes, tagProductStruct::kSize), ERROR_SUCCESS);
        ASSERT_EQ(client.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\ClientAgent\\Common"),
                  ERROR_SUCCESS);
        ASSERT_EQ(client.SetString("Path", agents_), ERROR_SUCCESS);
        ASSERT_EQ(engine.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Quillon"), ERROR_SUCCESS);
        RegistryKey server, snmp;
        ASSERT_EQ(server.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Base\\Path"), ERROR_SUCCESS);
        ASSERT_EQ(server.SetString("HOME", agents_), ERROR_SUCCESS);
        ASSERT_EQ(snmp.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Base\\SNMP"), ERROR_SUCCESS);
        ASSERT_EQ(snmp.SetString("Community", "public"), ERROR_SUCCESS);
        for (const std::string& product : {std::string(srv_config::kCodeNtAgent), std::string(srv_config::kCodeServer)}) {
            ASSERT_EQ(entry.Create(HKEY_LOCAL_MACHINE, kUninstall + product), ERROR_SUCCESS);
            ASSERT_EQ(entry.SetString("UninstallString", "MsiExec.exe /I" + product), ERROR_SUCCESS);
        }
    }

    // The product's folder of the pack (`shortName`: NTAGENT, the NT agent, or NVNT, the server): one
    // archive (newer-only members) of a new text file, a text file that replaces an older one, a
    // library 2.0 over an installed 1.0 held open by a running program, and a library 1.0 that an
    // installed 2.0 keeps out. The answer file asks the update to end the suite's processes; the
    // universal agent's runs (the NT agent's update ends it, the server's does not).
    void BuildProduct(const std::string& shortName = "NTAGENT") {
        for (const char* file : {"setuphost.exe", "mender.dll", "tackle.dll"})
            ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (product_ + file).c_str(), FALSE)) << file;
        for (const std::string& name : {std::string("patchver.dll"), std::string(srv_config::kVersionNtAgent),
                                        std::string(srv_config::kVersionServer)})
            ASSERT_TRUE(CopyFileA((BinDir() + "version_70_2250.dll").c_str(), (product_ + name).c_str(), FALSE));
        pack_.Write("NT\\SETUP.INF", CrLf("[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=" + shortName +
                                          "\nProdSubType=0\nDiscovery=1\n[BuildNumber]\n" + shortName + "=2180,2300\n"
                                          "[Support]\nProductName=NT\n"));
        pack_.Write("NT\\SETUP.ICF", CrLf("[StopServices]\nTerminateService=1\n"));
        const std::string older = BinDir() + "verlib_100.dll", newer = BinDir() + "verlib_200.dll";
        std::string text;
        for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\r\n";
        newBytes_["NT.dll"] = "NT.dll\r\n" + text;
        newBytes_["NT.exe"] = "NT.exe\r\n" + text;
        newBytes_["verlib.dll"] = FileBytes(newer);
        newBytes_["keep.dll"] = FileBytes(older);
        std::string command = "\"" + BinDir() + "mfpack.exe\" c -m 4 -d 10 -o newer \"" + product_ + "DISK1.MF1\"";
        for (const char* name : {"NT.dll", "NT.exe", "verlib.dll", "keep.dll"})
            command += " \"" + pack_.Write(std::string("input\\") + name, newBytes_[name]) + "\"";
        ProgramResult packed = RunProgram(command);
        ASSERT_EQ(packed.exitCode, 0u) << command;
        pack_.Write("NT\\setuphost.INI", CrLf("[destinations]\n10=files||" + target_ +
                                              "\n[groups]\nFiles0=||0|0|0\n[Files0]\nDISK1.MF1=1000|1|4|1|-1|\n"
                                              "[diskettes]\n1=Disk 1|\n"));

        // Installed: the older text file (an old time), library 1.0 held by a program, library 2.0.
        HANDLE exe = CreateFileA((target_ + "NT.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(exe, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(exe, "old\r\n", 5, &written, nullptr);
        SYSTEMTIME old = {2001, 5, 0, 1, 12, 0, 0, 0};
        FILETIME oldTime;
        SystemTimeToFileTime(&old, &oldTime);
        SetFileTime(exe, nullptr, nullptr, &oldTime);
        CloseHandle(exe);
        ASSERT_TRUE(CopyFileA(older.c_str(), (target_ + "verlib.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(newer.c_str(), (target_ + "keep.dll").c_str(), FALSE));
        oldBytes_ = {{"NT.exe", "old\r\n"}, {"verlib.dll", FileBytes(older)}, {"keep.dll", FileBytes(newer)}};

        holder_ = Start(BinDir() + "library_holder.exe", target_ + "verlib.dll", "held");
        const std::string agentDir = pack_.Path() + "agentproc\\";
        CreateDirectoryA(agentDir.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((BinDir() + "library_holder.exe").c_str(), (agentDir + "ovsuagent.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(older.c_str(), (agentDir + "agent.dll").c_str(), FALSE));
        agent_ = Start(agentDir + "ovsuagent.exe", agentDir + "agent.dll", "agent-ready");
        ASSERT_FALSE(DeleteFileA((target_ + "verlib.dll").c_str()));   // really in use
    }

    HANDLE Start(const std::string& program, const std::string& library, const std::string& ready) {
        HANDLE process = StartProgram("\"" + program + "\" \"" + library + "\" \"" + pack_.Path() + ready + "\"");
        EXPECT_NE(process, nullptr);
        if (!process) return nullptr;
        processes_.push_back(process);
        EXPECT_TRUE(window_driver::WaitUntil([&] { return Exists(pack_.Path() + ready); }));
        return process;
    }

    // Everything a run could touch: the pack's folders (the trace log and the error file among them),
    // the engine's logs, the suite's keys, the uninstall entry, the restart list, the service and the
    // two programs.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> machine;
        SnapshotFiles(pack_.Path(), plan_, &machine);
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        for (const std::string& log : {std::string("C:\\MENDER.LOG"), std::string(windows) + "\\UNINPTCH.LOG",
                                       std::string(windows) + "\\MENDER.MIF"})
            machine[log] = Exists(log) ? FileBytes(log) : "missing";
        SnapshotKey(kSuiteKey, &machine);
        SnapshotKey(kUninstall + std::string(srv_config::kCodeNtAgent), &machine);
        RegistryKey session;
        std::vector<uint8_t> pending;
        if (session.Open(HKEY_LOCAL_MACHINE, kSessionManager) == ERROR_SUCCESS)
            session.QueryBinary("PendingFileRenameOperations", &pending);
        machine["pending renames"] = std::string(pending.begin(), pending.end());
        machine["service"] = CService::IsStarted(kDiscovery) ? "running" : "stopped";
        for (HANDLE process : {holder_, agent_})
            machine["process " + std::to_string(GetProcessId(process))] =
                WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? "running" : "ended";
        return machine;
    }

    ProgramResult RunPlan() {
        return RunProgram("\"" + product_ + "setuphost.exe\" -Plan:\"" + plan_ + "\"", 120000);
    }

    TempDir pack_;
    std::string product_, target_, temp_, agents_;
    std::string plan_ = pack_.Path() + "plan.txt";
    std::map<std::string, std::string> newBytes_, oldBytes_;
    std::vector<HANDLE> processes_;
    HANDLE holder_ = nullptr;
    HANDLE agent_ = nullptr;
};

TEST_F(PlanRun, PlanChangesNothingAndTheRunDoesWhatItSays) {
    BuildProduct();
    const std::map<std::string, std::string> before = Snapshot();
    ProgramResult result = RunPlan();
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u) << pack_.Read("plan.txt");
    const std::map<std::string, std::string> after = Snapshot();
    EXPECT_TRUE(before == after);
    for (const auto& entry : before) {
        auto other = after.find(entry.first);
        EXPECT_TRUE(other != after.end() && other->second == entry.second) << "changed: " << entry.first;
    }
    for (const auto& entry : after) EXPECT_TRUE(before.count(entry.first)) << "new: " << entry.first;

    const std::string planText = pack_.Read("plan.txt");
    EXPECT_NE(planText.find("\r\n"), std::string::npos);
    const std::vector<std::string> plan = TextLines(planText);
    const std::vector<std::string> expected = {
        "Setup kind: NTagent; component: ClientAgentNT in " + agents_,
        "Suite build: 2200; the patch: 7.0 build 2250; eligible",
        "Conditions: met",
        std::string("Service to stop: ") + kDiscovery + " (" + kDiscovery + ")",
        "Process to end: ovsuagent.exe (pid " + std::to_string(GetProcessId(agent_)) + ")",
        std::string("Service to start again: ") + kDiscovery,
        "File: add " + target_ + "NT.dll no version",
        "File: replace " + target_ + "NT.exe no version -> no version",
        "File: replace " + target_ + "verlib.dll 1.0.0.0 -> 2.0.0.0, in use",
        "File: keep " + target_ + "keep.dll 2.0.0.0 (newer version)",
    };
    EXPECT_EQ(plan, expected);

    // The batch run then does what the plan said, file by file.
    ProgramResult run = RunProgram("\"" + product_ + "setuphost.exe\" -SMSInstall", 180000);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    size_t files = 0;
    for (const std::string& line : plan) {
        if (line.compare(0, 6, "File: ") != 0) continue;
        const std::string action = line.substr(6, line.find(' ', 6) - 6);
        const size_t pathStart = 7 + action.size();
        const std::string path = line.substr(pathStart, line.find(' ', pathStart) - pathStart);
        const std::string name = path.substr(path.rfind('\\') + 1);
        ++files;
        if (action == "keep")
            EXPECT_TRUE(FileBytes(path) == oldBytes_[name]) << line;
        else
            EXPECT_TRUE(FileBytes(path) == newBytes_[name]) << line;
        if (line.find(", in use") != std::string::npos) {
            // The old copy moved aside beside it, to go at the next restart.
            size_t aside = 0;
            WIN32_FIND_DATAA found;
            HANDLE find = FindFirstFileA((target_ + "*.dll").c_str(), &found);
            for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &found))
                if (FileBytes(target_ + found.cFileName) == oldBytes_[name]) ++aside;
            if (find != INVALID_HANDLE_VALUE) FindClose(find);
            EXPECT_EQ(aside, 1u) << line;
        }
    }
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(WaitForSingleObject(agent_, 10000), static_cast<DWORD>(WAIT_OBJECT_0));   // ended
    EXPECT_EQ(WaitForSingleObject(holder_, 0), static_cast<DWORD>(WAIT_TIMEOUT));       // not in the list
    EXPECT_TRUE(CService::IsStarted(kDiscovery));
    const std::vector<std::string> log = LogMessages(pack_.Read("temp\\OVSPsetup.LOG"));
    std::string missing;
    EXPECT_TRUE(InOrder(log, {"CUpdateStep::StopDSService() - successfully stopped discovery service",
                              "CSrvDlgStep::StartDSService() - Successfully started - OVSDiscoverySvc"},
                        &missing))
        << missing;
}

// A plan that cannot be made: non-zero exit, the reason as the last line, and still nothing changed.
TEST_F(PlanRun, PlanThatCannotBeMadeEndsWithItsReason) {
    struct Case {
        const char* name;
        uint16_t build;
        const char* removed;   // a file of the product's folder the case takes away
        const char* secondLine;
        const char* error;
    };
    const Case cases[] = {
        {"missing profile", 2200, "setuphost.INI", "Suite build: 2200; the patch: 7.0 build 2250; eligible",
         "ERROR: Incomplete or missing profile."},
        {"missing archive", 2200, "DISK1.MF1", "Suite build: 2200; the patch: 7.0 build 2250; eligible",
         "ERROR: The run would stop before the copy: The source 'DISK1.MF1' cannot be found"},
        {"build below the range", 2100, nullptr,
         "Suite build: 2100; the patch: 7.0 build 2250; not eligible: Setup detects that the product installed "
         "is NOT upgradable. (the patch updates builds 2180 to 2300)",
         "ERROR: The patch does not apply to what is installed: Setup detects that the product installed is NOT "
         "upgradable. (the patch updates builds 2180 to 2300)"},
    };
    BuildProduct();
    for (const Case& c : cases) {
        SeedMachine(c.build);
        const std::string removed = c.removed ? product_ + c.removed : std::string();
        const std::string aside = removed + ".away";
        if (c.removed) {
            ASSERT_TRUE(MoveFileA(removed.c_str(), aside.c_str())) << c.name;
        }
        DeleteFileA(plan_.c_str());
        const std::map<std::string, std::string> before = Snapshot();
        ProgramResult result = RunPlan();
        ASSERT_TRUE(result.started) << c.name;
        EXPECT_EQ(result.exitCode, 1603u) << c.name;
        EXPECT_TRUE(before == Snapshot()) << c.name;
        const std::vector<std::string> plan = TextLines(pack_.Read("plan.txt"));
        ASSERT_GE(plan.size(), 3u) << c.name;
        EXPECT_EQ(plan[1], c.secondLine) << c.name;
        EXPECT_EQ(plan.back().compare(0, std::strlen(c.error), c.error), 0) << c.name << ": " << plan.back();
        if (c.removed) {
            ASSERT_TRUE(MoveFileA(aside.c_str(), removed.c_str())) << c.name;
        }
    }
}

// A machine that does not meet the environment step's conditions (the NT agent's own record is older
// than any build the pack may update): the plan is made, names the condition and nothing after it,
// since the run ends there.
TEST_F(PlanRun, UnmetConditionsEndThePlan) {
    BuildProduct();
    RegistryKey products;
    ASSERT_EQ(products.Open(HKEY_LOCAL_MACHINE, kProductsKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(products.SetBinary("ClientAgentNT", ProductRecord(7, 1000).data(), tagProductStruct::kSize), ERROR_SUCCESS);
    const std::map<std::string, std::string> before = Snapshot();
    ProgramResult result = RunPlan();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(before == Snapshot());
    const std::vector<std::string> plan = TextLines(pack_.Read("plan.txt"));
    ASSERT_EQ(plan.size(), 3u) << pack_.Read("plan.txt");
    EXPECT_EQ(plan[1], "Suite build: 2200; the patch: 7.0 build 2250; eligible");
    EXPECT_EQ(plan[2],
              "Condition not met: Setup is unable to find the proper version of NT installed on this system.  Please "
              "install NT before installing this patch.");
}

// The server's update closes the suite's programs: the plan names the manager's window and leaves it
// open; the run closes it.
TEST_F(PlanRun, PlanOfTheServerNamesTheProgramsItWouldClose) {
    SeedMachine(2200, 24);
    BuildProduct("NVNT");
    HANDLE manager = StartProgram("\"" + BinDir() + "test_window.exe\" --class LumoraMgr --title \"Norvale Manager\" "
                                  "--mutex LumoraManagerAppInstMutex");
    ASSERT_NE(manager, nullptr);
    processes_.push_back(manager);
    ASSERT_TRUE(window_driver::WaitUntil([] { return FindWindowA("LumoraMgr", nullptr) != nullptr; }));

    const std::map<std::string, std::string> before = Snapshot();
    ProgramResult result = RunPlan();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0u) << pack_.Read("plan.txt");
    EXPECT_TRUE(before == Snapshot());
    EXPECT_EQ(WaitForSingleObject(manager, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    const std::vector<std::string> plan = TextLines(pack_.Read("plan.txt"));
    ASSERT_GE(plan.size(), 6u);
    EXPECT_EQ(plan[0], "Setup kind: BASE; component: LumoraAB in " + agents_);
    EXPECT_EQ(std::vector<std::string>(plan.begin() + 2, plan.begin() + 6),
              (std::vector<std::string>{"Conditions: met", std::string("Service to stop: ") + kDiscovery + " (" + kDiscovery + ")",
                                        "Program to close: Norvale Manager (window class LumoraMgr)",
                                        std::string("Service to start again: ") + kDiscovery}));

    ProgramResult run = RunProgram("\"" + product_ + "setuphost.exe\" -SMSInstall", 180000);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(manager, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(agent_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace
