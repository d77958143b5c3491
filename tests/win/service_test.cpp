/*
 * Exercises the service wrapper against the real service control manager by installing
 * demand-start services of a test service program, each under a name unique to the process, and
 * removing every one of them in the fixture's destructor. Helper queries read state and
 * configuration straight through the Win32 API, so each test can compare the wrapper's return
 * values with what the manager reports. One test puts in a platform layer that refuses to stop a
 * service while its dependant runs, and checks the stop and restart order that the test services
 * record in one shared file. The last test calls the exported command-line entry points and waits
 * for a stub program to record each verb.
 */
#include "tackle/service.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "tackle/platform.h"
#include "tests/win/support/run_program.h"

namespace {

// Real services of the test service program, each under a name of its own, removed afterwards.
class ServiceTest : public ::testing::Test {
protected:
    // Runs after every test, even one ended by a failed ASSERT, and removes each name handed out,
    // including names a test already removed or never installed; removing a missing service
    // returns 1, as the second test shows.
    ~ServiceTest() override {
        for (const std::string& name : names_) CService::RemoveService(name.c_str());
    }

    std::string NewName() {
        // Static, so it is shared by every fixture instance in the process; no two tests get the
        // same name.
        static int counter = 0;
        // The process id keeps names apart across test processes, for example "SpTestSvc-4120-3"
        // for the third name in process 4120. The name is recorded before it is returned, so the
        // destructor cleans it up even when the install fails.
        names_.push_back("SpTestSvc-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
        return names_.back();
    }

    // Installs a demand-start service of the test program with the given options.
    std::string Install(const std::string& options = std::string()) {
        std::string name = NewName();
        // The executable is quoted so a bin folder with spaces stays one token, and the options
        // follow it, for example "\"C:\\bin\\test_service.exe\" --step-ms 100".
        std::string path = "\"" + BinDir() + "test_service.exe\" " + options;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void and this one returns the name.
        EXPECT_EQ(CService::InstallService(name.c_str(), nullptr, path.c_str(), SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_DEMAND_START, nullptr, nullptr, nullptr, nullptr),
                  1);
        return name;
    }

    // Returns 0 when the manager or the service can't be opened, because the status block starts
    // zeroed; 0 matches none of the SERVICE_* states, so a failed query never passes as stopped.
    static DWORD State(const std::string& name) {
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = manager ? OpenServiceA(manager, name.c_str(), SERVICE_QUERY_STATUS) : nullptr;
        SERVICE_STATUS status = {};
        if (service) QueryServiceStatus(service, &status);
        if (service) CloseServiceHandle(service);
        if (manager) CloseServiceHandle(manager);
        return status.dwCurrentState;
    }

    static bool WaitForState(const std::string& name, DWORD state, DWORD timeoutMs = 20000) {
        // Polls every 50 ms, so the default 20000 ms allows up to 400 checks before giving up with
        // false.
        for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
            if (State(name) == state) return true;
            Sleep(50);
        }
        return false;
    }

    struct Config {
        std::string path, group, display;
        DWORD type = 0, startType = 0;
    };
    // Fields stay empty or 0 when the service can't be opened or queried, so a failed query shows
    // up as a mismatch. Null string pointers in the result become empty strings so they can be
    // compared with "".
    static Config QueryConfig(const std::string& name) {
        Config config;
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = manager ? OpenServiceA(manager, name.c_str(), SERVICE_QUERY_CONFIG) : nullptr;
        std::vector<char> buffer(8192);
        DWORD needed = 0;
        auto* query = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
        if (service && QueryServiceConfigA(service, query, static_cast<DWORD>(buffer.size()), &needed)) {
            config.path = query->lpBinaryPathName ? query->lpBinaryPathName : "";
            config.group = query->lpLoadOrderGroup ? query->lpLoadOrderGroup : "";
            config.display = query->lpDisplayName ? query->lpDisplayName : "";
            config.type = query->dwServiceType;
            config.startType = query->dwStartType;
        }
        if (service) CloseServiceHandle(service);
        if (manager) CloseServiceHandle(manager);
        return config;
    }

