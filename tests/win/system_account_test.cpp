// The service account: the exact requests made of the account, group and security-policy functions
// (seen through the library's replaceable system calls), and how their answers decide the result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tackle/system_account.h"
#include "tackle/platform.h"
#include "tests/win/support/fake_account.h"

namespace {

// Turns a null wide string into the text "(null)". Recorded requests can then be compared as plain
// strings, and a null server or system shows up in an expectation as that marker.
std::wstring Text(LPCWSTR text) { return text ? text : L"(null)"; }

// Reads the last sub-authority of a SID. The fake uses it to tell which account or group a request
// names: a SID whose last sub-authority is 551 gives 551.
DWORD LastSubAuthority(PSID sid) { return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1); }

// Records what the account code asks and answers as the test says.
class FakeAccounts : public PlatformApi {
public:
    // One NetUserAdd request as the code made it. It holds the server, the USER_INFO_2 fields the
    // tests check, and the info level that was passed.
    struct UserAdd {
        std::wstring server, name, password;
        DWORD level, flags, privilege;
    };
    // One NetLocalGroupAddMembers request. Only the first LOCALGROUP_MEMBERS_INFO_3 entry is read;
    // count records how many entries the code said it passed.
    struct GroupAdd {
        std::wstring server, group, member;
        DWORD level, count;
    };

    // Each answer field is what the matching replaced call returns. Tests set them before the code
    // under test runs; an NTSTATUS of zero means success.
    NET_API_STATUS userAddAnswer = NERR_Success;
    NET_API_STATUS groupAddAnswer = NERR_Success;
    NET_API_STATUS userInfoAnswer = NERR_Success;
    NET_API_STATUS changePasswordAnswer = NERR_Success;
    NTSTATUS openAccountAnswer = 0;
    NTSTATUS setAccessAnswer = 0;
    NTSTATUS addPrivilegeAnswer = 0;
    // The controller name NetGetDCName hands back for any domain. Tests compare the account
    // machine and the user-add server with it.
    const wchar_t* controller = L"\\\\DC1";

    std::vector<UserAdd> userAdds;
    std::vector<GroupAdd> groupAdds;
    std::vector<DWORD> groupSidsLookedUp;
    std::wstring lookedUpAccount, lookedUpOn, userInfoServer, changePasswordTarget, dcDomain;
    std::wstring policySystem;
    // Only LsaCreateAccount sets accountCreated, so it shows that the code fell back from opening
    // the policy account to creating one.
    bool policyOpened = false, accountCreated = false;
    DWORD accountSidRid = 0;
    std::vector<ULONG> systemAccess;
    std::vector<std::string> privileges;
    // Handles opened minus handles closed. Every test expects 0 at the end, so a path that leaves
    // a policy or account handle open fails.
    int handlesOpen = 0;

