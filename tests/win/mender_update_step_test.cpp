// The update step (1559) against real services registered under the suite's names (they start,
// report stop-pending and stop, and record it), real programs under the suite's process names, and
// the process list: a canned performance block, the snapshot fallback, and processes that cannot be
// ended.
#include <windows.h>
#include <winperf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/registry_key.h"
#include "mender/process_list.h"
#include "mender/process_names.h"
#include "mender/resource.h"
#include "mender/run_state.h"
#include "mender/run_switches.h"
#include "mender/step_runner.h"
#include "mender/steps/update_step.h"
#include "mender/update_component.h"
#include "tackle/service.h"
#include "tackle/pell_registry.h"
#include "tackle/platform.h"
#include "tackle/setup_info.h"
#include "tests/win/support/engine_host.h"
#include "tests/win/support/registry_sandbox.h"

namespace {

// ---- A performance data block as the system gives it: one "process" object, `count` instances ----
std::vector<BYTE> PerfBlock(int count, DWORD idIndex) {
    // Builds the block in order: the data block header, one object header, two counter
    // definitions, then for each instance its definition, its name padded to eight bytes, and a
    // three-DWORD counter block. No other object follows, and total lengths stay zero, so a parser
    // must walk by the header and definition lengths.
    std::vector<BYTE> data;
    // Appends the raw bytes of any struct or buffer, so each header lands in the vector exactly as
    // laid out in memory.
    auto append = [&](const void* bytes, size_t size) {
        const BYTE* p = static_cast<const BYTE*>(bytes);
        data.insert(data.end(), p, p + size);
    };
    PERF_DATA_BLOCK block = {};
    // The signature is four WCHARs, so eight bytes copy L"PERF" without its terminator; the parser
    // test later spoils byte 0 to show that a block without it yields nothing.
    std::memcpy(block.Signature, L"PERF", 8);
    block.HeaderLength = sizeof block;
    block.NumObjectTypes = 1;
    append(&block, sizeof block);
    PERF_OBJECT_TYPE object = {};
    object.HeaderLength = sizeof object;
    object.NumCounters = 2;
    // Instances start right after the object header and both counter definitions, so this length
    // is where the first instance definition begins.
    object.DefinitionLength = sizeof object + 2 * sizeof(PERF_COUNTER_DEFINITION);
    object.NumInstances = count;
    append(&object, sizeof object);
    // A decoy counter at offset 4 comes before the id counter, so a parser that takes the first
    // counter, not the one whose title index matches, reads 777 instead of the process id.
    PERF_COUNTER_DEFINITION other = {};
    other.ByteLength = sizeof other;
    other.CounterNameTitleIndex = 6;
    other.CounterOffset = 4;
    append(&other, sizeof other);
    PERF_COUNTER_DEFINITION id = {};
    id.ByteLength = sizeof id;
    id.CounterNameTitleIndex = idIndex;
    id.CounterOffset = 8;
    append(&id, sizeof id);
    for (int n = 0; n < count; ++n) {
        // Instance 0 is Idle with id 0, and the rest are procN with id 1000 + N, so the test can
        // check both the first entry and any later one by its index.
        std::wstring name = n == 0 ? L"Idle" : L"proc" + std::to_wstring(n);
        // The name keeps its terminating null, and NameLength counts it in bytes: "proc12" plus
        // the null is 7 WCHARs, 14 bytes.
        name.push_back(L'\0');
        PERF_INSTANCE_DEFINITION instance = {};
        instance.NameOffset = sizeof instance;
        instance.NameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
        // The definition, with its name, is rounded up to a multiple of 8: for "Idle" the 24-byte
        // PERF_INSTANCE_DEFINITION plus 10 name bytes is 34, (34 + 7) & ~7 gives 40, so 6 zero
        // bytes of padding follow.
        instance.ByteLength = static_cast<DWORD>((sizeof instance + instance.NameLength + 7) & ~7u);
        append(&instance, sizeof instance);
        append(name.data(), instance.NameLength);
        data.resize(data.size() + instance.ByteLength - sizeof instance - instance.NameLength, 0);
        // The first DWORD is the counter block's own length (3 × 4 = 12), then the decoy value at
        // offset 4 and the id at offset 8, matching the two CounterOffset values.
        DWORD counters[3] = {12, 777, n == 0 ? 0u : static_cast<DWORD>(1000 + n)};
        append(counters, sizeof counters);
    }
    return data;
}

// The machine the step sees: no pauses, message boxes answered No and recorded, and on request a
// canned performance block and processes that cannot be ended.
class StepPlatform : public PlatformApi {
public:
    // Every fixed pause of the step is cut to pauseCapMs: with the default 0 a 2000 ms pause
    // becomes Sleep(0), and with 300 it becomes 300 ms.
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds < pauseCapMs ? milliseconds : pauseCapMs); }
    // Each message box is recorded by its text and declined, so every yes/no question the step
    // asks takes its No branch.
    int MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT) override {
        boxes.push_back(text);
        return IDNO;
    }
    // Only performance-data queries are answered here, and only once a canned block is set; every
    // other key, and every query while perf is empty, goes to the real registry.
    LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) override {
        if (key != HKEY_PERFORMANCE_DATA || perf.empty())
            return PlatformApi::RegQueryValueExA(key, name, reserved, type, data, size);
        // Counts every performance query, including those for other names and those turned away
        // for a small buffer, so the test can check how many rounds the caller took.
        ++perfCalls;
        // Only the object index "230" is served, the index the growth test's Counters value gives
        // to "Process"; any other name reads as not found.
        if (std::strcmp(name, "230") != 0) return ERROR_FILE_NOT_FOUND;
        if (*size < perf.size()) return ERROR_MORE_DATA;   // the buffer grows until it fits
        // On ERROR_MORE_DATA above, *size is left unchanged, so the caller must choose the next
        // buffer size itself; only a buffer that fits gets the whole block and its true size.
        std::memcpy(data, perf.data(), perf.size());
        *size = static_cast<DWORD>(perf.size());
        return ERROR_SUCCESS;
    }
    BOOL TerminateProcess(HANDLE process, UINT code) override {
        // When refuseTermination is set, every termination fails with ERROR_ACCESS_DENIED and the
        // process keeps running.
        if (!refuseTermination) return PlatformApi::TerminateProcess(process, code);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Message box texts in the order they were shown.
    std::vector<std::string> boxes;
    // Canned performance block; empty means the real data are used.
    std::vector<BYTE> perf;
    int perfCalls = 0;
    bool refuseTermination = false;
    DWORD pauseCapMs = 0;   // the fixed pauses, cut to this
};

