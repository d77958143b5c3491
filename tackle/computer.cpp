/*
 * Reads and changes facts about the local or a named machine: name, domain, domain-controller
 * role, server product type, system version, drives, folders and the home share. The constructor
 * fills its members by calling the class's own static queries, passing a null target when the
 * machine is the local one. Network queries go through Platform() with a "\\NAME" server string,
 * and each buffer they return is freed with NetApiBufferFree. The folder helpers work on ANSI
 * paths through FindFirstFileA searches.
 */
#include "tackle/computer.h"

#include <cstdio>
#include <vector>

#include "common/registry_key.h"
#include "common/text_case.h"
#include "tackle/directory_path.h"
#include "tackle/platform.h"
#include "tackle/suite_keys.h"
#include "tackle/text_util.h"

using tackle::Widen;

namespace {

// Network functions take the machine as "\\NAME" (null for the local one).
std::wstring WideServer(const char* machine) {
    // An empty bare name gives an empty string, which ServerArgument turns into null, the network
    // functions' way of naming the local machine.
    std::string name = tackle::BareMachineName(machine);
    return name.empty() ? std::wstring() : Widen("\\\\" + name);
}

// The pointer points into the caller's string, so that string must outlive the call it is passed
// to.
LPWSTR ServerArgument(std::wstring& server) { return server.empty() ? nullptr : &server[0]; }

// Reads the role bits of level 101 server information. A failed call gives 0, so each role test
// then reports 0.
DWORD ServerType(const char* machine) {
    std::wstring server = WideServer(machine);
    LPBYTE buffer = nullptr;
    DWORD type = 0;
    if (Platform().NetServerGetInfo(ServerArgument(server), 101, &buffer) == NERR_Success && buffer)
        type = reinterpret_cast<SERVER_INFO_101*>(buffer)->sv101_type;
    if (buffer) Platform().NetApiBufferFree(buffer);
    return type;
}

bool IsDots(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Adds a backslash only when dir doesn't already end in a separator: "C:\Data" and "*.*" give
// "C:\Data\*.*", and an empty dir gives the name alone.
std::string JoinPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') return dir + "\\" + name;
    return dir + name;
}

// A well-known group of the built-in domain (authority 5, sub authorities 32 and rid).
PSID BuiltinSid(DWORD rid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    // The caller frees the result with FreeSid; null when it can't be built.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0, &sid)) return nullptr;
    return sid;
}

// The security identifier of an account name, through the account functions in force.
std::vector<BYTE> AccountSid(const std::string& name) {
    std::wstring account = Widen(name);
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    // The first call passes no buffers and serves only to learn both sizes. A size of 0 means the
    // name wasn't found.
    Platform().LookupAccountNameW(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return {};
    std::vector<BYTE> sid(sidSize);
    // The domain buffer gets one more character than reported, and its full length is passed back
    // in.
    std::wstring domain(domainSize + 1, L'\0');
    domainSize = static_cast<DWORD>(domain.size());
    if (!Platform().LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sidSize, &domain[0], &domainSize,
                                           &use))
        return {};
    return sid;
}

}  // namespace

CComputer::CComputer(const char* machine) {
    // A null, empty or own name counts as local, and local queries then get a null target.
    m_bLocal = IsLocalMachine(machine);
    const char* target = m_bLocal ? nullptr : machine;
    m_sName = m_bLocal ? tackle::LocalComputerName() : tackle::BareMachineName(machine);
    // Room for 256 characters and a terminator, matching GetDomain's cut. On failure m_sDomain
    // keeps its initial value.
    char domain[257] = {};
    unsigned long length = sizeof domain;
    if (GetDomain(domain, &length, target)) m_sDomain = domain;
    m_bPDC = IsPrimaryDomainController(target);
    m_bBDC = IsBackupDomainController(target);
    m_bServer = IsServer(target);
    m_dwNTVersion = GetNTVersion(target);
}

int CComputer::GetComputerNameA(char* out, unsigned long* size) {
    std::string name = tackle::LocalComputerName();
    // Returns 0 for an empty local name, otherwise what CopyOut reports.
    if (name.empty()) return 0;
    return tackle::CopyOut(name, out, size) ? 1 : 0;
}