    // Reading the buffer as USER_INFO_2 matches only level 2; the level is recorded so the test
    // can check that the code passed it.
    NET_API_STATUS NetUserAdd(LPCWSTR server, DWORD level, LPBYTE buffer, LPDWORD) override {
        auto* info = reinterpret_cast<USER_INFO_2*>(buffer);
        userAdds.push_back({Text(server), Text(info->usri2_name), Text(info->usri2_password), level,
                            info->usri2_flags, info->usri2_priv});
        return userAddAnswer;
    }
    NET_API_STATUS NetUserGetInfo(LPCWSTR server, LPCWSTR, DWORD level, LPBYTE* buffer) override {
        userInfoServer = Text(server);
        // The account code must ask for level 2. On success the buffer is zeroed calloc memory,
        // which NetApiBufferFree below releases with free.
        EXPECT_EQ(level, 2u);
        *buffer = nullptr;
        // On a failing answer the buffer stays nullptr, so the code under test gets nothing to
        // free.
        if (userInfoAnswer == NERR_Success) *buffer = static_cast<LPBYTE>(calloc(1, sizeof(USER_INFO_2)));
        return userInfoAnswer;
    }
    // Records the target domain. The old and new passwords must be equal: the password check
    // changes the password to itself.
    NET_API_STATUS NetUserChangePassword(LPCWSTR domain, LPCWSTR, LPCWSTR oldPassword, LPCWSTR newPassword) override {
        changePasswordTarget = Text(domain);
        EXPECT_EQ(Text(oldPassword), Text(newPassword));
        return changePasswordAnswer;
    }
    NET_API_STATUS NetUserDel(LPCWSTR server, LPCWSTR user) override {
        // Shares userInfoServer with NetUserGetInfo and writes "server user", so one string checks
        // both arguments of the deletion, e.g. "\\\\SRV01 svc".
        userInfoServer = Text(server) + L" " + Text(user);
        return NERR_Success;
    }
    NET_API_STATUS NetLocalGroupAddMembers(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE buffer,
                                           DWORD count) override {
        auto* member = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buffer);
        groupAdds.push_back({Text(server), Text(group), Text(member->lgrmi3_domainandname), level, count});
        return groupAddAnswer;
    }
    NET_API_STATUS NetGetDCName(LPCWSTR, LPCWSTR domain, LPBYTE* buffer) override {
        dcDomain = Text(domain);
        // Copies the controller name with its terminator into malloc memory; for "\\\\DC1" that is
        // 6 wide characters, 12 bytes.
        size_t bytes = (wcslen(controller) + 1) * sizeof(wchar_t);
        *buffer = static_cast<LPBYTE>(malloc(bytes));
        memcpy(*buffer, controller, bytes);
        return NERR_Success;
    }
    BOOL LookupAccountNameW(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sidSize, LPWSTR domain,
                            LPDWORD domainSize, PSID_NAME_USE use) override {
        lookedUpAccount = Text(account);
        lookedUpOn = Text(system);
        // When the given sizes are too small the call fails with ERROR_INSUFFICIENT_BUFFER as its
        // last error, the way the real function reports it, and the code under test sees that
        // answer.
        bool fits = AnswerAccountLookup(sid, sidSize, domain, domainSize, use);
        if (!fits) SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return fits;
    }
    BOOL LookupAccountSidW(LPCWSTR, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain, LPDWORD domainSize,
                           PSID_NAME_USE use) override {
        // Answers any SID with the name "Group<rid>" in domain BUILTIN. The group names the code
        // then passes to NetLocalGroupAddMembers show which SID each came from, e.g. rid 544 gives
        // "Group544".
        DWORD rid = LastSubAuthority(sid);
        groupSidsLookedUp.push_back(rid);
        std::wstring answer = L"Group" + std::to_wstring(rid);
        wcsncpy(name, answer.c_str(), *nameSize);
        wcsncpy(domain, L"BUILTIN", *domainSize);
        *use = SidTypeAlias;
        return TRUE;
    }
    // Buffers of this fake come from malloc.
    NET_API_STATUS NetApiBufferFree(LPVOID buffer) override {
        free(buffer);
        return NERR_Success;
    }
    NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK,
                           PLSA_HANDLE policy) override {
        // Length counts bytes, so it is divided by the size of a wide character. A null system is
        // recorded as "(null)".
        policySystem = system ? std::wstring(system->Buffer, system->Length / sizeof(wchar_t)) : L"(null)";
        policyOpened = true;
        *policy = reinterpret_cast<LSA_HANDLE>(0x1000);
        ++handlesOpen;
        return 0;
    }
    NTSTATUS LsaOpenAccount(LSA_HANDLE, PSID sid, ACCESS_MASK, PLSA_HANDLE account) override {
        accountSidRid = LastSubAuthority(sid);
        // A nonzero answer fails the open without giving a handle, which is what sends the code on
        // to LsaCreateAccount. The rid is recorded either way.
        if (openAccountAnswer != 0) return openAccountAnswer;
        *account = reinterpret_cast<LSA_HANDLE>(0x2000);
        ++handlesOpen;
        return 0;
    }
    NTSTATUS LsaCreateAccount(LSA_HANDLE, PSID sid, ACCESS_MASK, PLSA_HANDLE account) override {
        accountSidRid = LastSubAuthority(sid);
        accountCreated = true;
        *account = reinterpret_cast<LSA_HANDLE>(0x3000);
        ++handlesOpen;
        return 0;
    }
    NTSTATUS LsaSetSystemAccessAccount(LSA_HANDLE, ULONG access) override {
        systemAccess.push_back(access);
        return setAccessAnswer;
    }
    // Expects one privilege per call. Each name is recorded as the system resolves its LUID, so
    // the order of the calls shows in privileges.
    NTSTATUS LsaAddPrivilegesToAccount(LSA_HANDLE, PPRIVILEGE_SET set) override {
        char name[64];
        DWORD size = sizeof name;
        EXPECT_EQ(set->PrivilegeCount, 1u);
        // A failed name lookup records nothing, so the compared list then comes out short.
        if (LookupPrivilegeNameA(nullptr, &set->Privilege[0].Luid, name, &size)) privileges.push_back(name);
        return addPrivilegeAnswer;
    }
    NTSTATUS LsaClose(LSA_HANDLE) override {
        --handlesOpen;
        return 0;
    }
};

