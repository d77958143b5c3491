#pragma once
// The platform table: the Windows calls that tests must be able to redirect go through this one
// object, from every module of a process. The default forwards each call to Windows unchanged; a test
// derives from it, overrides the calls it wants to see or answer, and puts its table in force with a
// PlatformOverride for as long as the override object lives.
//
// The table in force is kept inside tackle.dll, and every module of a process (update.exe, mender.dll,
// a product setup, a test program) loads the one tackle.dll: a table installed by a test reaches the
// code of every DLL in the process, not just the module that installed it.
//
// What goes through it: calls that a test cannot let happen for real (shutdown, the restart of the
// machine, modal windows that wait for a person, the fixed pauses), calls that a test platform does not
// implement as Windows does (accounts, groups, security policy, shares, network connections, the
// access check, stopping a service with running dependants), and calls whose requests a test must see
// (starting processes, delayed file moves).
//
// One shipped table exists besides the default: the engine's plan (mender/plan.h) puts a table in
// force that records the services, programs and processes a run would stop, close or end, and answers
// as if it had, so that the run's own code computes what it would do without doing any of it.
#include <windows.h>
#include <commctrl.h>
#include <lm.h>
#include <ntsecapi.h>
#include <tlhelp32.h>
#include <winnetwk.h>

#include "tackle/tackle_api.h"

class TACKLE_API PlatformApi {
public:
    virtual ~PlatformApi();

    // Pauses: the fixed waits of the update program and the engine.
    virtual void Sleep(DWORD milliseconds);