// 300 instances go in, but the parser stops at 255 entries, which is both its return value and the
// vector's size.
TEST(ProcessList, ACannedBlockGivesNamesAndIdsCutAt255) {
    std::vector<BYTE> block = PerfBlock(300, 784);
    std::vector<CProcessEntry> entries;
    EXPECT_EQ(ParsePerformanceProcesses(block.data(), block.size(), 784, &entries), 255);
    ASSERT_EQ(entries.size(), 255u);
    // Names gain ".exe", and Idle's id 0 comes back as -2, while proc254 keeps 1000 + 254.
    EXPECT_EQ(entries[0].sProcessName, "Idle.exe");
    EXPECT_EQ(entries[0].dwProcessId, static_cast<DWORD>(-2));   // the system's 0
    EXPECT_EQ(entries[254].sProcessName, "proc254.exe");
    EXPECT_EQ(entries[254].dwProcessId, 1254u);
    EXPECT_EQ(entries[3].dwKill, 0u);

    // A block cut short yields only the instances it holds whole; without the signature, none.
    for (size_t cut : {size_t(0), size_t(10), sizeof(PERF_DATA_BLOCK) + 20}) {
        std::vector<CProcessEntry> part;
        EXPECT_EQ(ParsePerformanceProcesses(block.data(), cut, 784, &part), 0) << cut;
    }
    std::vector<CProcessEntry> half;
    // Every instance here takes 52 bytes (40 for the padded definition and name, 12 of counters),
    // so half the block holds a little under 150 of them once the headers are counted in the first
    // half.
    const int count = ParsePerformanceProcesses(block.data(), block.size() / 2, 784, &half);
    EXPECT_GT(count, 100);
    EXPECT_LT(count, 150);
    // Reuses entries on purpose: the call must still report 0 for a block whose signature no
    // longer reads "PERF".
    std::vector<BYTE> unsigned_ = block;
    unsigned_[0] = 'X';
    EXPECT_EQ(ParsePerformanceProcesses(unsigned_.data(), unsigned_.size(), 784, &entries), 0);
}

TEST(ProcessList, ThePerformanceDataIsAskedByTheProcessCounterWithAGrowingBuffer) {
    RegistrySandbox sandbox;
    // A REG_MULTI_SZ of index/name pairs: 230 is Process and 784 is ID Process, the object and
    // counter that ListProcesses must look up before it asks for the data.
    const char counters[] = "230\0Process\0" "784\0ID Process\0";
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "software\\microsoft\\windows nt\\currentversion\\perflib\\009"),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("Counters", REG_MULTI_SZ, counters, sizeof counters), ERROR_SUCCESS);
    StepPlatform platform;
    PlatformOverride override(platform);
    // 1500 instances of 52 bytes make a block bigger than 51200 + 25600 bytes, so two queries come
    // back with ERROR_MORE_DATA and the third fits, which gives the three calls; the 255 cap still
    // holds.
    platform.perf = PerfBlock(1500, 784);
    ASSERT_GT(platform.perf.size(), 51200u + 25600u);   // two rounds of growth
    std::vector<CProcessEntry> entries;
    EXPECT_EQ(ListProcesses(&entries), 255);
    EXPECT_EQ(platform.perfCalls, 3);
    EXPECT_EQ(entries[1].sProcessName, "proc1.exe");
}