int CComputer::GetDomain(char* out, unsigned long* length, const char* machine) {
    std::wstring server = WideServer(machine);
    LPBYTE buffer = nullptr;
    int result = 0;
    if (Platform().NetWkstaGetInfo(ServerArgument(server), 100, &buffer) == NERR_Success && buffer) {
        std::string domain = tackle::Narrow(reinterpret_cast<WKSTA_INFO_100*>(buffer)->wki100_langroup);
        // The workgroup or domain name is cut to 256 characters before it is copied out.
        if (domain.size() > 256) domain.resize(256);
        result = tackle::CopyOut(domain, out, length) ? 1 : 0;
    }
    if (buffer) Platform().NetApiBufferFree(buffer);
    return result;
}

// 0 also when the server information can't be read.
int CComputer::IsPrimaryDomainController(const char* machine) {
    return (ServerType(machine) & SV_TYPE_DOMAIN_CTRL) ? 1 : 0;
}

int CComputer::IsBackupDomainController(const char* machine) {
    return (ServerType(machine) & SV_TYPE_DOMAIN_BAKCTRL) ? 1 : 0;
}

int CComputer::IsLocalMachine(const char* machine) {
    std::string name = tackle::BareMachineName(machine);
    return name.empty() || text_case::EqualsNoCaseAnsi(name, tackle::LocalComputerName()) ? 1 : 0;
}

unsigned long CComputer::GetNTVersion(const char*) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // The major version reported by GetVersionExA, or 0 when the call fails.
    if (!GetVersionExA(&info)) return 0;
    return info.dwMajorVersion;
}

// Major 4 and above count, and a failed query counts as not.
int CComputer::IsNT4xOrLater(const char* machine) { return GetNTVersion(machine) > 3 ? 1 : 0; }

int CComputer::IsServer(const char* machine) {
    RegistryKey remote;
    HKEY root = HKEY_LOCAL_MACHINE;
    if (!IsLocalMachine(machine)) {
        // A remote machine's registry is reached through a connected key. remote is declared
        // before key, so it outlives key, which is opened under its handle.
        if (remote.Connect(tackle::BareMachineName(machine)) != ERROR_SUCCESS) return 0;
        root = remote.Handle();
    }
    RegistryKey key;
    std::string type;
    if (key.Open(root, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions") != ERROR_SUCCESS ||
        !key.QueryString("ProductType", &type))
        return 0;
    // ProductType "LANMANNT" or "SERVERNT", in any letter case, means a server. Any other value,
    // or a failure to connect, open or read, gives 0.
    return text_case::EqualsNoCaseAnsi(type, "LANMANNT") || text_case::EqualsNoCaseAnsi(type, "SERVERNT") ? 1 : 0;
}

int CComputer::IsWindows95(const char*) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // True only for the VER_PLATFORM_WIN32_WINDOWS platform id.
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
}

int CComputer::IsWindowsVersionOK(unsigned long major, unsigned long minor, unsigned long servicePack) {
    // BRANDER.DLL is loaded for this one check and freed after it. A missing library or function
    // gives 0.
    HMODULE brander = LoadLibraryA("BRANDER.DLL");
    if (!brander) return 0;
    using Check = BOOL(WINAPI*)(DWORD, DWORD, DWORD);
    auto check = reinterpret_cast<Check>(reinterpret_cast<void*>(GetProcAddress(brander, "IsWindowsVersionOKA")));
    int result = check ? (check(major, minor, servicePack) ? 1 : 0) : 0;
    FreeLibrary(brander);
    return result;
}

char CComputer::FindFirstHardDrive() {
    char root[] = "A:\\";
    // Scans letters A to Z and returns the first fixed drive. With none, it returns the value just
    // past 'Z', which callers can compare against 'Z'.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        root[0] = letter;
        if (::GetDriveTypeA(root) == DRIVE_FIXED) return letter;
    }
    return 'Z' + 1;
}

unsigned long CComputer::DriveFreeSpaceBytes(const char* path) {
    if (!path || !*path) return 0;
    std::string root(path);
    // "C:\Data" is cut to its root "C:\". A path without a drive letter is passed as it is.
    if (root.size() >= 2 && root[1] == ':') root = root.substr(0, 2) + "\\";
    ULARGE_INTEGER available, total, freeBytes;
    if (!GetDiskFreeSpaceExA(root.c_str(), &available, &total, &freeBytes)) return 0;
    // More than 32 bits can hold is reported as the largest value, never wrapped to a small one.
    return freeBytes.QuadPart > 0xFFFFFFFFull ? 0xFFFFFFFFul : static_cast<unsigned long>(freeBytes.QuadPart);
}

unsigned int CComputer::GetDriveTypeA(const char* path) { return ::GetDriveTypeA(path); }

