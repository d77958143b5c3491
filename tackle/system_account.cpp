#include "tackle/system_account.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "common/text_case.h"
#include "tackle/platform.h"
#include "tackle/text_util.h"

using tackle::Widen;

namespace {

constexpr DWORD kAccountFlags = UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD;   // 0x10201
constexpr ULONG kBackupOperatorsAccess = 23;   // interactive, network, batch and service logon

// "\\NAME" for a machine name given with or without backslashes; empty for none.
std::wstring WideMachine(const char* machine) {
    std::string name = tackle::BareMachineName(machine);
    return name.empty() ? std::wstring() : Widen("\\\\" + name);
}

LPCWSTR Argument(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

// The name of a built-in group on a machine (Administrators, Backup Operators), from its identifier.
std::wstring BuiltinGroupName(const std::wstring& server, DWORD rid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0, &sid)) return {};
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    std::wstring result;
    if (Platform().LookupAccountSidW(Argument(server), sid, name, &nameSize, domain, &domainSize, &use)) result = name;
    FreeSid(sid);
    return result;
}

LSA_UNICODE_STRING LsaString(std::wstring& text) {
    LSA_UNICODE_STRING string;
    string.Buffer = text.empty() ? nullptr : &text[0];
    string.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    string.MaximumLength = static_cast<USHORT>(string.Length + sizeof(wchar_t));
    return string;
}

}  // namespace

CSystemAccount::CSystemAccount(const char* server, const char* domain, const char* user, const char* password)
    : m_sServer(text_case::UpperAnsi(server ? server : "")),
      m_sDomain(text_case::UpperAnsi(domain ? domain : "")),
      m_sUser(user ? user : ""),
      m_sPassword(password ? password : "") {
    m_bSameAsServer = m_sServer == m_sDomain ? 1 : 0;
    if (!m_bSameAsServer && !m_sDomain.empty()) {
        std::wstring wideDomain = Widen(m_sDomain);
        LPBYTE controller = nullptr;
        if (Platform().NetGetDCName(nullptr, wideDomain.c_str(), &controller) == NERR_Success && controller)
            m_sDCName = reinterpret_cast<wchar_t*>(controller);
        if (controller) Platform().NetApiBufferFree(controller);
    }
}

std::string CSystemAccount::AccountMachine() const {
    if (!m_sDCName.empty()) return tackle::Narrow(m_sDCName.c_str());
    return m_sServer;
}

int CSystemAccount::Create() const {
    std::string machine = AccountMachine();
    return Create(m_sServer.c_str(), m_sDomain.c_str(), machine.c_str(), m_sUser.c_str(), m_sPassword.c_str());
}
int CSystemAccount::Exists() const { return Exists(AccountMachine().c_str(), m_sUser.c_str()); }
int CSystemAccount::ValidPassword() const {
    return ValidPassword(m_sServer.c_str(), AccountMachine().c_str(), m_sUser.c_str(), m_sPassword.c_str());
}
int CSystemAccount::Delete() const { return Delete(AccountMachine().c_str(), m_sUser.c_str()); }
int CSystemAccount::AssignGroups() const {
    std::string machine = AccountMachine();
    return AssignGroups(m_sServer.c_str(), m_sDomain.c_str(), machine.c_str(), m_sUser.c_str());
}
int CSystemAccount::Register() const {
    return Register(m_sDomain.c_str(), m_sUser.c_str(), m_sPassword.c_str(), m_sServer.c_str());
}

int CSystemAccount::Create(const char* server, const char* domain, const char* accountMachine, const char* user,
                           const char* password) {
    if (!user || !*user) return 0;
    std::wstring machine = WideMachine(accountMachine && *accountMachine ? accountMachine : server);
    std::wstring name = Widen(user);
    std::wstring secret = Widen(password ? password : "");
    USER_INFO_2 info = {};
    info.usri2_name = &name[0];
    info.usri2_password = secret.empty() ? nullptr : &secret[0];
    info.usri2_priv = USER_PRIV_USER;
    info.usri2_flags = kAccountFlags;
    info.usri2_acct_expires = TIMEQ_FOREVER;
    info.usri2_max_storage = USER_MAXSTORAGE_UNLIMITED;
    DWORD parmError = 0;
    NET_API_STATUS rc = Platform().NetUserAdd(Argument(machine), 2, reinterpret_cast<LPBYTE>(&info), &parmError);
    if (rc != NERR_Success && rc != NERR_UserExists) return 0;
    return AssignGroups(server, domain, accountMachine, user);
}

