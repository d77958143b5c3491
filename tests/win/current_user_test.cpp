// The current user and the administrator check. This platform always grants the check, so the
// request it makes and the failing and denied paths are reached through the system-call seam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tackle/current_user.h"
#include "tackle/setup_exception.h"
#include "tackle/platform.h"

namespace {

// Passes every call on, except the one step a test makes fail, and records the access check's request.
class CheckSteps : public PlatformApi {
public:
    // Names the one override that is made to fail. kDenied fails no call: AccessCheck still
    // succeeds but grants nothing and reports a false status, so the denied path stays apart from
    // the failing-AccessCheck path.
    enum Step { kNone, kProcessToken, kPrivateSecurity, kThreadToken, kAccessCheck, kDenied };
    // With the default kNone, every override only records what it is given and passes the call on.
    Step fail = kNone;

    // These fields are filled while IsAdministrator runs and are read after the override has been
    // removed.
    DWORD desiredAccess = 0;
    GENERIC_MAPPING mapping = {};
    DWORD aceCount = 0, aceMask = 0;
    bool aceIsAdministrators = false;
    // AccessCheck sets this on every step, so a test can tell that the check was reached at all.
    bool checked = false;

    BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) override {
        if (fail == kProcessToken) return Fail();
        return PlatformApi::OpenProcessToken(process, access, token);
    }
    // The creator descriptor's DACL is inspected before the fail test, so the ACE fields are
    // recorded even in the kPrivateSecurity case.
    BOOL CreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                     PSECURITY_DESCRIPTOR* created, BOOL container, HANDLE token,
                                     PGENERIC_MAPPING map) override {
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        // The DACL is read only when it is present and non-null; otherwise the ACE fields keep
        // their zero defaults and the first test's aceCount of 1 fails.
        if (GetSecurityDescriptorDacl(creator, &present, &acl, &defaulted) && present && acl) {
            aceCount = acl->AceCount;
            ACCESS_ALLOWED_ACE* ace = nullptr;
            // Only the first ACE is examined, and only when it is an allow entry; its SID begins
            // at SidStart inside the ACE itself.
            if (GetAce(acl, 0, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
                aceMask = ace->Mask;
                SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
                PSID administrators = nullptr;
                // Builds the built-in Administrators SID (NT authority, two subauthorities) for
                // the comparison and frees it right after.
                AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &administrators);
                aceIsAdministrators = EqualSid(&ace->SidStart, administrators) != FALSE;
                FreeSid(administrators);
            }
        }
        if (fail == kPrivateSecurity) return Fail();
        return PlatformApi::CreatePrivateObjectSecurity(parent, creator, created, container, token, map);
    }
    BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL self, PHANDLE token) override {
        if (fail == kThreadToken) return Fail();
        return PlatformApi::OpenThreadToken(thread, access, self, token);
    }
    // The real AccessCheck is never called. The override grants exactly the requested mask with a
    // true status unless told to deny, which is why the check under the override answers 1.
    BOOL AccessCheck(PSECURITY_DESCRIPTOR, HANDLE, DWORD desired, PGENERIC_MAPPING map, PPRIVILEGE_SET,
                     LPDWORD, LPDWORD granted, LPBOOL status) override {
        checked = true;
        desiredAccess = desired;
        // The mapping is copied rather than kept as a pointer, because the caller's structure need
        // not outlive the call.
        mapping = *map;
        if (fail == kAccessCheck) return Fail();
        *granted = fail == kDenied ? 0 : desired;
        *status = fail == kDenied ? FALSE : TRUE;
        return TRUE;
    }

private:
    // Sets ERROR_ACCESS_DENIED as the last error, which the expected messages show as "[0x5]".
    BOOL Fail() {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
};

// OpenThreadToken with OpenAsSelf fails when the thread has no token of its own, so false means
// that no impersonation is still in effect.
bool ThreadImpersonates() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
    CloseHandle(token);
    return true;
}

}  // namespace

TEST(CurrentUser, NameAndDomainOfTheProcessUser) {
    CCurrentUser user;
    // The static getter overwrites size with the length it wrote, so size must be set to the
    // buffer's capacity before each call.
    char name[257];
    unsigned long size = sizeof name;
    ASSERT_TRUE(CCurrentUser::GetUser(name, &size));
    EXPECT_GT(size, 0u);
    EXPECT_STREQ(user.GetUser(), name);
    char domain[257];
    // Reset here because GetUser left the name's length in size.
    size = sizeof domain;
    ASSERT_TRUE(CCurrentUser::GetDomain(domain, &size));
    EXPECT_STREQ(user.GetDomain(), domain);
}