    std::vector<std::string> names_;
};

// Windows refuses to stop a service while services that depend on it run; Wine doesn't. This service
// control manager refuses as Windows does, for the one service whose dependant is known; it tells the
// services apart by the names they were opened under.
class StopLikeWindows : public PlatformApi {
public:
    // dependedOn_ is the one service whose stop may be refused; dependant_ is the only service
    // checked to decide the refusal.
    StopLikeWindows(std::string dependedOn, std::string dependant)
        : dependedOn_(std::move(dependedOn)), dependant_(std::move(dependant)) {}

    // Records the exact name the handle was opened under; ControlService has nothing else to tell
    // the handles apart, so a name opened in other letter case won't match dependedOn_.
    SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) override {
        SC_HANDLE service = PlatformApi::OpenServiceA(manager, name, access);
        if (service) names_[service] = name;
        return service;
    }
    BOOL CloseServiceHandle(SC_HANDLE handle) override {
        // Erased before the handle is closed, so a handle value the manager hands out again later
        // doesn't carry the old name.
        names_.erase(handle);
        return PlatformApi::CloseServiceHandle(handle);
    }
    BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) override {
        // Refuses only a stop request, only for dependedOn_, and only while the wrapper reports
        // dependant_ as started, which includes stop-pending; other controls and services go
        // straight through.
        if (control == SERVICE_CONTROL_STOP && names_[service] == dependedOn_ &&
            CService::IsStarted(dependant_.c_str())) {
            SetLastError(ERROR_DEPENDENT_SERVICES_RUNNING);
            return FALSE;
        }
        return PlatformApi::ControlService(service, control, status);
    }

private:
    std::string dependedOn_, dependant_;
    // Handle to the name it was opened under, for the handles open at the moment.
    std::map<SC_HANDLE, std::string> names_;
};

// The list the dependants walk reads.
std::vector<std::string> DependOnService(const std::string& name) {
    // Reads the DependOnService multi-string from the service's registry key; the list stays empty
    // when the key can't be opened.
    std::vector<std::string> list;
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\" + name) == ERROR_SUCCESS)
        key.QueryMultiString("DependOnService", &list);
    return list;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // Keeps only lines that end in CRLF: "a\r\nb\r\nc" gives {"a", "b"}, so a last line still
    // being written is never counted, and "" gives no lines.
    for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}

}  // namespace

TEST_F(ServiceTest, InstallStartStopRemove) {
    const std::string name = Install("--start-steps 2 --stop-steps 2 --step-ms 100");
    // Freshly installed demand-start services are present but not running.
    EXPECT_EQ(CService::ServiceExists(name.c_str()), 1);
    EXPECT_EQ(CService::IsStarted(name.c_str()), 0);
    // Installing again: the service exists, which counts as installed.
    EXPECT_EQ(CService::InstallService(name.c_str(), nullptr, "x.exe", SERVICE_WIN32_OWN_PROCESS, 3, nullptr,
                                       nullptr, nullptr, nullptr),
              1);

    // The second argument asks to wait: the state is already running when the call returns.
    EXPECT_EQ(CService::StartServiceA(name.c_str(), 1), 1);
    EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_RUNNING));   // waited through start-pending
    EXPECT_EQ(CService::IsStarted(name.c_str()), 1);
    // Starting a running service without waiting still counts as success.
    EXPECT_EQ(CService::StartServiceA(name.c_str(), 0), 1);         // already running

    // Arguments are wait and stop-dependants; this service has no dependants, so 0 for the latter
    // is enough.
    EXPECT_EQ(CService::StopService(name.c_str(), 1, 0), 1);
    EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(CService::StopService(name.c_str(), 1, 0), 1);        // already stopped
    EXPECT_EQ(CService::IsStarted(name.c_str()), 0);

    EXPECT_EQ(CService::StartServiceA(name.c_str(), 1), 1);
    // Removing a running service stops it first and still reports 1.
    EXPECT_EQ(CService::RemoveService(name.c_str()), 1);            // stops it first
    EXPECT_EQ(CService::ServiceExists(name.c_str()), 0);
}

