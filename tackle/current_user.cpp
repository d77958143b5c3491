/*
 * Reads the name and domain of the user running the process and decides whether that user is an
 * administrator. The constructor fills its two strings through the static GetUser and GetDomain,
 * which copy into caller buffers through tackle::CopyOut. IsAdministrator builds a descriptor that
 * grants the built-in Administrators group all access, impersonates the process's own token and
 * asks AccessCheck whether the thread token gets that access. Each failed step throws a setup
 * exception that is caught inside the method, and its text goes into one file-wide string that
 * LastAdministratorCheckError reads, so only the latest check's reason is kept.
 */
#include "tackle/current_user.h"

#include <windows.h>

#include <vector>

#include "tackle/setup_exception.h"
#include "tackle/platform.h"
#include "tackle/text_util.h"

namespace {

// Shared by every caller and cleared at the start of each IsAdministrator call.
std::string g_lastCheckError;

// Reads GetLastError itself, so no other system call may come between the failed step and this
// call.
void Fail(const char* step) { AfxThrowSetupException(2, GetLastError(), step); }

}  // namespace

CCurrentUser::CCurrentUser() {
    char buffer[257] = {};
    unsigned long size = sizeof buffer;
    // On failure m_sUser stays empty; m_sDomain behaves the same way below.
    if (GetUser(buffer, &size)) m_sUser = buffer;
    // GetUser may shrink size to the length it copied, so the size is reset to the whole buffer
    // before the domain call.
    size = sizeof buffer;
    if (GetDomain(buffer, &size)) m_sDomain = buffer;
}

int CCurrentUser::GetUser(char* out, unsigned long* size) {
    char name[257] = {};
    DWORD length = sizeof name;
    if (!GetUserNameA(name, &length)) return 0;
    return tackle::CopyOut(name, out, size) ? 1 : 0;
}

int CCurrentUser::GetDomain(char* out, unsigned long* size) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    DWORD needed = 0;
    // This first call only asks for the size and fails on purpose; needed stays 0 if even that
    // goes wrong.
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    // At least one byte, so data() is valid; a zero size skips the lookup and the method answers
    // 0.
    std::vector<BYTE> info(needed ? needed : 1);
    int result = 0;
    if (needed && GetTokenInformation(token, TokenUser, info.data(), needed, &needed)) {
        PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        char name[257], domain[257];
        DWORD nameSize = sizeof name, domainSize = sizeof domain;
        SID_NAME_USE use;
        // Looked up on the local system; the account name is discarded and only the domain is
        // copied out.
        if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
            result = tackle::CopyOut(domain, out, size) ? 1 : 0;
    }
    // Reached on every path once the token is open.
    CloseHandle(token);
    return result;
}

int CCurrentUser::IsAdministrator() {
    PlatformApi& api = Platform();
    HANDLE processToken = nullptr;
    HANDLE threadToken = nullptr;
    PSID administrators = nullptr;
    PSECURITY_DESCRIPTOR privateDescriptor = nullptr;
    bool impersonating = false;
    SECURITY_DESCRIPTOR descriptor;
    // Room for the header and one access-allowed entry of the largest security identifier.
    alignas(DWORD) BYTE acl[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    // Maps the generic rights onto file rights, so GENERIC_ALL becomes FILE_ALL_ACCESS below.
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    int granted = 0;
    g_lastCheckError.clear();
    try {
        if (!api.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &processToken))
            Fail("OpenProcessToken() failed");
        if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION))
            Fail("InitializeSecurityDescriptor() failed");
        if (!InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION)) Fail("InitializeAcl() failed");
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                      &administrators))
            Fail("AllocateAndInitializeSid() failed");
        if (!AddAccessAllowedAce(reinterpret_cast<PACL>(acl), ACL_REVISION, GENERIC_ALL, administrators))
            Fail("AddAccessAllowedAce() failed");
        if (!SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl), FALSE))
            Fail("SetSecurityDescriptorDacl failed()");
        // Gives the descriptor its owner and group from the process token, which AccessCheck
        // needs.
        if (!api.CreatePrivateObjectSecurity(nullptr, &descriptor, &privateDescriptor, FALSE, processToken, &mapping))
            Fail("CreatePrivateObjectSecurity() failed");
        // AccessCheck needs an impersonation token, so the thread impersonates its own process;
        // OpenThreadToken then opens it with the process's rights.
        if (!ImpersonateSelf(SecurityImpersonation)) Fail("ImpersonateSelf() failed");
        impersonating = true;
        if (!api.OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &threadToken)) Fail("OpenThreadToken() failed");
        DWORD desired = GENERIC_ALL;
        // AccessCheck does not take generic bits, so GENERIC_ALL is turned into the mapped file
        // rights first.
        MapGenericMask(&desired, &mapping);
        PRIVILEGE_SET privileges[4] = {};
        DWORD privilegesLength = sizeof privileges;
        DWORD grantedAccess = 0;
        BOOL status = FALSE;
        // Success here only means the check ran; status says whether access was granted.
        if (!api.AccessCheck(privateDescriptor, threadToken, desired, &mapping, privileges, &privilegesLength,
                             &grantedAccess, &status))
            Fail("AccessCheck() failed");
        // A refusal is thrown as well, so its reason reaches g_lastCheckError in the same way as
        // the other failures.
        if (!status) AfxThrowSetupException(2, ERROR_ACCESS_DENIED, "AccessCheck() failed - not an administrator");
        granted = 1;
    } catch (CSetupException* e) {
        char text[512];
        e->GetErrorMessage(text, sizeof text);
        g_lastCheckError = text;
        e->Delete();
        granted = 0;
    }
    // Cleanup runs after the try block whatever the outcome, and impersonation ends before the
    // tokens are closed.
    if (impersonating) RevertToSelf();
    if (threadToken) CloseHandle(threadToken);
    if (privateDescriptor) DestroyPrivateObjectSecurity(&privateDescriptor);
    if (administrators) FreeSid(administrators);
    if (processToken) CloseHandle(processToken);
    return granted;
}

std::string CCurrentUser::LastAdministratorCheckError() { return g_lastCheckError; }
