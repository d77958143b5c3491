/*
 * Routes each Windows call named in PlatformApi through one shared table. The base class forwards
 * every call unchanged to the global Windows function, and Platform() hands callers either that
 * default or the table a PlatformOverride last put in force. The table pointer lives in one atomic
 * that overrides swap in and out, so installing and restoring are single atomic steps and a reader
 * never sees a half-set pointer. Overrides chain through each override's saved previous pointer,
 * which must be unwound innermost first.
 */
#include "tackle/platform.h"

#include <atomic>

#include "tackle/current_user.h"

// Account functions of the local security authority that the SDK headers don't declare.
extern "C" {
// The C linkage and WINAPI must match the exported functions exactly; the Lsa account forwards
// further down resolve their :: calls to these declarations.
NTSTATUS WINAPI LsaOpenAccount(LSA_HANDLE, PSID, ACCESS_MASK, PLSA_HANDLE);
NTSTATUS WINAPI LsaCreateAccount(LSA_HANDLE, PSID, ACCESS_MASK, PLSA_HANDLE);
NTSTATUS WINAPI LsaSetSystemAccessAccount(LSA_HANDLE, ULONG);
NTSTATUS WINAPI LsaAddPrivilegesToAccount(LSA_HANDLE, PPRIVILEGE_SET);
}

namespace {
// The innermost override's table; null while none is in force. Worker threads read it.
std::atomic<PlatformApi*> g_installed{nullptr};
}  // namespace

// Virtual, so a derived test table destroyed through a PlatformApi pointer runs its own destructor
// first.
PlatformApi::~PlatformApi() = default;

// Each forward names the Windows function with :: because inside the class the unqualified name
// finds the member itself, and the call would recurse forever.
void PlatformApi::Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

// The default blocks until a person closes the box and returns the button's ID, such as IDOK; a
// test table returns the ID it wants the caller to act on.
int PlatformApi::MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return ::MessageBoxA(owner, text, caption, type);
}
INT_PTR PlatformApi::DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC procedure,
                                     LPARAM parameter) {
    return ::DialogBoxParamA(module, templateName, parent, procedure, parameter);
}
INT_PTR PlatformApi::DialogBoxIndirectParamA(HINSTANCE module, LPCDLGTEMPLATEA dialogTemplate, HWND parent,
                                             DLGPROC procedure, LPARAM parameter) {
    return ::DialogBoxIndirectParamA(module, dialogTemplate, parent, procedure, parameter);
}
INT_PTR PlatformApi::PropertySheetA(LPCPROPSHEETHEADERA header) { return ::PropertySheetA(header); }

BOOL PlatformApi::InitiateSystemShutdownA(LPSTR machine, LPSTR message, DWORD timeout, BOOL forceAppsClosed,
                                          BOOL rebootAfterShutdown) {
    return ::InitiateSystemShutdownA(machine, message, timeout, forceAppsClosed, rebootAfterShutdown);
}
BOOL PlatformApi::ExitWindowsEx(UINT flags, DWORD reason) { return ::ExitWindowsEx(flags, reason); }

BOOL PlatformApi::CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                                 LPVOID environment, LPCSTR directory, LPSTARTUPINFOA startup,
                                 LPPROCESS_INFORMATION process) {
    return ::CreateProcessA(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                            environment, directory, startup, process);
}
// Returns a value above 31 on success and an error code at or below it, so an override must answer
// above 31 to look successful.
UINT PlatformApi::WinExec(LPCSTR commandLine, UINT show) { return ::WinExec(commandLine, show); }

// With MOVEFILE_DELAY_UNTIL_REBOOT the default only records the move for the next start and
// returns at once; the file stays where it is until then.
BOOL PlatformApi::MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
    return ::MoveFileExA(existing, replacement, flags);
}

SC_HANDLE PlatformApi::OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    return ::OpenSCManagerA(machine, database, access);
}
SC_HANDLE PlatformApi::OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    return ::OpenServiceA(manager, name, access);
}
SC_HANDLE PlatformApi::CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR display, DWORD access, DWORD type,
                                      DWORD startType, DWORD errorControl, LPCSTR path, LPCSTR group,
                                      LPDWORD tagId, LPCSTR dependencies, LPCSTR account, LPCSTR password) {
    return ::CreateServiceA(manager, name, display, access, type, startType, errorControl, path, group, tagId,
                            dependencies, account, password);
}
BOOL PlatformApi::ChangeServiceConfigA(SC_HANDLE service, DWORD type, DWORD startType, DWORD errorControl,
                                       LPCSTR path, LPCSTR group, LPDWORD tagId, LPCSTR dependencies,
                                       LPCSTR account, LPCSTR password, LPCSTR display) {
    return ::ChangeServiceConfigA(service, type, startType, errorControl, path, group, tagId, dependencies,
                                  account, password, display);
}
BOOL PlatformApi::StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments) {
    return ::StartServiceA(service, argumentCount, arguments);
}
BOOL PlatformApi::ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    return ::ControlService(service, control, status);
}
BOOL PlatformApi::QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    return ::QueryServiceStatus(service, status);
}
BOOL PlatformApi::DeleteService(SC_HANDLE service) { return ::DeleteService(service); }
// Closes manager and service handles alike; an override that fakes OpenSCManagerA or OpenServiceA
// must accept its own handles here too.
BOOL PlatformApi::CloseServiceHandle(SC_HANDLE handle) { return ::CloseServiceHandle(handle); }