class SystemAccountTest : public ::testing::Test {
protected:
    FakeAccounts fake;

private:
    // Declared after fake: members are built in order and destroyed in reverse, so the override is
    // gone before the fake it points at is destroyed.
    PlatformOverride use_{fake};
};

}  // namespace

TEST_F(SystemAccountTest, CreateMakesTheExactRequests) {
    CSystemAccount account("srv01", "srv01", "svcbackup", "S3cret!");
    // The constructor upper-cases server and domain. Because both are the same, no domain
    // controller is asked.
    EXPECT_STREQ(account.Server(), "SRV01");
    EXPECT_STREQ(account.Domain(), "SRV01");
    EXPECT_TRUE(account.SameAsServer());
    EXPECT_TRUE(fake.dcDomain.empty());   // no controller to look up
    ASSERT_EQ(account.Create(), 1);

    ASSERT_EQ(fake.userAdds.size(), 1u);
    const FakeAccounts::UserAdd& add = fake.userAdds[0];
    EXPECT_EQ(add.server, L"\\\\SRV01");
    EXPECT_EQ(add.level, 2u);
    EXPECT_EQ(add.flags, 0x10201u);   // logon script, normal account, password never expires
    EXPECT_EQ(add.name, L"svcbackup");
    EXPECT_EQ(add.password, L"S3cret!");
    EXPECT_EQ(add.privilege, static_cast<DWORD>(USER_PRIV_USER));

    EXPECT_EQ(fake.lookedUpAccount, L"svcbackup");
    // The two group SIDs are looked up in this order, and the fake's names Group544 and Group551
    // are the ones the group requests then use.
    EXPECT_EQ(fake.groupSidsLookedUp, (std::vector<DWORD>{544, 551}));
    ASSERT_EQ(fake.groupAdds.size(), 2u);
    EXPECT_EQ(fake.groupAdds[0].group, L"Group544");
    EXPECT_EQ(fake.groupAdds[1].group, L"Group551");
    for (const FakeAccounts::GroupAdd& group : fake.groupAdds) {
        EXPECT_EQ(group.server, L"\\\\SRV01");
        // The domain part is CORP although the account was made for SRV01, so the member name is
        // built from the lookup's answer and not from the account's own domain.
        EXPECT_EQ(group.member, L"CORP\\svcbackup");
        EXPECT_EQ(group.level, 3u);
        EXPECT_EQ(group.count, 1u);
    }

    EXPECT_EQ(fake.policySystem, L"\\\\SRV01");
    EXPECT_EQ(fake.accountSidRid, 551u);   // the Backup Operators group's account in the policy
    EXPECT_EQ(fake.systemAccess, (std::vector<ULONG>{23}));
    // Two privileges in this order, each added by its own call on the policy account.
    EXPECT_EQ(fake.privileges, (std::vector<std::string>{"SeTcbPrivilege", "SeBackupPrivilege"}));
    EXPECT_EQ(fake.handlesOpen, 0);
}

