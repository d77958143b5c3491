/*
 * Decides whether the process runs as an administrator. It builds a security descriptor whose one
 * access entry grants GENERIC_ALL to the built-in Administrators group, turns it into private
 * object security with the process token, and asks AccessCheck whether the thread's token gets all
 * rights. Each failing step throws a CheckFailure carrying the system error and a label; the catch
 * logs it as a warning and the answer becomes FALSE. Cleanup after the try runs on every path.
 */
#include "update/update_current_user.h"

#include <aclapi.h>

#include <string>

#include "common/sp_log.h"
#include "tackle/platform.h"

namespace {

// A failed step of the check, caught inside IsAdministrator.
struct CheckFailure {
    DWORD error;
    std::string what;
};

void Require(BOOL ok, const char* what) {
    // GetLastError is read at once, before any other call can overwrite it.
    if (!ok) throw CheckFailure{GetLastError(), what};
}

}  // namespace

BOOL CUpdateCurrentUser::IsAdministrator() {
    PlatformApi& api = Platform();
    HANDLE processToken = nullptr;
    HANDLE threadToken = nullptr;
    PSID administrators = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR privateSecurity = nullptr;
    bool impersonating = false;
    BOOL result = FALSE;
    try {
        Require(api.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &processToken),
                "OpenProcessToken() failed");
        SECURITY_DESCRIPTOR descriptor;
        Require(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION),
                "InitializeSecurityDescriptor() failed");
        SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
        Require(AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                         0, 0, 0, 0, 0, &administrators),
                "AllocateAndInitializeSid() failed");
        // The ACE's SidStart field already holds the SID's first DWORD, so that many bytes are
        // subtracted from header plus ACE plus SID length.
        DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(administrators) - sizeof(DWORD);
        acl = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
        Require(acl != nullptr, "InitializeAcl() failed");
        Require(InitializeAcl(acl, aclSize, ACL_REVISION2), "InitializeAcl() failed");
        Require(AddAccessAllowedAce(acl, ACL_REVISION2, GENERIC_ALL, administrators), "AddAccessAllowedAce() failed");
        Require(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE), "SetSecurityDescriptorDacl failed()");
        SetSecurityDescriptorOwner(&descriptor, administrators, FALSE);
        SetSecurityDescriptorGroup(&descriptor, administrators, FALSE);

        GENERIC_MAPPING mapping = {0x120089, 0x120116, 0x1200A0, 0x1F01FF};
        Require(api.CreatePrivateObjectSecurity(nullptr, &descriptor, &privateSecurity, FALSE, processToken, &mapping),
                "CreatePrivateObjectSecurity() failed");
        // AccessCheck needs an impersonation token, and ImpersonateSelf puts one on this thread.
        // Its failure is not thrown: OpenThreadToken then finds no token and reports the step.
        impersonating = ImpersonateSelf(SecurityImpersonation) != FALSE;
        Require(api.OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &threadToken), "OpenThreadToken() failed");

        PRIVILEGE_SET privileges = {};
        DWORD privilegesLength = sizeof privileges;
        DWORD granted = 0;
        BOOL status = FALSE;
        DWORD desired = GENERIC_ALL;
        // AccessCheck takes no generic rights, so GENERIC_ALL is first mapped to specific rights
        // through the same mapping.
        MapGenericMask(&desired, &mapping);
        Require(api.AccessCheck(privateSecurity, threadToken, desired, &mapping, &privileges, &privilegesLength, &granted,
                            &status),
                "AccessCheck() failed");
        // A completed check that denies access is the ordinary non-administrator answer, logged
        // with the access-denied text.
        if (!status) throw CheckFailure{ERROR_ACCESS_DENIED, "AccessCheck() failed - not an administrator"};
        result = TRUE;
    } catch (const CheckFailure& failure) {
        WriteToOVSpLog("WARNING: CCurrentUser::IsAdministrator - " + failure.what + " " +
                       GetLastErrorText(failure.error));
        result = FALSE;
    }
    // Impersonation is reverted before anything is freed, and each resource is freed only if its
    // step got that far.
    if (impersonating) RevertToSelf();
    if (threadToken) CloseHandle(threadToken);
    if (privateSecurity) DestroyPrivateObjectSecurity(&privateSecurity);
    if (acl) LocalFree(acl);
    if (administrators) FreeSid(administrators);
    if (processToken) CloseHandle(processToken);
    return result;
}