// Not a forward: the answer comes from CCurrentUser, turned from bool into exactly TRUE or FALSE.
// A table overriding this method replaces the whole check, while one overriding only the token and
// access calls below changes its steps.
BOOL PlatformApi::IsAdministrator() { return CCurrentUser::IsAdministrator() ? TRUE : FALSE; }

NET_API_STATUS PlatformApi::NetUserAdd(LPCWSTR server, DWORD level, LPBYTE buffer, LPDWORD parmError) {
    return ::NetUserAdd(server, level, buffer, parmError);
}
NET_API_STATUS PlatformApi::NetUserGetInfo(LPCWSTR server, LPCWSTR user, DWORD level, LPBYTE* buffer) {
    return ::NetUserGetInfo(server, user, level, buffer);
}
NET_API_STATUS PlatformApi::NetUserDel(LPCWSTR server, LPCWSTR user) { return ::NetUserDel(server, user); }
NET_API_STATUS PlatformApi::NetUserChangePassword(LPCWSTR domain, LPCWSTR user, LPCWSTR oldPassword,
                                                      LPCWSTR newPassword) {
    return ::NetUserChangePassword(domain, user, oldPassword, newPassword);
}
NET_API_STATUS PlatformApi::NetLocalGroupAddMembers(LPCWSTR server, LPCWSTR group, DWORD level,
                                                        LPBYTE buffer, DWORD count) {
    return ::NetLocalGroupAddMembers(server, group, level, buffer, count);
}
NET_API_STATUS PlatformApi::NetGetDCName(LPCWSTR server, LPCWSTR domain, LPBYTE* buffer) {
    return ::NetGetDCName(server, domain, buffer);
}
NET_API_STATUS PlatformApi::NetWkstaGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer) {
    return ::NetWkstaGetInfo(server, level, buffer);
}
NET_API_STATUS PlatformApi::NetServerGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer) {
    return ::NetServerGetInfo(server, level, buffer);
}
NET_API_STATUS PlatformApi::NetShareGetInfo(LPWSTR server, LPWSTR share, DWORD level, LPBYTE* buffer) {
    return ::NetShareGetInfo(server, share, level, buffer);
}
NET_API_STATUS PlatformApi::NetShareAdd(LPWSTR server, DWORD level, LPBYTE buffer, LPDWORD parmError) {
    return ::NetShareAdd(server, level, buffer, parmError);
}
NET_API_STATUS PlatformApi::NetShareDel(LPWSTR server, LPWSTR share, DWORD reserved) {
    return ::NetShareDel(server, share, reserved);
}
NET_API_STATUS PlatformApi::NetShareEnum(LPWSTR server, DWORD level, LPBYTE* buffer, DWORD preferredMaximum,
                                             LPDWORD entriesRead, LPDWORD totalEntries, LPDWORD resume) {
    return ::NetShareEnum(server, level, buffer, preferredMaximum, entriesRead, totalEntries, resume);
}
// Unlike the other Net calls this returns an NTSTATUS; both kinds mean success only at zero.
NTSTATUS PlatformApi::NetEnumerateTrustedDomains(LPWSTR server, LPWSTR* domainNames) {
    return ::NetEnumerateTrustedDomains(server, domainNames);
}
// Frees buffers the Net calls above returned; a table that hands out its own buffers from those
// calls must override this too, or netapi32 would be asked to free memory it never allocated.
NET_API_STATUS PlatformApi::NetApiBufferFree(LPVOID buffer) { return ::NetApiBufferFree(buffer); }

BOOL PlatformApi::LookupAccountNameW(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sidSize,
                                         LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use) {
    return ::LookupAccountNameW(system, account, sid, sidSize, domain, domainSize, use);
}

BOOL PlatformApi::LookupAccountSidW(LPCWSTR system, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                                        LPDWORD domainSize, PSID_NAME_USE use) {
    return ::LookupAccountSidW(system, sid, name, nameSize, domain, domainSize, use);
}