int CComputer::DirectoryExists(const char* path) {
    if (!path) return 0;
    WIN32_FIND_DATAA data;
    // A folder exists when its "*.*" search finds anything. An empty ordinary folder still lists
    // "." and "..".
    HANDLE find = FindFirstFileA(JoinPath(path, "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);
    return 1;
}

int CComputer::CreateDirectoryA(const char* path, int lastIsFile) {
    if (!path || !*path) return 0;
    std::vector<std::string> points = DirectoryCreationPoints(
        path, lastIsFile != 0, [](unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; });
    // With no points, a path whose last part is a file succeeds outright, and otherwise the
    // folder's existence decides.
    if (points.empty()) return lastIsFile ? 1 : DirectoryExists(path);
    for (const std::string& directory : points)
        if (GetFileAttributesA(directory.c_str()) == INVALID_FILE_ATTRIBUTES) ::CreateDirectoryA(directory.c_str(), nullptr);
    DWORD attributes = GetFileAttributesA(points.back().c_str());
    // Success means only that the last point is a folder afterwards.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int CComputer::ChangeDirectory(const char* path) { return path && SetCurrentDirectoryA(path) ? 1 : 0; }

int CComputer::RemoveDirectoryA(const char* path) { return path && ::RemoveDirectoryA(path) ? 1 : 0; }

int CComputer::PathExists(const char* path) {
    return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

// Subfolders don't count: the folder is empty unless a file matches the pattern. The loop stops at
// the first such file. A null dir, an empty pattern's "*.*" search finding nothing, or no match at
// all gives 1.
int CComputer::PathEmpty(const char* dir, const char* pattern) {
    if (!dir) return 1;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(JoinPath(dir, pattern && *pattern ? pattern : "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 1;
    int empty = 1;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) empty = 0;
    } while (empty && FindNextFileA(find, &data));
    FindClose(find);
    return empty;
}

// Deletes matching files, clearing read-only first, and leaves subfolders alone. It returns 1 in
// every case, so deletions that fail go unreported.
int CComputer::DeleteFiles(const char* dir, const char* pattern) {
    if (!dir) return 1;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(JoinPath(dir, pattern && *pattern ? pattern : "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 1;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::string file = JoinPath(dir, data.cFileName);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return 1;
}

// A linked folder (junction, symbolic link, mount point) is removed as a link: what it points to lies
// outside the tree and is never emptied.
int CComputer::DeleteTree(const char* path) {
    if (!path || !*path) return 1;
    const DWORD self = GetFileAttributesA(path);
    // Reparse-point folders are removed with RemoveDirectoryA, which takes away the link only.
    if (self != INVALID_FILE_ATTRIBUTES && (self & FILE_ATTRIBUTE_DIRECTORY) && (self & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::RemoveDirectoryA(path);
        return 1;
    }
    std::vector<std::string> subdirectories;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(JoinPath(path, "*.*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (IsDots(data.cFileName)) continue;
            std::string entry = JoinPath(path, data.cFileName);
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                ::RemoveDirectoryA(entry.c_str());
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                subdirectories.push_back(entry);
            } else {
                if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                    SetFileAttributesA(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(entry.c_str());
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    // Subfolders are recursed into after the search handle is closed, so one level holds no handle
    // while the next is searched.
    for (const std::string& directory : subdirectories) DeleteTree(directory.c_str());
    ::RemoveDirectoryA(path);
    return 1;
}

// A share name ending in "$" is left out of network browse lists.
std::string CComputer::NorvaleHomeShareName() { return suite_keys::Branded().productValueName + "$"; }

int CComputer::CreateNorvaleHomeShare(const char* directory, const char* domain, const char* account) {
    std::string path = directory ? directory : "";
    while (!path.empty() && path.back() == '\\') path.pop_back();
    std::wstring share = Widen(NorvaleHomeShareName());
    std::wstring widePath = Widen(path);

    LPBYTE buffer = nullptr;
    if (Platform().NetShareGetInfo(nullptr, &share[0], 2, &buffer) == NERR_Success && buffer) {
        bool same = lstrcmpiW(reinterpret_cast<SHARE_INFO_2*>(buffer)->shi2_path, widePath.c_str()) == 0;
        Platform().NetApiBufferFree(buffer);
        // A share already pointing at the same folder, compared without letter case, is kept as it
        // is.
        if (same) return 1;
    } else if (buffer) {
        Platform().NetApiBufferFree(buffer);
    }
    // A share of that name on another folder is removed before it is made again. Failure here, for
    // example when there is no share, is not checked.
    Platform().NetShareDel(nullptr, &share[0], 0);

    // The access list: the service account full access, the administrators full access, the backup
    // operators change access, everyone read and execute.
    std::string accountName = account ? account : "";
    // An account without a backslash is prefixed with the domain. One that already names its
    // domain is kept.
    if (domain && *domain && accountName.find('\\') == std::string::npos)
        accountName = std::string(domain) + "\\" + accountName;
    std::vector<BYTE> accountSid = AccountSid(accountName);
    PSID administrators = BuiltinSid(DOMAIN_ALIAS_RID_ADMINS);
    PSID backupOperators = BuiltinSid(DOMAIN_ALIAS_RID_BACKUP_OPS);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    // On failure everyone stays null, and its entry is then skipped and counted as missing.
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);

    // Full control for the service account and the administrators, change (read, write, run, delete)
    // for the backup operators, read for everyone.
    constexpr DWORD kChange = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
    constexpr DWORD kRead = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    struct Entry {
        PSID sid;
        DWORD access;
    } entries[] = {
        {accountSid.empty() ? nullptr : accountSid.data(), FILE_ALL_ACCESS},
        {administrators, FILE_ALL_ACCESS},
        {backupOperators, kChange},
        {everyone, kRead},
    };
    DWORD aclSize = sizeof(ACL);
    for (const Entry& entry : entries)
        if (entry.sid) aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(entry.sid);
    std::vector<BYTE> acl(aclSize);
    bool complete = InitializeAcl(reinterpret_cast<PACL>(acl.data()), aclSize, ACL_REVISION) != FALSE;
    for (const Entry& entry : entries) {
        // A missing SID is skipped, yet the other entries are still added to the list.
        if (!entry.sid || !AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, entry.access,
                                               entry.sid))
            complete = false;
    }
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    // The descriptor and the ACL buffer are locals that live until NetShareAdd has returned.
    SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);

    std::wstring remark = L"Lumora System Directory";
    SHARE_INFO_502 info = {};
    info.shi502_netname = &share[0];
    info.shi502_type = STYPE_DISKTREE;
    info.shi502_remark = &remark[0];
    info.shi502_permissions = ACCESS_ALL;
    // -1 allows any number of connections.
    info.shi502_max_uses = static_cast<DWORD>(-1);
    info.shi502_path = &widePath[0];
    info.shi502_security_descriptor = &descriptor;
    DWORD parmError = 0;
    bool added = Platform().NetShareAdd(nullptr, 502, reinterpret_cast<LPBYTE>(&info), &parmError) == NERR_Success;

    // The three built-in SIDs are freed here, while accountSid's vector frees itself.
    if (administrators) FreeSid(administrators);
    if (backupOperators) FreeSid(backupOperators);
    if (everyone) FreeSid(everyone);
    // Created with every access entry: 1. A share that could not be made, or one made without an entry
    // (an account that could not be looked up), is reported as 0.
    return added && complete ? 1 : 0;
}

int CComputer::DeleteNorvaleHomeShare() {
    std::wstring share = Widen(NorvaleHomeShareName());
    // 1 only when a share of that name existed and was removed.
    return Platform().NetShareDel(nullptr, &share[0], 0) == NERR_Success ? 1 : 0;
}

int CComputer::DisplayTrustedDomains(unsigned short* server, HWND comboBox) {
    LPWSTR domains = nullptr;
    NTSTATUS rc = Platform().NetEnumerateTrustedDomains(reinterpret_cast<LPWSTR>(server), &domains);
    if (rc != 0) {
        char text[512] = {};
        DWORD error = static_cast<DWORD>(rc);
        HMODULE netmsg = nullptr;
        DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
        // Codes 2100 to 2999 are network errors whose texts are in netmsg.dll, loaded as data.
        // Other codes use the system table.
        if (error >= 2100 && error <= 2999) {
            netmsg = LoadLibraryExA("netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (netmsg) flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
        }
        FormatMessageA(flags, netmsg, error, 0, text, sizeof text, nullptr);
        if (netmsg) FreeLibrary(netmsg);
        fprintf(stderr, "%s error! (rc=%lu)\n", "NetEnumerateTrustedDomains", error);
        fputs(text, stderr);
        return 0;
    }
    // The names come as a run of null-terminated strings ending in an empty one. A null comboBox
    // reads them all, adds nothing and still returns 1.
    for (LPWSTR name = domains; name && *name; name += lstrlenW(name) + 1) {
        std::string narrow = tackle::Narrow(name);
        if (comboBox) SendMessageA(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(narrow.c_str()));
    }
    if (domains) Platform().NetApiBufferFree(domains);
    return 1;
}
