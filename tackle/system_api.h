#pragma once
// The account, group, security-policy, share, network-connection and access-check calls of the setup
// class library go through this one object. The default forwards every call to Windows unchanged; a
// test installs its own to see the exact requests and to answer them (the network management and LSA
// functions, and the access check, cannot be exercised for real on every test machine).
#include <windows.h>
#include <lm.h>
#include <ntsecapi.h>
#include <winnetwk.h>

#include "tackle/tackle_api.h"

class TACKLE_API TackleSystemApi {
public:
    virtual ~TackleSystemApi();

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
};

// The calls in force for this process.
TACKLE_API TackleSystemApi& TackleSystem();

// Installs another implementation (nullptr restores the real one); returns the one it replaces.
TACKLE_API TackleSystemApi* SetTackleSystemApi(TackleSystemApi* api);