// result is what Create returns, and groupAdds is how many group requests were made before the run
// ended. A refused user add stops before any group, and a refusing group stops after the first. An
// existing user, or an existing membership, still counts as success.
TEST_F(SystemAccountTest, AnswersThatDecideTheResult) {
    struct Case {
        const char* name;
        NET_API_STATUS userAdd, groupAdd;
        NTSTATUS openAccount, setAccess, addPrivilege;
        int result;
        size_t groupAdds;
    } cases[] = {
        {"user exists", NERR_UserExists, 0, 0, 0, 0, 1, 2},
        {"user can't be added", ERROR_ACCESS_DENIED, 0, 0, 0, 0, 0, 0},
        {"already a member", 0, ERROR_MEMBER_IN_ALIAS, 0, 0, 0, 1, 2},
        {"group refuses", 0, ERROR_ACCESS_DENIED, 0, 0, 0, 0, 1},
        {"policy account created", 0, 0, static_cast<NTSTATUS>(0xC0000034), 0, 0, 1, 2},
        {"access not set", 0, 0, 0, static_cast<NTSTATUS>(0xC0000022), 0, 0, 2},
        {"privilege not added", 0, 0, 0, 0, static_cast<NTSTATUS>(0xC0000022), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fake, so one case's recordings and answers cannot leak into the
        // next. The local override replaces the fixture's override for this scope only.
        FakeAccounts fresh;
        fresh.userAddAnswer = c.userAdd;
        fresh.groupAddAnswer = c.groupAdd;
        fresh.openAccountAnswer = c.openAccount;
        fresh.setAccessAnswer = c.setAccess;
        fresh.addPrivilegeAnswer = c.addPrivilege;
        PlatformOverride use(fresh);
        // The static Create, with nullptr as its third argument. Server and domain are the same,
        // so no controller is asked.
        EXPECT_EQ(CSystemAccount::Create("SRV01", "SRV01", nullptr, "svc", "pw"), c.result);
        EXPECT_EQ(fresh.groupAdds.size(), c.groupAdds);
        EXPECT_EQ(fresh.handlesOpen, 0);
        // The policy account is created exactly when opening it failed.
        EXPECT_EQ(fresh.accountCreated, c.openAccount != 0);
    }
}

TEST_F(SystemAccountTest, DomainAccountGoesToTheDomainController) {
    {
        CSystemAccount account("srv01", "corp", "svc", "pw");
        EXPECT_FALSE(account.SameAsServer());
        // Domain and server differ, so the constructor asks at once for the domain's controller,
        // passing the domain upper-cased.
        EXPECT_EQ(fake.dcDomain, L"CORP");
        EXPECT_EQ(account.AccountMachine(), "\\\\DC1");
        CSystemAccount copy(account);   // the controller's name is copied, not shared
        EXPECT_EQ(copy.AccountMachine(), "\\\\DC1");
        ASSERT_EQ(account.Create(), 1);
    }
    ASSERT_EQ(fake.userAdds.size(), 1u);
    EXPECT_EQ(fake.userAdds[0].server, L"\\\\DC1");   // the account lives on the controller
    EXPECT_EQ(fake.lookedUpOn, L"\\\\DC1");
    ASSERT_EQ(fake.groupAdds.size(), 2u);
    EXPECT_EQ(fake.groupAdds[0].server, L"\\\\SRV01");   // the groups and rights are the server's
    EXPECT_EQ(fake.policySystem, L"\\\\SRV01");
}

TEST_F(SystemAccountTest, AssignGroupsAddsNoUser) {
    CSystemAccount account("SRV01", "SRV01", "svc", "pw");
    EXPECT_EQ(account.AssignGroups(), 1);
    EXPECT_TRUE(fake.userAdds.empty());
    EXPECT_EQ(fake.groupAdds.size(), 2u);
    EXPECT_EQ(fake.systemAccess, (std::vector<ULONG>{23}));
}

// Exists answers 1 when NetUserGetInfo succeeds and 0 when it fails, as the two calls here show.
TEST_F(SystemAccountTest, ExistsDeleteAndPasswordCheck) {
    CSystemAccount account("SRV01", "SRV01", "svc", "pw");
    EXPECT_EQ(account.Exists(), 1);
    EXPECT_EQ(fake.userInfoServer, L"\\\\SRV01");
    fake.userInfoAnswer = NERR_UserNotFound;
    EXPECT_EQ(account.Exists(), 0);

    EXPECT_EQ(account.Delete(), 1);
    EXPECT_EQ(fake.userInfoServer, L"\\\\SRV01 svc");

    struct Case {
        NET_API_STATUS answer;
        int valid;
    } cases[] = {{NERR_Success, 1}, {ERROR_INVALID_PASSWORD, 0}, {NERR_PasswordTooShort, 1}, {ERROR_ACCESS_DENIED, 1}};
    for (const Case& c : cases) {
        fake.changePasswordAnswer = c.answer;
        EXPECT_EQ(account.ValidPassword(), c.valid) << c.answer;
    }
    // An empty user name makes Create fail before any user is added.
    EXPECT_EQ(CSystemAccount::Create("SRV01", "SRV01", nullptr, "", "pw"), 0);   // no user name
    EXPECT_TRUE(fake.userAdds.empty());
}

TEST(SystemAccount, RegisterWithoutTheBrandingLibraryFails) {
    // The program's folder (bin) holds no BRANDER.DLL.
    EXPECT_EQ(CSystemAccount::Register("CORP", "svc", "pw", "SRV01"), 0);
}