// No canned block is installed here, so the real machine is listed.
TEST(ProcessList, WithoutAProcessObjectTheSnapshotListsThisProcess) {
    std::vector<CProcessEntry> entries;
    EXPECT_GT(ListProcesses(&entries), 0);
    bool self = false;
    std::string seen;
    // Gathers every id and name only for the failure message, so a miss shows what was listed.
    for (const CProcessEntry& entry : entries) seen += std::to_string(entry.dwProcessId) + " " + entry.sProcessName + "; ";
    for (const CProcessEntry& entry : entries)
        self |= entry.dwProcessId == GetCurrentProcessId() &&
                _stricmp(entry.sProcessName.c_str(), "win_mender_update_step_test.exe") == 0;
    EXPECT_TRUE(self) << GetCurrentProcessId() << ": " << seen;
}

// Names are lowered byte by byte, with an unsigned char cast to keep tolower defined for any byte,
// so two rows that differ only in case count as one: 37 rows, 36 names.
TEST(ProcessNames, TheProductListHas37RowsOf36Names) {
    const auto& rows = ProductProcessRows();
    EXPECT_EQ(rows.size(), 37u);
    std::vector<std::string> names;
    for (const CProcessRow& row : rows) {
        std::string name = row.name;
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    EXPECT_EQ(names.size(), 36u);
    EXPECT_EQ(UniversalAgentProcessRows().size(), 2u);
}

// ---- The step itself ---------------------------------------------------------------------------

// Real services of the test service program under the suite's names, removed afterwards. They
// record "started NAME" and "stopped NAME" in one file.
class UpdateStep : public ::testing::Test {
protected:
    // The services write their record into the host folder, and the global component and run state
    // are cleared so that no earlier test's mask or stopped list carries over.
    UpdateStep() {
        record_ = host_.Root() + "services.txt";
        ComponentState().Clear();
        ServiceRunState().Clear();
    }
    // Stops and removes every service this test installed, ends its programs, and resets the
    // stand-alone patch flag, so the next test starts on a clean machine.
    ~UpdateStep() override {
        for (const std::string& name : services_) {
            CService::StopService(name.c_str(), 1, 0);
            CService::RemoveService(name.c_str());
        }
        for (HANDLE process : programs_) {
            TerminateProcess(process, 0);
            CloseHandle(process);
        }
        SetStandAlonePatch(0);
        ComponentState().Clear();
        ServiceRunState().Clear();
    }

    void Service(const std::string& name, bool start = true) {
        // Any service left under the same name is stopped and removed first, so the install below
        // cannot fail because the name is taken.
        CService::StopService(name.c_str(), 1, 0);
        CService::RemoveService(name.c_str());
        // One start step and two stop steps of 50 ms each make the service report start-pending
        // and stop-pending before it settles, and each change is written to record_.
        const std::string path = "\"" + BinDir() + "test_service.exe\" --start-steps 1 --stop-steps 2 --step-ms 50 --record \"" +
                                 record_ + "\"";
        ASSERT_EQ(CService::InstallService(name.c_str(), nullptr, path.c_str(), SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_DEMAND_START, nullptr, nullptr, nullptr, nullptr),
                  1)
            << name;
        services_.push_back(name);
        // Leaving a service stopped lets the dependency test change its configuration before
        // anything runs.
        if (start) {
            ASSERT_EQ(CService::StartServiceA(name.c_str(), 1), 1) << name;
        }
    }
    // The services' own record, without the starts of the set-up.
    std::vector<std::string> Stops() const {
        std::vector<std::string> lines;
        // rfind at position 0 is a prefix test, so only lines that begin with "stopped " are kept,
        // in file order.
        for (const std::string& line : TextLines(ReadFile(record_)))
            if (line.rfind("stopped ", 0) == 0) lines.push_back(line);
        return lines;
    }
    static std::string ReadFile(const std::string& path) {
        std::string text;
        // A missing file gives an empty string, so a record that has not been written yet reads as
        // no lines.
        if (FILE* file = fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
            fclose(file);
        }
        return text;
    }
    void Icf(const std::string& text) { host_.WriteHostFile("SETUP.ICF", text); }
    void Inf(const std::string& text) { host_.WriteHostFile("SETUP.INF", text); }
    CSettings Settings(bool batch = true, const std::string& batchFile = std::string()) {
        tagSETUP_INFO info;
        info.SetInt(tagSETUP_INFO::kBatchOperationOffset, batch ? 1 : 0);
        info.SetText(tagSETUP_INFO::kBatchFile, batchFile);
        return CSettings(&info, 0);
    }
    // A program of the suite: a copy of the stub program under a listed name, running.
    HANDLE Program(const std::string& name) {
        const std::string path = host_.Root() + name;
        CopyFileA((BinDir() + "stub_program.exe").c_str(), path.c_str(), FALSE);
        HANDLE process = StartProgram("\"" + path + "\" --sleep 60000");
        programs_.push_back(process);
        return process;
    }

    StepPlatform platform_;
    // Declared after platform_ because it is built from it: members start in declaration order and
    // end in reverse, so the override ends before the platform object does.
    PlatformOverride override_{platform_};
    RegistrySandbox sandbox_;
    EngineHostFolder host_;
    std::string record_;
    std::vector<std::string> services_;
    std::vector<HANDLE> programs_;
};

TEST_F(UpdateStep, TheServerStopsItsEnginesThenTheInfrastructureInOrder) {
    // Set up in one order, but the step must stop them in its own: the message engine before the
    // database engine, and the infrastructure last.
    for (const char* name : {"OVSJobEngine", "OVSTapeEngine", "OVSDBEngine", "OVSMsgEngine", "OVSUnivDomainSvr", "OVTIRPC",
                             "OVSSvcControlSvr"})
        Service(name);
    // Only the base component is marked as installed, and the answer file turns off the SNMP
    // question.
    ComponentState().m_dwMask = kBitBase;
    Icf("[StopServices]\nSNMPService=0\n");
    CUpdateStep step(Settings());
    EXPECT_EQ(step.DoModelessWork(), IDD_COPY_FILES_STEP);
    // Waits up to 200 × 50 ms = 10 s for all seven stop records, since each service writes its own
    // record.
    for (int wait = 0; wait < 200 && Stops().size() < 7; ++wait) Sleep(50);   // the last record may lag
    EXPECT_EQ(Stops(), (std::vector<std::string>{"stopped OVSJobEngine", "stopped OVSTapeEngine", "stopped OVSMsgEngine",
                                                 "stopped OVSDBEngine", "stopped OVSUnivDomainSvr", "stopped OVTIRPC",
                                                 "stopped OVSSvcControlSvr"}));
    // Seven services stop, yet only four bits are set: the mask marks just some of them as having
    // run, while the stopped list holds all seven.
    EXPECT_EQ(ServiceRunState().m_dwRunningServices, 1u | 2u | 4u | 8u);
    EXPECT_EQ(ServiceRunState().m_stoppedServices.size(), 7u);
    std::string missing;
    // InOrder requires these log lines in this order, with others allowed between them, and names
    // the first one it cannot find in missing.
    EXPECT_TRUE(InOrder(host_.Log(), {"CUpdateStep::DoModelessWork () - Start",
                                      "CUpdateStep::DoModelessWork () - Closing Programs & Stopping Services",
                                      "UISETUP - RemoveServiceDependency() - Start",
                                      "CUpdateStep::DoModelessWork () - Successfully change dependency of OVSTapeEngine",
                                      "CUpdateStep::StopNVServices() - Job engine Service already started",
                                      "CUpdateStep::StopNVServices() - Stopping Service - Job Engine",
                                      "CUpdateStep::StopNVServices() - Stopping Service - Domain Server",
                                      "CUpdateStep::DoModelessWork () - End"},
                        &missing))
        << missing;
}

// The suite's programs close before any engine stops: by their own windows from build 6 on (the
// manager by its own message), by the title word before that.
TEST_F(UpdateStep, TheProgramsCloseBeforeTheEnginesStop) {
    struct Round {
        uint16_t build;
        std::vector<std::string> expected;
    };
    // With a product record of build 2200 the manager gets message 0x637 and the monitor WM_CLOSE;
    // with no record both get WM_CLOSE. In each case the job engine stops after both have closed.
    const Round rounds[] = {
        {2200, {"0x637 hidden", "WM_CLOSE hidden", "stopped OVSJobEngine"}},
        {0, {"WM_CLOSE hidden", "WM_CLOSE hidden", "stopped OVSJobEngine"}},
    };
    // Short real pauses keep the programs' turns apart, as the full ones do.
    platform_.pauseCapMs = 300;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.build);
        DeleteFileA(record_.c_str());
        // Wipes the previous round's product record, so the build-0 round really has none.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
        if (round.build) sandbox_.SetBinary(kProducts, "LumoraAB", ProductRecord(6, round.build));
        Service("OVSJobEngine");
        DeleteFileA(record_.c_str());   // only what the step does
        HANDLE manager = StartProgram("\"" + BinDir() + "test_window.exe\" --class LumoraMgr --title \"Norvale Manager\" "
                                      "--mutex LumoraManagerAppInstMutex --record \"" + record_ + "\"");
        HANDLE monitor = StartProgram("\"" + BinDir() + "test_window.exe\" --class NVDM32WClass --title \"Norvale Device "
                                      "Monitor\" --mutex NVDM32Mutex --record \"" + record_ + "\"");
        programs_.push_back(manager);
        programs_.push_back(monitor);
        // Waits up to 5 s for both windows to exist before the step looks for them.
        for (int wait = 0; wait < 100 && !(FindWindowA("LumoraMgr", nullptr) && FindWindowA("NVDM32WClass", nullptr)); ++wait)
            Sleep(50);
        ComponentState().m_dwMask = kBitBase;
        Icf("[StopServices]\nSNMPService=0\n");
        ServiceRunState().Clear();
        CUpdateStep step(Settings());
        // Called directly instead of DoModelessWork, so only program closing and the stopping of
        // services run.
        step.StopNVServices();
        EXPECT_EQ(WaitForSingleObject(manager, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(WaitForSingleObject(monitor, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(TextLines(ReadFile(record_)), round.expected);
    }
}

TEST_F(UpdateStep, AnswerFileSwitchesAndAStandAlonePackageLeaveServicesRunning) {
    // Four services run, and the answer file keeps the job engine (0) and stops TIRPC (1); with
    // the stand-alone patch flag, only the tape engine and TIRPC stop, and the domain server keeps
    // running.
    for (const char* name : {"OVSJobEngine", "OVSTapeEngine", "OVSUnivDomainSvr", "OVTIRPC"}) Service(name);
    ComponentState().m_dwMask = kBitBase;
    SetStandAlonePatch(1);
    Icf("[StopServices]\nOVSJobEngine=0\nOVTIRPC=1\nSNMPService=0\n");
    CUpdateStep step(Settings());
    EXPECT_EQ(step.DoModelessWork(), IDD_COPY_FILES_STEP);
    // The services write their own records: under load the last one may land a moment after the step.
    for (int wait = 0; wait < 200 && Stops().size() < 2; ++wait) Sleep(50);
    EXPECT_EQ(Stops(), (std::vector<std::string>{"stopped OVSTapeEngine", "stopped OVTIRPC"}));
    EXPECT_EQ(ServiceRunState().m_dwRunningServices & 4u, 4u);   // the job engine ran: its bit is set
    EXPECT_TRUE(CService::IsStarted("OVSJobEngine"));
    EXPECT_TRUE(CService::IsStarted("OVSUnivDomainSvr"));
    EXPECT_FALSE(host_.LogHas("UISETUP - RemoveServiceDependency() - Start"));   // a patch package leaves it
}

TEST_F(UpdateStep, TheTapeEngineLosesItsDependencies) {
    Service("OVSJobEngine", false);
    Service("OVSTapeEngine", false);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE tape = OpenServiceA(manager, "OVSTapeEngine", SERVICE_ALL_ACCESS);
    // Gives the tape engine a dependency on the job engine; the literal's added "\0" ends the
    // double-null-terminated dependency list.
    ASSERT_TRUE(ChangeServiceConfigA(tape, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                     nullptr, "OVSJobEngine\0", nullptr, nullptr, nullptr));
    // An empty list clears every dependency, so the query below finds either no list or an empty
    // one.
    EXPECT_TRUE(CUpdateStep::RemoveServiceDependency("OVSTapeEngine", ""));
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigA(tape, config, static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_TRUE(config->lpDependencies == nullptr || config->lpDependencies[0] == '\0');
    CloseServiceHandle(tape);
    CloseServiceHandle(manager);
    // An unknown service fails and logs the OpenService failure.
    EXPECT_FALSE(CUpdateStep::RemoveServiceDependency("SpNoSuchService", ""));
    EXPECT_TRUE(host_.LogHas("OpenService failed for SpNoSuchService"));
}

TEST_F(UpdateStep, SnmpInABatchRunLosesTheProductsKeyButKeepsRunning) {
    Service("SNMP");
    Service("OVSMsgEngine");
    ComponentState().m_dwMask = kBitBase;
    // The product's SNMP extension agent, registered with the SNMP service.
    sandbox_.CreateKey("SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents");
    ASSERT_EQ(CPellRegistry::CreateNorvaleSNMPKey("C:\\NV\\"), 1);
    const std::string snmpKey = std::string(CPellRegistry::GetNorvaleBaseKey()) + "\\SNMP";
    // True if any value under ExtensionAgents holds the product's SNMP key path, compared without
    // case.
    auto registered = [&] {
        RegistryKey agents;
        std::string data;
        if (agents.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents") !=
            ERROR_SUCCESS)
            return false;
        for (const std::string& name : agents.ValueNames())
            if (agents.QueryString(name, &data) && _stricmp(data.c_str(), snmpKey.c_str()) == 0) return true;
        return false;
    };
    ASSERT_TRUE(registered());
    // In a batch run the product's agent registration is removed without asking, SNMP keeps
    // running, and bit 128 records that it ran.
    CUpdateStep step(Settings(true));
    EXPECT_EQ(step.DoModelessWork(), IDD_COPY_FILES_STEP);
    EXPECT_FALSE(registered());
    EXPECT_TRUE(CService::IsStarted("SNMP"));
    EXPECT_EQ(ServiceRunState().m_dwRunningServices & 128u, 128u);
    EXPECT_TRUE(host_.LogHas("CUpdateStep::StopNVServices() - Stopping Service - SNMP"));
    EXPECT_TRUE(platform_.boxes.empty());

    // A person is asked, and No leaves it running too.
    ServiceRunState().Clear();
    // Interactive: one box asks about SNMP, the platform answers No, and SNMP is still running
    // afterwards.
    CUpdateStep asked(Settings(false));
    EXPECT_EQ(asked.DoModelessWork(), IDD_COPY_FILES_STEP);
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_NE(platform_.boxes[0].find("Do you wish to stop the SNMP service?"), std::string::npos);
    EXPECT_TRUE(host_.LogHas("CUpdateStep::StopNVServices() - No, Don't stop SNMP service"));
    EXPECT_TRUE(CService::IsStarted("SNMP"));
}

TEST_F(UpdateStep, NothingRunningReturnsBeforeClosingAnyWindow) {
    ComponentState().m_dwMask = kBitBase;
    // No services are installed and the answer file does not ask for processes to be ended, so
    // StopNVServices logs only its start and end and stops nothing.
    Icf("[StopServices]\nTerminateService=0\n");
    CUpdateStep step(Settings());
    EXPECT_EQ(step.DoModelessWork(), IDD_COPY_FILES_STEP);
    std::string missing;
    EXPECT_TRUE(InOrder(host_.Log(), {"CUpdateStep::StopNVServices() - Start", "CUpdateStep::StopNVServices() - End"},
                        &missing))
        << missing;
    EXPECT_FALSE(host_.LogHas("CUpdateStep::StopNVServices() - Stopping Service - SNMP"));
    EXPECT_TRUE(ServiceRunState().m_stoppedServices.empty());
}

TEST_F(UpdateStep, AListedProcessIsEndedWhenTheAnswerFileSaysSo) {
    HANDLE program = Program("nvcmd.exe");
    ASSERT_NE(program, nullptr);
    // Gives the stub time to appear in the process list before the step lists it.
    Sleep(300);
    ComponentState().m_dwMask = kBitBase;
    // Without the switch nothing is ended.
    CUpdateStep keep(Settings());
    EXPECT_EQ(keep.DoModelessWork(), IDD_COPY_FILES_STEP);
    EXPECT_EQ(WaitForSingleObject(program, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    Icf("[StopServices]\nTerminateService=1\n");
    CUpdateStep step(Settings());
    EXPECT_EQ(step.DoModelessWork(), IDD_COPY_FILES_STEP);
    ASSERT_EQ(WaitForSingleObject(program, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(program, &code);
    // Exit code 1 is the code the step ends the program with; the stub, left alone, would still be
    // sleeping.
    EXPECT_EQ(code, 1u);
    // The step logs each listed process it meets and the result of ending it, as CRLF lines, in
    // this file under the host's temp folder.
    const std::string log = ReadFile(host_.Root() + "temp\\OVSPsetup.LOG");
    EXPECT_NE(log.find("\r\nThis is process nvcmd.exe\r\nTrying to kill the process nvcmd.exe\r\nSuccessfully Terminated the process\r\n"),
              std::string::npos)
        << log;
}

// A process that cannot be ended: the services the step stopped run again and the run goes to the
// quit step, so the product's setup fails instead of copying over a half-stopped machine.
TEST_F(UpdateStep, AProcessThatCannotBeEndedRestartsTheStoppedServicesAndQuits) {
    // Each service writes a "started" line when it is set up, so the record holds three starts
    // before the step runs.
    for (const char* name : {"OVSJobEngine", "OVSMsgEngine", "OVTIRPC"}) Service(name);
    HANDLE program = Program("ovslogd.exe");
    Sleep(300);
    // Termination fails from here on, so the listed program survives the step.
    platform_.refuseTermination = true;
    ComponentState().m_dwMask = kBitBase;
    Icf("[StopServices]\nTerminateService=1\nSNMPService=0\n");
    CUpdateStep step(Settings(false));
    EXPECT_EQ(step.DoModelessWork(), kQuitStep);
    EXPECT_TRUE(step.Settings().Aborted());
    EXPECT_EQ(WaitForSingleObject(program, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    for (const char* name : {"OVSJobEngine", "OVSMsgEngine", "OVTIRPC"}) EXPECT_TRUE(CService::IsStarted(name)) << name;
    // Started again in the registry and services step's order: infrastructure, message, job.
    std::vector<std::string> starts;
    for (const std::string& line : TextLines(ReadFile(record_)))
        if (line.rfind("started ", 0) == 0) starts.push_back(line);
    ASSERT_EQ(starts.size(), 6u);
    // The first three starts come from set-up; the last three are the restarts, in the order
    // infrastructure, message engine, job engine.
    EXPECT_EQ(std::vector<std::string>(starts.begin() + 3, starts.end()),
              (std::vector<std::string>{"started OVTIRPC", "started OVSMsgEngine", "started OVSJobEngine"}));
    EXPECT_TRUE(host_.LogHas("Failed to terminate ovslogd.exe process. Setup cannot continue."));
    // The interactive run shows exactly one box, the failure notice.
    EXPECT_EQ(platform_.boxes, std::vector<std::string>{"Failed to terminate the process. Cannot continue."});

    // In a batch run nobody is asked.
    platform_.boxes.clear();
    ServiceRunState().Clear();
    // The services are still running from the first restart, and the batch run must quit again
    // without showing any box.
    CUpdateStep batch(Settings(true));
    EXPECT_EQ(batch.DoModelessWork(), kQuitStep);
    EXPECT_TRUE(platform_.boxes.empty());
}

TEST_F(UpdateStep, TheUniversalAgentsAdministrationProgramDecidesTheRemoveFlag) {
    // The INF marks the universal agent, and its Path value points at the host's root folder.
    Inf("[Setup]\nUnivAg=1\n");
    const std::string home = host_.Root();
    sandbox_.SetString("SOFTWARE\\Orvindel\\Lumora Norvale Backup\\UniversalClientAgent\\Common", "Path", home);
    CUpdateStep without(Settings());
    EXPECT_EQ(without.DoModelessWork(), IDD_COPY_FILES_STEP);
    // Without Admin.exe in that folder, the flag to remove Admin.exe stays set.
    EXPECT_TRUE(ServiceRunState().m_bRemoveAdminDotExe);
    EXPECT_TRUE(host_.LogHas("CUpdateStep::DoModelessWork () - We don't need to Terminate Universal agent service"));

    // WriteHostFile resolves against the host folder, one level below Root(), so "..\\Admin.exe"
    // lands in the folder that Path names.
    host_.WriteHostFile("..\\Admin.exe", "x");
    CUpdateStep with(Settings());
    EXPECT_EQ(with.DoModelessWork(), IDD_COPY_FILES_STEP);
    EXPECT_FALSE(ServiceRunState().m_bRemoveAdminDotExe);
}

// The BACKINT folder: the answer file's, else the SAP archive folder below ORACLE_HOME's drive; a
// person is asked with the folder dialog until backint.exe is there or the dialog is cancelled.
TEST_F(UpdateStep, TheBackintFolderComesFromTheAnswerFileOrOracleHome) {
    const std::string good = host_.Root() + "sap\\";
    CreateDirectoryA(good.c_str(), nullptr);
    host_.WriteHostFile("..\\sap\\backint.exe", "x");
    // The answer file names the folder without a trailing backslash; the step returns it with one.
    const std::string icf = host_.WriteHostFile("unattended.icf", "[BackintPath]\nSapBackintDir=" + host_.Root() + "sap\n");
    CUpdateStep named(Settings(true, icf));
    EXPECT_EQ(named.SearchBackintDirectory(), good);
    EXPECT_TRUE(host_.LogHas("BACKINT path specified in ICF file - " + host_.Root() + "sap"));
    EXPECT_TRUE(host_.LogHas("CUpdateStep::DoModelessWork () - Stop Oracle services before continuing with the setup."));
    EXPECT_TRUE(platform_.boxes.empty());   // a batch run shows nothing

    // A folder without backint.exe, in a batch run: the archive folder below ORACLE_HOME's drive.
    sandbox_.SetString("SOFTWARE\\ORACLE\\HOME0", "ORACLE_HOME", "Q:\\oracle\\ora81");
    const std::string wrong = host_.WriteHostFile("wrong.icf", "[BackintPath]\nSapBackintDir=C:\\nowhere\n");
    CUpdateStep missing(Settings(true, wrong));
    // The folder named in the answer file has no backint.exe, so the step uses the drive of
    // ORACLE_HOME (Q:) and a fixed path below it.
    EXPECT_EQ(missing.SearchBackintDirectory(), "Q:\\usr\\sap\\cer\\SYS\\exe\\run\\");
    EXPECT_TRUE(host_.LogHas("Couldn't find backint.exe in the folder specified in ICF file. Searching for proper path."));

    // No answer file at all.
    CUpdateStep none(Settings(true, host_.Root() + "none.icf"));
    // The result does not matter here, only that the missing answer file is logged.
    none.SearchBackintDirectory();
    EXPECT_TRUE(host_.LogHas("ERROR: Failed to access file " + host_.Root() + "none.icf"));
}

// Polls every 50 ms for a standard dialog ("#32770") titled "SAP Oracle"; with a timeout of 0 it
// looks once.
HWND FindBackintDialog(DWORD timeoutMs) {
    for (DWORD waited = 0;; waited += 50) {
        if (HWND dialog = FindWindowA("#32770", "SAP Oracle")) return dialog;
        if (waited >= timeoutMs) return nullptr;
        Sleep(50);
    }
}

TEST_F(UpdateStep, APersonPointsAtTheBackintFolderWithTheDialog) {
    const std::string good = host_.Root() + "sap\\";
    CreateDirectoryA(good.c_str(), nullptr);
    host_.WriteHostFile("..\\sap\\backint.exe", "x");
    const std::string icf = host_.WriteHostFile("unattended.icf", "[BackintPath]\nSapBackintDir=C:\\nowhere\n");
    // The driver first confirms a folder without backint.exe (the placeholder name confirms the
    // current folder), then types the right one.
    std::string seenName;
    // Runs on its own thread because SearchBackintDirectory blocks in the dialog on the test
    // thread.
    std::thread driver([&] {
        HWND first = FindBackintDialog(10000);
        if (!first) return;
        char name[64] = {};
        for (int wait = 0; wait < 100 && !name[0]; ++wait, Sleep(20))   // until the dialog has set it up
            GetDlgItemTextA(first, IDC_BACKINT_NAME, name, sizeof name);
        seenName = name;
        PostMessageA(first, WM_COMMAND, IDOK, 0);
        HWND dialog = nullptr;
        // Waits up to 500 × 20 ms = 10 s for a new dialog, since the first handle stays findable
        // until it is gone.
        for (int wait = 0; wait < 500 && (!dialog || dialog == first); ++wait, Sleep(20)) dialog = FindBackintDialog(0);
        if (!dialog || dialog == first) return;
        // Gives the second dialog time to fill in its own name field, as the first did, so the
        // typed folder is not overwritten.
        Sleep(200);
        SetDlgItemTextA(dialog, IDC_BACKINT_NAME, (host_.Root() + "sap").c_str());
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    // The placeholder confirms the current folder, so making the host folder current is what the
    // second box names.
    SetCurrentDirectoryA(host_.Host().c_str());
    CUpdateStep step(Settings(false, icf));
    const std::string folder = step.SearchBackintDirectory();
    // Joined before seenName is read, so the thread's write is finished and visible.
    driver.join();
    EXPECT_EQ(seenName, "ewb65001.195");
    EXPECT_EQ(folder, good);
    ASSERT_EQ(platform_.boxes.size(), 2u);
    EXPECT_EQ(platform_.boxes[0], "Stop Oracle services before continuing with the setup.");
    EXPECT_EQ(platform_.boxes[1], "Could not locate BACKINT.EXE in the specified location (" + host_.Host() +
                              "). Please try again!");
    EXPECT_TRUE(host_.LogHas("CUpdateStep::DoModelessWork () - SAPDBA_INSTALLED - SAP backint dir = " + good));

    // Cancel takes the archive folder.
    platform_.boxes.clear();
    std::thread canceller([] {
        if (HWND dialog = FindBackintDialog(10000)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    CUpdateStep cancelled(Settings(false, icf));
    // Cancelling the dialog leaves the search with an empty folder.
    EXPECT_EQ(cancelled.SearchBackintDirectory(), "");
    canceller.join();
    EXPECT_TRUE(host_.LogHas("CUpdateStep::DoModelessWork () - User canceled BACKINT destination dialog."));
}

}  // namespace