    // Windows that wait for a person: message boxes, modal dialogs and property sheets.
    virtual int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
    virtual INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC procedure,
                                    LPARAM parameter);
    virtual INT_PTR DialogBoxIndirectParamA(HINSTANCE module, LPCDLGTEMPLATEA dialogTemplate, HWND parent,
                                            DLGPROC procedure, LPARAM parameter);
    virtual INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header);

    // Shutdown and restart of the machine.
    virtual BOOL InitiateSystemShutdownA(LPSTR machine, LPSTR message, DWORD timeout, BOOL forceAppsClosed,
                                         BOOL rebootAfterShutdown);
    virtual BOOL ExitWindowsEx(UINT flags, DWORD reason);

    // Starting processes.
    virtual BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                                LPVOID environment, LPCSTR directory, LPSTARTUPINFOA startup,
                                LPPROCESS_INFORMATION process);
    virtual UINT WinExec(LPCSTR commandLine, UINT show);

    // Delayed file moves (MOVEFILE_DELAY_UNTIL_REBOOT) and other moves.
    virtual BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);

    // The service control manager.
    virtual SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
    virtual SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
    virtual SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR display, DWORD access, DWORD type,
                                     DWORD startType, DWORD errorControl, LPCSTR path, LPCSTR group,
                                     LPDWORD tagId, LPCSTR dependencies, LPCSTR account, LPCSTR password);
    virtual BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD type, DWORD startType, DWORD errorControl,
                                      LPCSTR path, LPCSTR group, LPDWORD tagId, LPCSTR dependencies,
                                      LPCSTR account, LPCSTR password, LPCSTR display);
    virtual BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments);
    virtual BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
    virtual BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
    virtual BOOL DeleteService(SC_HANDLE service);
    virtual BOOL CloseServiceHandle(SC_HANDLE handle);

    // Whether the user who runs the process is an administrator. The default is the access check of
    // CCurrentUser::IsAdministrator, whose steps below go through this table too.
    virtual BOOL IsAdministrator();

    // Network management (netapi32). Buffers they return are released with NetApiBufferFree.
    virtual NET_API_STATUS NetUserAdd(LPCWSTR server, DWORD level, LPBYTE buffer, LPDWORD parmError);
    virtual NET_API_STATUS NetUserGetInfo(LPCWSTR server, LPCWSTR user, DWORD level, LPBYTE* buffer);
    virtual NET_API_STATUS NetUserDel(LPCWSTR server, LPCWSTR user);
    virtual NET_API_STATUS NetUserChangePassword(LPCWSTR domain, LPCWSTR user, LPCWSTR oldPassword,
                                                 LPCWSTR newPassword);
    virtual NET_API_STATUS NetLocalGroupAddMembers(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE buffer,
                                                   DWORD count);
    virtual NET_API_STATUS NetGetDCName(LPCWSTR server, LPCWSTR domain, LPBYTE* buffer);
    virtual NET_API_STATUS NetWkstaGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer);
    virtual NET_API_STATUS NetServerGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer);
    virtual NET_API_STATUS NetShareGetInfo(LPWSTR server, LPWSTR share, DWORD level, LPBYTE* buffer);
    virtual NET_API_STATUS NetShareAdd(LPWSTR server, DWORD level, LPBYTE buffer, LPDWORD parmError);
    virtual NET_API_STATUS NetShareDel(LPWSTR server, LPWSTR share, DWORD reserved);
    virtual NET_API_STATUS NetShareEnum(LPWSTR server, DWORD level, LPBYTE* buffer, DWORD preferredMaximum,
                                        LPDWORD entriesRead, LPDWORD totalEntries, LPDWORD resume);
    virtual NTSTATUS NetEnumerateTrustedDomains(LPWSTR server, LPWSTR* domainNames);
    virtual NET_API_STATUS NetApiBufferFree(LPVOID buffer);

    // Account names.
    virtual BOOL LookupAccountNameW(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sidSize, LPWSTR domain,
                                    LPDWORD domainSize, PSID_NAME_USE use);
    virtual BOOL LookupAccountSidW(LPCWSTR system, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                                   LPDWORD domainSize, PSID_NAME_USE use);

    // Local security policy (advapi32).
    virtual NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes,
                                   ACCESS_MASK access, PLSA_HANDLE policy);
    virtual NTSTATUS LsaOpenAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account);
    virtual NTSTATUS LsaCreateAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account);
    virtual NTSTATUS LsaSetSystemAccessAccount(LSA_HANDLE account, ULONG access);
    virtual NTSTATUS LsaAddPrivilegesToAccount(LSA_HANDLE account, PPRIVILEGE_SET privileges);
    virtual NTSTATUS LsaClose(LSA_HANDLE handle);

    // Network connections (mpr).
    virtual DWORD WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR user, DWORD flags);
    virtual DWORD WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force);

    // The steps of the administrator check that depend on who runs the process.
    virtual BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
    virtual BOOL CreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                             PSECURITY_DESCRIPTOR* created, BOOL isContainer, HANDLE token,
                                             PGENERIC_MAPPING mapping);
    virtual BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
    virtual BOOL AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desiredAccess,
                             PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges, LPDWORD privilegesLength,
                             LPDWORD grantedAccess, LPBOOL accessStatus);

    // ---- The engine's update step: the process list and ending processes ----
    // The performance data is read with RegQueryValueExA on HKEY_PERFORMANCE_DATA (some systems, Wine
    // among them, publish no process object); the snapshot is the fallback.
    virtual LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
    virtual HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
    virtual BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
    virtual BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
    virtual HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
    virtual BOOL TerminateProcess(HANDLE process, UINT exitCode);
    // The debug privilege (with OpenProcessToken above).
    virtual BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid);
    virtual BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                                       PTOKEN_PRIVILEGES previousState, PDWORD returnLength);

    // ---- Closing the suite's programs (CApplication) and the update step's attribute changes ----
    // Whether a window found by its title still counts as open (the search for windows to close asks).
    virtual BOOL IsWindow(HWND window);
    virtual BOOL ShowWindowAsync(HWND window, int show);
    virtual BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
};

// The table in force for this process: the innermost PlatformOverride's, or the one that calls Windows.
TACKLE_API PlatformApi& Platform();

// Puts `replacement` in force while this object lives and restores the table it replaced when it
// goes. Overrides nest (an inner one restores the outer one); end them in the reverse order, on the
// thread that made them, and keep the replacement alive longer than the override.
class TACKLE_API PlatformOverride {
public:
    explicit PlatformOverride(PlatformApi& replacement);
    ~PlatformOverride();
    PlatformOverride(const PlatformOverride&) = delete;
    PlatformOverride& operator=(const PlatformOverride&) = delete;

private:
    PlatformApi* previous_;
};