NTSTATUS PlatformApi::LsaOpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes,
                                        ACCESS_MASK access, PLSA_HANDLE policy) {
    return ::LsaOpenPolicy(system, attributes, access, policy);
}
NTSTATUS PlatformApi::LsaOpenAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account) {
    return ::LsaOpenAccount(policy, sid, access, account);
}
NTSTATUS PlatformApi::LsaCreateAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account) {
    return ::LsaCreateAccount(policy, sid, access, account);
}
NTSTATUS PlatformApi::LsaSetSystemAccessAccount(LSA_HANDLE account, ULONG access) {
    return ::LsaSetSystemAccessAccount(account, access);
}
NTSTATUS PlatformApi::LsaAddPrivilegesToAccount(LSA_HANDLE account, PPRIVILEGE_SET privileges) {
    return ::LsaAddPrivilegesToAccount(account, privileges);
}
// Closes the policy handle from LsaOpenPolicy and the account handles from LsaOpenAccount and
// LsaCreateAccount alike.
NTSTATUS PlatformApi::LsaClose(LSA_HANDLE handle) { return ::LsaClose(handle); }

DWORD PlatformApi::WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR user, DWORD flags) {
    return ::WNetAddConnection2A(resource, password, user, flags);
}
DWORD PlatformApi::WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force) {
    return ::WNetCancelConnection2A(name, flags, force);
}

BOOL PlatformApi::OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    return ::OpenProcessToken(process, access, token);
}
BOOL PlatformApi::CreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                                  PSECURITY_DESCRIPTOR* created, BOOL isContainer, HANDLE token,
                                                  PGENERIC_MAPPING mapping) {
    return ::CreatePrivateObjectSecurity(parent, creator, created, isContainer, token, mapping);
}
BOOL PlatformApi::OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token) {
    return ::OpenThreadToken(thread, access, openAsSelf, token);
}
BOOL PlatformApi::AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desiredAccess,
                                  PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges, LPDWORD privilegesLength,
                                  LPDWORD grantedAccess, LPBOOL accessStatus) {
    return ::AccessCheck(descriptor, token, desiredAccess, mapping, privileges, privilegesLength, grantedAccess,
                         accessStatus);
}

// ---- The engine's update step: the process list and ending processes ----
LONG PlatformApi::RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    // Forwarded for every key, not only HKEY_PERFORMANCE_DATA, so an override sees each registry
    // read made through the table and must pass on the ones it does not fake.
    return ::RegQueryValueExA(key, name, reserved, type, data, size);
}
HANDLE PlatformApi::CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    return ::CreateToolhelp32Snapshot(flags, processId);
}
// The caller sets entry->dwSize before Process32First; Process32Next then continues the list until
// it returns FALSE, so a fake process list must answer both calls consistently.
BOOL PlatformApi::Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) { return ::Process32First(snapshot, entry); }
BOOL PlatformApi::Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) { return ::Process32Next(snapshot, entry); }
HANDLE PlatformApi::OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId) {
    return ::OpenProcess(access, inheritHandle, processId);
}
// The default ends the process without letting it run its own shutdown code, and may return before
// the process has fully exited.
BOOL PlatformApi::TerminateProcess(HANDLE process, UINT exitCode) { return ::TerminateProcess(process, exitCode); }
BOOL PlatformApi::LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid) {
    return ::LookupPrivilegeValueA(system, name, luid);
}
// Succeeds even when the privilege could not be granted; GetLastError then reports
// ERROR_NOT_ALL_ASSIGNED, so a caller that needs the debug privilege checks both.
BOOL PlatformApi::AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                                        PTOKEN_PRIVILEGES previousState, PDWORD returnLength) {
    return ::AdjustTokenPrivileges(token, disableAll, newState, length, previousState, returnLength);
}

// A window handle can be reused after its window closes, so TRUE means only that some window
// currently has that handle.
BOOL PlatformApi::IsWindow(HWND window) { return ::IsWindow(window); }
BOOL PlatformApi::ShowWindowAsync(HWND window, int show) { return ::ShowWindowAsync(window, show); }
// Queues the message and returns without waiting for the window to handle it, so TRUE says nothing
// about whether the program has closed.
BOOL PlatformApi::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(window, message, wParam, lParam);
}
BOOL PlatformApi::SetFileAttributesA(LPCSTR path, DWORD attributes) { return ::SetFileAttributesA(path, attributes); }

// Reads the installed pointer on every call, so a caller that keeps the returned reference keeps
// using that table even after its override ends.
PlatformApi& Platform() {
    // Constructed once, on the first call, even if several threads make that call together.
    static PlatformApi real;
    PlatformApi* installed = g_installed.load();
    return installed ? *installed : real;
}

// exchange puts the replacement in force and returns the table it displaced in one atomic step.
// Example: with none in force, override A saves null; a nested B saves &A; ending B restores &A,
// ending A restores null and Platform() falls back to the default. Ending A before B would restore
// null first and then let B's end put A's table back in force.
PlatformOverride::PlatformOverride(PlatformApi& replacement) : previous_(g_installed.exchange(&replacement)) {}

// Restores whatever was in force when this override began, not the default, which is what lets
// overrides nest.
PlatformOverride::~PlatformOverride() { g_installed.store(previous_); }