TEST(CurrentUser, AdministratorCheckAsksForAllAccessAgainstTheAdministratorsGroup) {
    CheckSteps steps;
    {
        // The override is scoped to this block, so the checks below read the recorded fields with
        // the real platform restored.
        PlatformOverride use(steps);
        EXPECT_EQ(CCurrentUser::IsAdministrator(), 1);
    }
    ASSERT_TRUE(steps.checked);
    EXPECT_EQ(steps.desiredAccess, 0x1F01FFu);   // generic all, mapped
    EXPECT_EQ(steps.mapping.GenericRead, 0x120089u);
    EXPECT_EQ(steps.mapping.GenericWrite, 0x120116u);
    EXPECT_EQ(steps.mapping.GenericExecute, 0x1200A0u);
    EXPECT_EQ(steps.mapping.GenericAll, 0x1F01FFu);
    // One ACE, granting GENERIC_ALL to Administrators, is the descriptor that the check runs
    // against.
    EXPECT_EQ(steps.aceCount, 1u);
    EXPECT_TRUE(steps.aceIsAdministrators);
    EXPECT_EQ(steps.aceMask, static_cast<DWORD>(GENERIC_ALL));
    // An empty last error shows that the success path left no stale message behind.
    EXPECT_EQ(CCurrentUser::LastAdministratorCheckError(), "");
    EXPECT_FALSE(ThreadImpersonates());
}

TEST(CurrentUser, EveryFailedStepAndADeniedCheckGiveZeroWithoutAnException) {
    struct Case {
        CheckSteps::Step step;
        const char* message;
    } cases[] = {
        {CheckSteps::kProcessToken, "OpenProcessToken() failed - [0x5]"},
        {CheckSteps::kPrivateSecurity, "CreatePrivateObjectSecurity() failed - [0x5]"},
        {CheckSteps::kThreadToken, "OpenThreadToken() failed - [0x5]"},
        {CheckSteps::kAccessCheck, "AccessCheck() failed - [0x5]"},
        {CheckSteps::kDenied, "AccessCheck() failed - not an administrator - [0x5]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CheckSteps steps;
        steps.fail = c.step;
        // Starts at -1, so a call that throws and never assigns cannot pass as 0.
        int result = -1;
        {
            PlatformOverride use(steps);
            EXPECT_NO_THROW(result = CCurrentUser::IsAdministrator());
        }
        EXPECT_EQ(result, 0);
        // Even in the denied case, where AccessCheck itself returned TRUE, the message ends with
        // the last error that Fail set.
        EXPECT_EQ(CCurrentUser::LastAdministratorCheckError(), c.message);
        EXPECT_FALSE(ThreadImpersonates());   // the impersonation was reverted
    }
    // Runs after every override is gone, which shows that the zeros above came from the seam and
    // not from the real platform.
    EXPECT_EQ(CCurrentUser::IsAdministrator(), 1);   // this platform grants the real check
}

// Thrown and caught inside the library (the administrator check above); an exception does not cross
// the library's boundary, so this test builds one itself.
TEST(SetupException, CarriesCodeMessageAndSystemError) {
    CSetupException e(2, 0x57, "InitializeAcl() failed");
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(e.OSError(), 0x57u);
    char text[64];
    // Starts at 99 so the test can see GetErrorMessage write 0 into the help id.
    unsigned int help = 99;
    EXPECT_TRUE(e.GetErrorMessage(text, sizeof text, &help));
    EXPECT_STREQ(text, "InitializeAcl() failed - [0x57]");
    EXPECT_EQ(help, 0u);
    // Filled with 'x' so the bytes written are visible: a limit of 8 gives seven characters and a
    // NUL, and small[8] stays 'x'.
    char small[10];
    memset(small, 'x', sizeof small);
    EXPECT_TRUE(e.GetErrorMessage(small, 8));
    EXPECT_STREQ(small, "Initial");   // cut to the buffer
    EXPECT_EQ(small[8], 'x');
    // A null buffer is refused with false and nothing is written.
    EXPECT_FALSE(e.GetErrorMessage(nullptr, 8));
}
