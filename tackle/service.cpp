/*
 * Manages Windows services through the service control manager, making every manager call through
 * Platform(). Each static operation opens the manager and the named service and wraps both handles
 * in ScHandle, so they close on every return path. It then acts and turns some Win32 errors
 * (already running, does not exist, already exists, marked for delete) into success. The member
 * forms pass the stored name and a quoted path built from a directory to those statics. Dependants
 * are found by scanning the registry's service keys. The exported command-line functions instead
 * launch the service program with a verb.
 */
#include "tackle/service.h"

#include <cstring>
#include <vector>

#include "common/registry_key.h"
#include "tackle/platform.h"

namespace {

// One row per suite service: the registered name, the display name, the executable file joined to
// an install directory, and the load-order group.
struct SuiteService {
    const char* name;
    const char* display;
    const char* executable;
    const char* group;   // null: none
};
// The constructor indexes this array by ServiceType, so each row must sit at the position of its
// enum value.
const SuiteService kSuiteServices[] = {
    {"OVSJobEngine", "NorvaleIT Job Engine", "ovsjobeng.exe", "Lumora"},
    {"OVSTapeEngine", "NorvaleIT Tape Engine", "ovstapeeng.exe", "Lumora"},
    {"OVSDBEngine", "NorvaleIT Database Engine", "ovsdbeng.exe", "Lumora"},
    {"OVSMsgEngine", "NorvaleIT Message Engine", "ovsmsgeng.exe", "Lumora"},
    {"Pellamar Alert Notification Server", "Pellamar Alert Notification Server", "pellalert.exe", nullptr},
    {"OVSDiscoverySvc", "NorvaleIT Discovery Service", "ovsdiscovery.exe", "Lumora"},
};
// Every suite service is registered with this type: its own process, allowed to interact with the
// desktop.
const unsigned long kSuiteServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;   // 272

const char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
// InstallService and ChangeService force this group for kernel and file-system drivers, whatever
// group the caller passed.
const char kDriverGroup[] = "Filter";

// Closes a service-manager or service handle.
class ScHandle {
public:
    // Owns one handle, and copying is deleted so it is closed exactly once. A null handle is never
    // closed.
    explicit ScHandle(SC_HANDLE handle = nullptr) : handle_(handle) {}
    ~ScHandle() {
        if (handle_) Platform().CloseServiceHandle(handle_);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    // The implicit conversion lets an ScHandle be passed straight to the manager calls.
    operator SC_HANDLE() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    SC_HANDLE handle_;
};

// Maps both null and "" to null, so optional API arguments get null. For example, OrNull("") gives
// nullptr and OrNull("x") gives "x".
const char* OrNull(const char* text) { return text && *text ? text : nullptr; }

// While the service stays in `pending`, sleeps for its wait hint and asks again; ends when a query
// fails or the check point stops growing. `status` holds the last state seen.
void FollowPending(SC_HANDLE service, DWORD pending, SERVICE_STATUS* status) {
    // Example: wait hint 2000 and check point 1 sleeps 2 s, then queries again. Check point 2 goes
    // round again, but a repeated 2 ends the loop even though the service is still pending.
    while (status->dwCurrentState == pending) {
        DWORD checkPoint = status->dwCheckPoint;
        Sleep(status->dwWaitHint);
        if (!Platform().QueryServiceStatus(service, status)) break;
        if (status->dwCheckPoint <= checkPoint) break;
    }
}

// "C:\App" plus "a.exe" gives "\"C:\App\a.exe\"". A directory that already ends in a backslash
// gets none added. An empty directory gives "\"a.exe\"".
std::string ServicePath(const std::string& directory, const std::string& executable) {
    std::string path = "\"" + directory;
    if (!directory.empty() && directory.back() != '\\') path += '\\';
    return path + executable + "\"";
}

// A null or empty command fails without launching anything.
int RunWithVerb(const char* command, const char* verb) {
    if (command == nullptr || *command == '\0') return 0;
    std::string line = std::string(command) + verb;
    // CreateProcessA may write into its command line, so it gets a writable, NUL-terminated copy.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!Platform().CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                   nullptr, &startup, &process))
        return 0;
    // Both handles are closed at once. The child keeps running and is never waited for.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

}  // namespace

// A value outside the enum range returns early, leaving the strings empty and the type 0.
CService::CService(ServiceType type) {
    if (type < JobEngine || type > DiscoveryService) return;
    const SuiteService& row = kSuiteServices[type];
    m_sName = row.name;
    m_sDisplayName = row.display;
    m_sExecutable = row.executable;
    m_nType = kSuiteServiceType;
    m_sGroup = row.group ? row.group : "";
}

CService::CService(const char* name, const char* executable, const char* display, unsigned long type,
                   const char* group)
    : m_sName(name ? name : ""),
      m_sDisplayName(display ? display : m_sName),
      m_sExecutable(executable ? executable : ""),
      m_nType(type),
      m_sGroup(group ? group : "") {}

CService::CService(const CService& other) = default;
CService& CService::operator=(const CService& other) = default;
CService::~CService() = default;

int CService::Exists() { return ServiceExists(m_sName.c_str()); }
int CService::IsStarted() { return IsStarted(m_sName.c_str()); }
int CService::StartServiceA(int wait) { return StartServiceA(m_sName.c_str(), wait); }
int CService::StopService(int wait, int stopDependents) { return StopService(m_sName.c_str(), wait, stopDependents); }
int CService::RemoveService() { return RemoveService(m_sName.c_str()); }

int CService::InstallService(const char* directory, unsigned long startType, const char* account,
                             const char* password) {
    // A null directory gives just the quoted executable name.
    std::string path = ServicePath(directory ? directory : "", m_sExecutable);
    return InstallService(m_sName.c_str(), m_sDisplayName.c_str(), path.c_str(), m_nType,
                          static_cast<int>(startType), m_sGroup.c_str(), nullptr, account, password);
}

int CService::ChangeService(const char* directory, unsigned long startType, const char* account,
                            const char* password) {
    std::string path = ServicePath(directory ? directory : "", m_sExecutable);
    return ChangeService(m_sName.c_str(), m_sDisplayName.c_str(), path.c_str(), m_nType,
                         static_cast<int>(startType), m_sGroup.c_str(), nullptr, account, password);
}

int CService::ServiceExists(const char* name) {
    if (!OrNull(name)) return 0;
    // The service handle closes before the manager handle, in reverse order of declaration.
    ScHandle manager(Platform().OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return 0;
    ScHandle service(Platform().OpenServiceA(manager, name, SERVICE_ALL_ACCESS));
    // Existence means the service could be opened with all access, so an access-denied failure
    // also reads as 0.
    return service ? 1 : 0;
}

int CService::IsStarted(const char* name) {
    if (!OrNull(name)) return 0;
    ScHandle manager(Platform().OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return 0;
    ScHandle service(Platform().OpenServiceA(manager, name, SERVICE_ALL_ACCESS));
    SERVICE_STATUS status = {};
    if (!service || !Platform().QueryServiceStatus(service, &status)) return 0;
    // Any state other than stopped counts as started.
    return status.dwCurrentState != SERVICE_STOPPED ? 1 : 0;
}

int CService::StartServiceA(const char* name, int wait) {
    if (!OrNull(name)) return 0;
    ScHandle manager(Platform().OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return 0;
    ScHandle service(Platform().OpenServiceA(manager, name, SERVICE_ALL_ACCESS));
    if (!service) return 0;
    // A start request on a running service fails with ERROR_SERVICE_ALREADY_RUNNING, which counts
    // as success.
    if (!Platform().StartServiceA(service, 0, nullptr))
        return GetLastError() == ERROR_SERVICE_ALREADY_RUNNING ? 1 : 0;
    // Without wait, 1 only means the start request was accepted.
    if (!wait) return 1;

    SERVICE_STATUS status = {};
    // A service that has not yet set up its control handler can't answer the interrogation.
    if (!Platform().ControlService(service, SERVICE_CONTROL_INTERROGATE, &status) &&
        !Platform().QueryServiceStatus(service, &status))
        return 0;
    FollowPending(service, SERVICE_START_PENDING, &status);
    // A service still start-pending after its check point stalls also counts as started.
    return status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_START_PENDING ? 1 : 0;
}

int CService::StopService(const char* name, int wait, int stopDependents) {
    if (!OrNull(name)) return 0;
    // Connect access to the manager is enough to open the service itself.
    ScHandle manager(Platform().OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return 0;
    ScHandle service(Platform().OpenServiceA(manager, name, SERVICE_ALL_ACCESS));
    // A service that does not exist counts as stopped.
    if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 1 : 0;

    SERVICE_STATUS status = {};
    if (!Platform().QueryServiceStatus(service, &status)) return 0;
    // A service already stopping counts as success at once, even when wait is set.
    if (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_STOP_PENDING) return 1;

    if (!Platform().ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        // Dependants are stopped only for this one error and only when asked. Their result is not
        // checked; the second stop request decides.
        if (GetLastError() != ERROR_DEPENDENT_SERVICES_RUNNING || !stopDependents) return 0;
        StopDependentServices(name, wait);
        if (!Platform().ControlService(service, SERVICE_CONTROL_STOP, &status)) return 0;
    }
    // Without wait, the status is the one the stop request returned, usually stop-pending, which
    // gives 0.
    if (wait) FollowPending(service, SERVICE_STOP_PENDING, &status);
    return status.dwCurrentState == SERVICE_STOPPED ? 1 : 0;
}

int CService::RemoveService(const char* name) {
    if (!OrNull(name)) return 0;
    ScHandle manager(Platform().OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return 0;
    ScHandle service(Platform().OpenServiceA(manager, name, SERVICE_ALL_ACCESS));
    if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 1 : 0;
    // The stop attempt's result is ignored; deletion goes ahead either way.
    StopService(name, 1, 0);
    if (Platform().DeleteService(service)) return 1;
    // A service already marked for deletion counts as removed.
    return GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE ? 1 : 0;
}

namespace {
// Calls `action` for every service whose "DependOnService" list names `name` (letter case counts).
// 0 when the services key can't be read or an action failed.
template <typename Action>
int ForEachDependant(const char* name, Action action) {
    // Subkeys that can't be opened or that lack the value are skipped. A failed action sets the
    // result to 0 but the scan continues.
    RegistryKey services;
    if (services.Open(HKEY_LOCAL_MACHINE, kServicesKey) != ERROR_SUCCESS) return 0;
    int result = 1;
    for (const std::string& subKey : services.SubKeyNames()) {
        RegistryKey key;
        if (key.Open(services.Handle(), subKey) != ERROR_SUCCESS) continue;
        std::vector<std::string> dependsOn;
        if (!key.QueryMultiString("DependOnService", &dependsOn)) continue;
        for (const std::string& entry : dependsOn) {
            // The break runs the action at most once per service, even if the name is listed
            // twice.
            if (entry == name) {
                if (!action(subKey.c_str())) result = 0;
                break;
            }
        }
    }
    return result;
}
}  // namespace

int CService::StopDependentServices(const char* name, int wait) {
    // Each dependant is stopped without stopping its own dependants in turn.
    return ForEachDependant(name, [wait](const char* dependant) { return StopService(dependant, wait, 0); });
}

int CService::StartDependentServices(const char* name, int wait) {
    // StopDependentServices has no such check; its only caller here, StopService, has already
    // rejected null and empty names.
    if (!OrNull(name)) return 0;
    return ForEachDependant(name, [wait](const char* dependant) { return StartServiceA(dependant, wait); });
}

int CService::InstallService(const char* name, const char* display, const char* path, unsigned long type,
                             int startType, const char* group, const char* dependencies, const char* account,
                             const char* password) {
    // Installing needs a non-empty path. ChangeService allows a null path and then keeps the
    // current one.
    if (!OrNull(name) || !OrNull(path)) return 0;
    if (type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER) group = kDriverGroup;
    ScHandle manager(Platform().OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return 0;
    // A password is passed only together with an account. With no account both are null and the
    // local system account is used.
    ScHandle service(Platform().CreateServiceA(manager, name, display ? display : name, SERVICE_ALL_ACCESS, type,
                                               static_cast<DWORD>(startType), SERVICE_ERROR_NORMAL, path,
                                               OrNull(group), nullptr, dependencies, OrNull(account),
                                               OrNull(account) ? password : nullptr));
    if (service) return 1;
    // An existing service counts as installed, but its configuration is left as it was.
    return GetLastError() == ERROR_SERVICE_EXISTS ? 1 : 0;
}

int CService::ChangeService(const char* name, const char* display, const char* path, unsigned long type,
                            int startType, const char* group, const char* dependencies, const char* account,
                            const char* password) {
    if (!OrNull(name)) return 0;
    if (type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER) group = kDriverGroup;
    ScHandle manager(Platform().OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return 0;
    // Opened with change-config access only, which is all ChangeServiceConfigA needs.
    ScHandle service(Platform().OpenServiceA(manager, name, SERVICE_CHANGE_CONFIG));
    if (!service) return 0;
    // A null path or account leaves that setting unchanged. A null group becomes "", which takes
    // the service out of any load-order group instead of leaving it alone.
    return Platform().ChangeServiceConfigA(service, type, static_cast<DWORD>(startType), SERVICE_ERROR_NORMAL,
                                           OrNull(path), group ? group : "", nullptr, dependencies, OrNull(account),
                                           OrNull(account) ? password : nullptr, display)
               ? 1
               : 0;
}

extern "C" {
// The four exports differ only in the verb appended after a space.
int WINAPI InstallServiceByCmdLine(const char* command) { return RunWithVerb(command, " -install"); }
int WINAPI RemoveServiceByCmdLine(const char* command) { return RunWithVerb(command, " -remove"); }
int WINAPI StartServiceByCmdLine(const char* command) { return RunWithVerb(command, " -start"); }
int WINAPI StopServiceByCmdLine(const char* command) { return RunWithVerb(command, " -stop"); }
}
