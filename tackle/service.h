#pragma once
// One service of the service control manager: the suite's own (by ServiceType) or any by name. Every
// operation exists as a member on the object's service and as a static on a service named by the
// caller; all return nonzero for success and 0 for failure. A missing service counts as stopped and
// removed, never as started.
#include <windows.h>

#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CService {
public:
    enum ServiceType {
        JobEngine = 0,
        TapeEngine = 1,
        DatabaseEngine = 2,
        MessageEngine = 3,
        AlertNotificationServer = 4,
        DiscoveryService = 5,
    };

    // Another value leaves every field empty.
    explicit CService(ServiceType type);
    // A null display name means the service name; a null group means none.
    CService(const char* name, const char* executable, const char* display, unsigned long type, const char* group);
    CService(const CService& other);
    CService& operator=(const CService& other);
    virtual ~CService();

    const char* Name() const { return m_sName.c_str(); }
    const char* DisplayName() const { return m_sDisplayName.c_str(); }
    const char* ExecutableName() const { return m_sExecutable.c_str(); }
    unsigned long Type() const { return m_nType; }
    const char* LoadOrderGroup() const { return m_sGroup.c_str(); }

    int Exists();
    int IsStarted();
    int StartServiceA(int wait);
    int StopService(int wait, int stopDependents);
    int RemoveService();
    // The path is "<directory>\<executable>" in double quotes; no dependencies.
    int InstallService(const char* directory, unsigned long startType, const char* account, const char* password);
    int ChangeService(const char* directory, unsigned long startType, const char* account, const char* password);

    static int ServiceExists(const char* name);
    // Start-pending, running, stop-pending and paused all count as started.
    static int IsStarted(const char* name);
    // With `wait`, follows the service's check point and wait hint while it is start-pending; then 1
    // when it is running or still start-pending. Already running counts as started.
    static int StartServiceA(const char* name, int wait);
    // With `wait`, follows the check point and wait hint while the service is stop-pending; 1 when it
    // ends stopped (so without `wait` a slow service gives 0). With `stopDependents`, services that
    // depend on it and keep it from stopping are stopped first.
    static int StopService(const char* name, int wait, int stopDependents);
    static int RemoveService(const char* name);
    // Starts every service whose "DependOnService" list names `name`.
    static int StartDependentServices(const char* name, int wait);
    // A kernel or file-system driver (type 1 or 2) always goes into the group "Filter". An existing
    // service counts as installed. `dependencies` is a list of names, each ending with a NUL, closed
    // by one more NUL. A null or empty account means the local system account.
    static int InstallService(const char* name, const char* display, const char* path, unsigned long type,
                              int startType, const char* group, const char* dependencies, const char* account,
                              const char* password);
    static int ChangeService(const char* name, const char* display, const char* path, unsigned long type,
                             int startType, const char* group, const char* dependencies, const char* account,
                             const char* password);

private:
    static int StopDependentServices(const char* name, int wait);

    std::string m_sName;
    std::string m_sDisplayName;
    std::string m_sExecutable;
    unsigned long m_nType = 0;
    std::string m_sGroup;
};

// Start a service program with a command-line verb: `command` + " -install" (" -remove", " -start",
// " -stop") as a detached process that inherits handles, without waiting; 1 when it started.
extern "C" {
TACKLE_API int WINAPI InstallServiceByCmdLine(const char* command);
TACKLE_API int WINAPI RemoveServiceByCmdLine(const char* command);
TACKLE_API int WINAPI StartServiceByCmdLine(const char* command);
TACKLE_API int WINAPI StopServiceByCmdLine(const char* command);
}