int CSystemAccount::AssignGroups(const char* server, const char* domain, const char* accountMachine,
                                 const char* user) {
    if (!user || !*user) return 0;
    std::wstring machine = WideMachine(accountMachine && *accountMachine ? accountMachine : server);
    std::wstring name = Widen(user);
    // The member is the account's own domain, a backslash and the user.
    std::wstring accountDomain;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    wchar_t found[256];
    DWORD foundSize = 256;
    SID_NAME_USE use;
    if (Platform().LookupAccountNameW(Argument(machine), name.c_str(), sid, &sidSize, found, &foundSize, &use))
        accountDomain = found;
    else if (domain && *domain)
        accountDomain = Widen(domain);
    std::wstring member = accountDomain.empty() ? name : accountDomain + L"\\" + name;

    std::wstring target = WideMachine(server);
    for (DWORD rid : {DWORD(DOMAIN_ALIAS_RID_ADMINS), DWORD(DOMAIN_ALIAS_RID_BACKUP_OPS)}) {
        std::wstring group = BuiltinGroupName(target, rid);
        if (group.empty()) return 0;
        LOCALGROUP_MEMBERS_INFO_3 entry;
        entry.lgrmi3_domainandname = &member[0];
        NET_API_STATUS rc = Platform().NetLocalGroupAddMembers(Argument(target), group.c_str(), 3,
                                                                   reinterpret_cast<LPBYTE>(&entry), 1);
        if (rc != NERR_Success && rc != ERROR_MEMBER_IN_ALIAS) return 0;
    }
    return AssignRights(server);
}

int CSystemAccount::AssignRights(const char* server) {
    PlatformApi& api = Platform();
    std::wstring target = WideMachine(server);
    LSA_UNICODE_STRING system = LsaString(target);
    LSA_OBJECT_ATTRIBUTES attributes = {};
    LSA_HANDLE policy = nullptr;
    if (api.LsaOpenPolicy(target.empty() ? nullptr : &system, &attributes,
                          POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES | POLICY_VIEW_LOCAL_INFORMATION,
                          &policy) != 0)
        return 0;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID backupOperators = nullptr;
    int result = 0;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_BACKUP_OPS, 0, 0, 0, 0, 0, 0,
                                 &backupOperators)) {
        LSA_HANDLE account = nullptr;
        // Every access right of a policy account: the standard ones and view, adjust privileges,
        // adjust quotas and adjust system access.
        constexpr ACCESS_MASK kAccountView = 0x1, kAccountAdjustPrivileges = 0x2, kAccountAdjustQuotas = 0x4,
                              kAccountAdjustSystemAccess = 0x8;
        const ACCESS_MASK all = STANDARD_RIGHTS_REQUIRED | kAccountView | kAccountAdjustPrivileges |
                                kAccountAdjustQuotas | kAccountAdjustSystemAccess;
        if (api.LsaOpenAccount(policy, backupOperators, all, &account) != 0) {
            account = nullptr;
            if (api.LsaCreateAccount(policy, backupOperators, all, &account) != 0) account = nullptr;
        }
        if (account) {
            if (api.LsaSetSystemAccessAccount(account, kBackupOperatorsAccess) == 0) {
                result = 1;
                for (const char* privilege : {"SeTcbPrivilege", "SeBackupPrivilege"}) {
                    PRIVILEGE_SET set = {};
                    set.PrivilegeCount = 1;
                    set.Control = 0;
                    // Privilege identifiers are the same on every machine: looked up locally.
                    if (!LookupPrivilegeValueA(nullptr, privilege, &set.Privilege[0].Luid) ||
                        api.LsaAddPrivilegesToAccount(account, &set) != 0)
                        result = 0;
                }
            }
            api.LsaClose(account);
        }
        FreeSid(backupOperators);
    }
    api.LsaClose(policy);
    return result;
}

int CSystemAccount::Exists(const char* accountMachine, const char* user) {
    if (!user || !*user) return 0;
    std::wstring machine = WideMachine(accountMachine);
    std::wstring name = Widen(user);
    LPBYTE buffer = nullptr;
    NET_API_STATUS rc = Platform().NetUserGetInfo(Argument(machine), name.c_str(), 2, &buffer);
    if (buffer) Platform().NetApiBufferFree(buffer);
    return rc == NERR_Success ? 1 : 0;
}

int CSystemAccount::Delete(const char* accountMachine, const char* user) {
    if (!user || !*user) return 0;
    std::wstring machine = WideMachine(accountMachine);
    std::wstring name = Widen(user);
    return Platform().NetUserDel(Argument(machine), name.c_str()) == NERR_Success ? 1 : 0;
}

int CSystemAccount::ValidPassword(const char* server, const char* domain, const char* user, const char* password) {
    if (!user || !*user) return 0;
    std::wstring target = WideMachine(domain && *domain ? domain : server);
    std::wstring name = Widen(user);
    std::wstring secret = Widen(password ? password : "");
    NET_API_STATUS rc =
        Platform().NetUserChangePassword(Argument(target), name.c_str(), secret.c_str(), secret.c_str());
    return rc == ERROR_INVALID_PASSWORD ? 0 : 1;
}

int CSystemAccount::Register(const char* domain, const char* user, const char* password, const char* server) {
    HMODULE brander = LoadLibraryA((tackle::ModuleDirectory() + "BRANDER.DLL").c_str());
    if (!brander) return 0;
    using SetAccount = BOOL(WINAPI*)(const char*, const char*, const char*);
    auto set = reinterpret_cast<SetAccount>(reinterpret_cast<void*>(GetProcAddress(brander, "BrdSetUserAccountA")));
    int result = 0;
    if (set) {
        // Four fields of 64 characters: domain, user, password, server.
        char record[4 * 64] = {};
        const char* fields[] = {domain, user, password, server};
        for (int i = 0; i < 4; ++i)
            if (fields[i]) strncpy(record + 64 * i, fields[i], 63);
        result = set(server, server, record) ? 1 : 0;
    }
    FreeLibrary(brander);
    return result;
}