TEST_F(ServiceTest, MissingServiceIsStoppedAndRemovedButNeverStarted) {
    const std::string name = NewName();
    EXPECT_EQ(CService::ServiceExists(name.c_str()), 0);
    EXPECT_EQ(CService::IsStarted(name.c_str()), 0);
    // A service that doesn't exist counts as stopped and as removed, but starting or changing it
    // fails, as do an empty and a null name.
    EXPECT_EQ(CService::StopService(name.c_str(), 1, 1), 1);
    EXPECT_EQ(CService::RemoveService(name.c_str()), 1);
    EXPECT_EQ(CService::StartServiceA(name.c_str(), 1), 0);
    EXPECT_EQ(CService::ChangeService(name.c_str(), nullptr, "x.exe", SERVICE_WIN32_OWN_PROCESS, 3, nullptr,
                                      nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(CService::StartServiceA("", 0), 0);
    EXPECT_EQ(CService::ServiceExists(nullptr), 0);
}

TEST_F(ServiceTest, SlowStopWithoutWaitReportsZeroAndStopPendingCountsAsStarted) {
    const std::string name = Install("--start-steps 1 --stop-steps 8 --step-ms 250");
    ASSERT_EQ(CService::StartServiceA(name.c_str(), 1), 1);
    // Without waiting, the stop returns 0 because the service is still stop-pending when the call
    // returns.
    EXPECT_EQ(CService::StopService(name.c_str(), 0, 0), 0);   // still stop-pending
    EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(CService::IsStarted(name.c_str()), 1);
    // With wait asked while already stop-pending, the call returns 1 at once instead of following
    // the stop.
    EXPECT_EQ(CService::StopService(name.c_str(), 1, 0), 1);   // already stop-pending: 1 at once
    // WaitForState allows up to 20 s for the stop the service is still working through.
    EXPECT_TRUE(WaitForState(name, SERVICE_STOPPED));
    EXPECT_EQ(CService::IsStarted(name.c_str()), 0);

    // With wait, the check points that keep growing are followed to the end.
    ASSERT_EQ(CService::StartServiceA(name.c_str(), 1), 1);
    EXPECT_EQ(CService::StopService(name.c_str(), 1, 0), 1);
    EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServiceTest, SlowStartIsFollowedToRunningOnlyWhenWaiting) {
    const std::string name = Install("--start-steps 8 --step-ms 250");
    // Without waiting, the start returns 1 at once while the service is still start-pending.
    EXPECT_EQ(CService::StartServiceA(name.c_str(), 0), 1);
    EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_START_PENDING));
    EXPECT_TRUE(WaitForState(name, SERVICE_RUNNING));
    ASSERT_EQ(CService::StopService(name.c_str(), 1, 0), 1);
    EXPECT_EQ(CService::StartServiceA(name.c_str(), 1), 1);
    EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceTest, DependantsAreStoppedFirstAndStartedAgain) {
    TempDir dir;
    // All three services write into this one file, so the order of events across services can be
    // checked as a single list.
    const std::string record = dir.Path() + "events.txt";
    const std::string options = "--start-steps 1 --stop-steps 2 --step-ms 100 --record \"" + record + "\"";
    const std::string base = Install(options);
    const std::string dependant = Install(options);
    const std::string unrelated = Install(options);
    // Dependencies through ChangeService (the way Wine stores them correctly); the walk matches names
    // exactly, so a name that only differs in case doesn't count.
    std::string dependsOn = base + '\0' + '\0';
    ASSERT_EQ(CService::ChangeService(dependant.c_str(), nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, 3, nullptr,
                                      dependsOn.c_str(), nullptr, nullptr),
              1);
    std::string lowerBase = base;
    // Lowers the copy in place, so the unrelated service's list holds base only in other letter
    // case; since the walk matches names exactly, unrelated must keep running when base is
    // stopped.
    CharLowerA(&lowerBase[0]);
    std::string other = "Other-Service" + std::string(1, '\0') + lowerBase + '\0' + '\0';
    ASSERT_EQ(CService::ChangeService(unrelated.c_str(), nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, 3, nullptr,
                                      other.c_str(), nullptr, nullptr),
              1);
    // The registry list for the dependant holds exactly base, so the dependency was stored.
    EXPECT_EQ(DependOnService(dependant), std::vector<std::string>{base});

    StopLikeWindows windowsLike(base, dependant);
    // Until the end of the test, the wrapper is given windowsLike, so stopping base fails while
    // the dependant runs.
    PlatformOverride use(windowsLike);
    for (const std::string& name : {base, dependant, unrelated}) ASSERT_EQ(CService::StartServiceA(name.c_str(), 1), 1);

    // Without stop-dependants, the refused stop gives 0 and base keeps running.
    EXPECT_EQ(CService::StopService(base.c_str(), 1, 0), 0);   // dependants run, not asked to stop them
    EXPECT_EQ(CService::IsStarted(base.c_str()), 1);
    // With stop-dependants, the dependant is stopped before base, which gives "stopped dependant"
    // then "stopped base" in the recorded events.
    EXPECT_EQ(CService::StopService(base.c_str(), 1, 1), 1);
    EXPECT_EQ(State(base), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(State(dependant), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(State(unrelated), static_cast<DWORD>(SERVICE_RUNNING));

    ASSERT_EQ(CService::StartServiceA(base.c_str(), 1), 1);
    // Restarts the dependant that was stopped along with base; unrelated was never stopped, so it
    // is not recorded as started again.
    EXPECT_EQ(CService::StartDependentServices(base.c_str(), 1), 1);
    EXPECT_EQ(State(dependant), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_EQ(CService::StopService(unrelated.c_str(), 1, 0), 1);

    std::vector<std::string> expected = {"started " + base, "started " + dependant, "started " + unrelated,
                                         "stopped " + dependant, "stopped " + base, "started " + base,
                                         "started " + dependant, "stopped " + unrelated};
    EXPECT_EQ(Lines(dir.Read("events.txt")), expected);
}

TEST_F(ServiceTest, DriverTypesGoIntoTheFilterGroup) {
    // Kernel and file system drivers end up in the "Filter" group whatever group is asked for; an
    // own-process service keeps the asked group, both when installed and when changed.
    struct Case {
        DWORD type;
        const char* group;
    } cases[] = {{SERVICE_KERNEL_DRIVER, "Filter"}, {SERVICE_FILE_SYSTEM_DRIVER, "Filter"},
                 {SERVICE_WIN32_OWN_PROCESS, "Lumora"}};
    for (const Case& c : cases) {
        const std::string name = NewName();
        // Only the configuration is checked; the driver path is never started, so the file need
        // not exist.
        ASSERT_EQ(CService::InstallService(name.c_str(), "Display", "C:\\windows\\system32\\drivers\\x.sys",
                                           c.type, SERVICE_DEMAND_START, "Lumora", nullptr, nullptr, nullptr),
                  1);
        Config config = QueryConfig(name);
        EXPECT_EQ(config.group, c.group) << c.type;
        EXPECT_EQ(config.type, c.type);
        EXPECT_EQ(config.display, "Display");
        // Changing keeps the rule.
        ASSERT_EQ(CService::ChangeService(name.c_str(), "Changed", nullptr, c.type, SERVICE_DISABLED, "Other",
                                          nullptr, nullptr, nullptr),
                  1);
        config = QueryConfig(name);
        EXPECT_EQ(config.group, c.type == SERVICE_WIN32_OWN_PROCESS ? "Other" : "Filter") << c.type;
        EXPECT_EQ(config.display, "Changed");
        EXPECT_EQ(config.startType, static_cast<DWORD>(SERVICE_DISABLED));
        EXPECT_EQ(CService::RemoveService(name.c_str()), 1);
    }
}

TEST_F(ServiceTest, SuiteServicesAndMemberForms) {
    struct Case {
        CService::ServiceType type;
        const char* name;
        const char* display;
        const char* group;
    } cases[] = {
        {CService::JobEngine, "OVSJobEngine", "NorvaleIT Job Engine", "Lumora"},
        {CService::TapeEngine, "OVSTapeEngine", "NorvaleIT Tape Engine", "Lumora"},
        {CService::DatabaseEngine, "OVSDBEngine", "NorvaleIT Database Engine", "Lumora"},
        {CService::MessageEngine, "OVSMsgEngine", "NorvaleIT Message Engine", "Lumora"},
        {CService::AlertNotificationServer, "Pellamar Alert Notification Server",
         "Pellamar Alert Notification Server", ""},
        {CService::DiscoveryService, "OVSDiscoverySvc", "NorvaleIT Discovery Service", "Lumora"},
    };
    for (const Case& c : cases) {
        // Each predefined service type gives a fixed name, display name and group; 272 is 0x110,
        // SERVICE_WIN32_OWN_PROCESS (0x10) with SERVICE_INTERACTIVE_PROCESS (0x100).
        CService service(c.type);
        EXPECT_STREQ(service.Name(), c.name);
        EXPECT_STREQ(service.DisplayName(), c.display);
        EXPECT_STREQ(service.LoadOrderGroup(), c.group);
        EXPECT_EQ(service.Type(), 272u);
        EXPECT_NE(std::string(service.ExecutableName()), "");
    }
    // A type value with no entry in the table gives an empty name and executable.
    CService none(static_cast<CService::ServiceType>(6));
    EXPECT_STREQ(none.Name(), "");
    EXPECT_STREQ(none.ExecutableName(), "");

    // A service of the test program through the member forms: the path is the folder and the file
    // name in double quotes.
    const std::string name = NewName();
    // A null display name falls back to the service name, as the next line checks.
    CService service(name.c_str(), "test_service.exe", nullptr, SERVICE_WIN32_OWN_PROCESS, "SpTestGroup");
    EXPECT_STREQ(service.DisplayName(), name.c_str());
    std::string bin = BinDir();
    bin.pop_back();   // without its trailing backslash: the member adds one
    EXPECT_EQ(service.Exists(), 0);
    // The member install joins the folder, a backslash and the executable, and quotes the result.
    ASSERT_EQ(service.InstallService(bin.c_str(), SERVICE_DEMAND_START, nullptr, nullptr), 1);
    Config config = QueryConfig(name);
    EXPECT_EQ(config.path, "\"" + BinDir() + "test_service.exe\"");
    EXPECT_EQ(config.group, "SpTestGroup");
    EXPECT_EQ(config.display, name);
    EXPECT_EQ(service.Exists(), 1);
    EXPECT_EQ(service.StartServiceA(1), 1);
    EXPECT_EQ(service.IsStarted(), 1);
    EXPECT_EQ(service.StopService(1, 1), 1);
    EXPECT_EQ(service.IsStarted(), 0);
    // A folder that already ends in a backslash gives the same path, so the member doesn't double
    // the separator.
    ASSERT_EQ(service.ChangeService(BinDir().c_str(), SERVICE_AUTO_START, nullptr, nullptr), 1);
    config = QueryConfig(name);
    EXPECT_EQ(config.startType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config.path, "\"" + BinDir() + "test_service.exe\"");
    // The copy refers to the same service name, so removing through it makes the original report
    // that the service no longer exists.
    CService copy(service);
    EXPECT_EQ(copy.RemoveService(), 1);
    EXPECT_EQ(service.Exists(), 0);
}

TEST(ServiceCommandLine, ExportsStartTheProgramWithTheirVerb) {
    TempDir dir;
    const std::string record = dir.Path() + "verbs.txt";
    const std::string command = "\"" + BinDir() + "stub_program.exe\" --record \"" + record + "\"";
    HMODULE tackle = GetModuleHandleA("tackle.dll");
    ASSERT_NE(tackle, nullptr);
    const char* exports[] = {"InstallServiceByCmdLine", "RemoveServiceByCmdLine", "StartServiceByCmdLine",
                             "StopServiceByCmdLine"};
    const char* verbs[] = {"-install", "-remove", "-start", "-stop"};
    // Each export starts the program with its command line plus the verb and returns 1 without
    // waiting for the program.
    for (int i = 0; i < 4; ++i) {
        typedef int(WINAPI * ByCommandLine)(const char*);
        auto run = reinterpret_cast<ByCommandLine>(reinterpret_cast<void*>(GetProcAddress(tackle, exports[i])));
        ASSERT_NE(run, nullptr) << exports[i];
        EXPECT_EQ(run(command.c_str()), 1) << exports[i];
        // Not waited for: wait here until the line is there, one verb at a time.
        std::vector<std::string> lines;
        // Polls up to 200 times at 50 ms, about 10 s, until line i+1 is in the record file.
        for (int waited = 0; waited < 200 && (lines = Lines(dir.Read("verbs.txt"))).size() < size_t(i + 1); ++waited)
            Sleep(50);
        ASSERT_EQ(lines.size(), size_t(i + 1)) << exports[i];
        EXPECT_EQ(lines[i], command + " " + verbs[i]);
    }
    const std::string missing = dir.Path() + "missing.exe";
    // A missing executable and an empty command line both give 0.
    EXPECT_EQ(InstallServiceByCmdLine(missing.c_str()), 0);
    EXPECT_EQ(StopServiceByCmdLine(""), 0);
}
