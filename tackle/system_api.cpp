#include "tackle/system_api.h"

// Account functions of the local security authority that the SDK headers don't declare.
extern "C" {
NTSTATUS WINAPI LsaOpenAccount(LSA_HANDLE, PSID, ACCESS_MASK, PLSA_HANDLE);
NTSTATUS WINAPI LsaCreateAccount(LSA_HANDLE, PSID, ACCESS_MASK, PLSA_HANDLE);
NTSTATUS WINAPI LsaSetSystemAccessAccount(LSA_HANDLE, ULONG);
NTSTATUS WINAPI LsaAddPrivilegesToAccount(LSA_HANDLE, PPRIVILEGE_SET);
}

namespace {
TackleSystemApi* g_installed = nullptr;
}

TackleSystemApi::~TackleSystemApi() = default;

NET_API_STATUS TackleSystemApi::NetUserAdd(LPCWSTR server, DWORD level, LPBYTE buffer, LPDWORD parmError) {
    return ::NetUserAdd(server, level, buffer, parmError);
}
NET_API_STATUS TackleSystemApi::NetUserGetInfo(LPCWSTR server, LPCWSTR user, DWORD level, LPBYTE* buffer) {
    return ::NetUserGetInfo(server, user, level, buffer);
}
NET_API_STATUS TackleSystemApi::NetUserDel(LPCWSTR server, LPCWSTR user) { return ::NetUserDel(server, user); }
NET_API_STATUS TackleSystemApi::NetUserChangePassword(LPCWSTR domain, LPCWSTR user, LPCWSTR oldPassword,
                                                      LPCWSTR newPassword) {
    return ::NetUserChangePassword(domain, user, oldPassword, newPassword);
}
NET_API_STATUS TackleSystemApi::NetLocalGroupAddMembers(LPCWSTR server, LPCWSTR group, DWORD level,
                                                        LPBYTE buffer, DWORD count) {
    return ::NetLocalGroupAddMembers(server, group, level, buffer, count);
}
NET_API_STATUS TackleSystemApi::NetGetDCName(LPCWSTR server, LPCWSTR domain, LPBYTE* buffer) {
    return ::NetGetDCName(server, domain, buffer);
}
NET_API_STATUS TackleSystemApi::NetWkstaGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer) {
    return ::NetWkstaGetInfo(server, level, buffer);
}
NET_API_STATUS TackleSystemApi::NetServerGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer) {
    return ::NetServerGetInfo(server, level, buffer);
}
NET_API_STATUS TackleSystemApi::NetShareGetInfo(LPWSTR server, LPWSTR share, DWORD level, LPBYTE* buffer) {
    return ::NetShareGetInfo(server, share, level, buffer);
}
NET_API_STATUS TackleSystemApi::NetShareAdd(LPWSTR server, DWORD level, LPBYTE buffer, LPDWORD parmError) {
    return ::NetShareAdd(server, level, buffer, parmError);
}
NET_API_STATUS TackleSystemApi::NetShareDel(LPWSTR server, LPWSTR share, DWORD reserved) {
    return ::NetShareDel(server, share, reserved);
}
NET_API_STATUS TackleSystemApi::NetShareEnum(LPWSTR server, DWORD level, LPBYTE* buffer, DWORD preferredMaximum,
                                             LPDWORD entriesRead, LPDWORD totalEntries, LPDWORD resume) {
    return ::NetShareEnum(server, level, buffer, preferredMaximum, entriesRead, totalEntries, resume);
}
NTSTATUS TackleSystemApi::NetEnumerateTrustedDomains(LPWSTR server, LPWSTR* domainNames) {
    return ::NetEnumerateTrustedDomains(server, domainNames);
}
NET_API_STATUS TackleSystemApi::NetApiBufferFree(LPVOID buffer) { return ::NetApiBufferFree(buffer); }

BOOL TackleSystemApi::LookupAccountNameW(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sidSize,
                                         LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use) {
    return ::LookupAccountNameW(system, account, sid, sidSize, domain, domainSize, use);
}

BOOL TackleSystemApi::LookupAccountSidW(LPCWSTR system, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                                        LPDWORD domainSize, PSID_NAME_USE use) {
    return ::LookupAccountSidW(system, sid, name, nameSize, domain, domainSize, use);
}

NTSTATUS TackleSystemApi::LsaOpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes,
                                        ACCESS_MASK access, PLSA_HANDLE policy) {
    return ::LsaOpenPolicy(system, attributes, access, policy);
}
NTSTATUS TackleSystemApi::LsaOpenAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account) {
    return ::LsaOpenAccount(policy, sid, access, account);
}
NTSTATUS TackleSystemApi::LsaCreateAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account) {
    return ::LsaCreateAccount(policy, sid, access, account);
}
NTSTATUS TackleSystemApi::LsaSetSystemAccessAccount(LSA_HANDLE account, ULONG access) {
    return ::LsaSetSystemAccessAccount(account, access);
}
NTSTATUS TackleSystemApi::LsaAddPrivilegesToAccount(LSA_HANDLE account, PPRIVILEGE_SET privileges) {
    return ::LsaAddPrivilegesToAccount(account, privileges);
}
NTSTATUS TackleSystemApi::LsaClose(LSA_HANDLE handle) { return ::LsaClose(handle); }

DWORD TackleSystemApi::WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR user, DWORD flags) {
    return ::WNetAddConnection2A(resource, password, user, flags);
}
DWORD TackleSystemApi::WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force) {
    return ::WNetCancelConnection2A(name, flags, force);
}

BOOL TackleSystemApi::OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    return ::OpenProcessToken(process, access, token);
}
BOOL TackleSystemApi::CreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                                  PSECURITY_DESCRIPTOR* created, BOOL isContainer, HANDLE token,
                                                  PGENERIC_MAPPING mapping) {
    return ::CreatePrivateObjectSecurity(parent, creator, created, isContainer, token, mapping);
}
BOOL TackleSystemApi::OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token) {
    return ::OpenThreadToken(thread, access, openAsSelf, token);
}
BOOL TackleSystemApi::AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desiredAccess,
                                  PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges, LPDWORD privilegesLength,
                                  LPDWORD grantedAccess, LPBOOL accessStatus) {
    return ::AccessCheck(descriptor, token, desiredAccess, mapping, privileges, privilegesLength, grantedAccess,
                         accessStatus);
}

TackleSystemApi& TackleSystem() {
    static TackleSystemApi real;
    return g_installed ? *g_installed : real;
}

TackleSystemApi* SetTackleSystemApi(TackleSystemApi* api) {
    TackleSystemApi* previous = g_installed;
    g_installed = api;
    return previous;
}
