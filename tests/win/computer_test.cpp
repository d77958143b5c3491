// The machine helpers: directories and files on a scratch folder, the server check over sandboxed
// registry contents, and the home share and domain requests through the system-call seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tackle/computer.h"
#include "tackle/platform.h"
#include "tests/win/support/fake_account.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

bool IsDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// An ASSERT in a helper returns only from the helper, so the calling test goes on after a failed
// create.
void WriteFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
}

}  // namespace

// Every missing level of the path is made in one call, and a path that already exists, even with a
// trailing backslash, still gives 1.
TEST(ComputerFiles, CreateDirectoryMakesEveryMissingLevel) {
    TempDir dir;
    std::string deep = dir.Path() + "one\\two\\three\\four";
    EXPECT_EQ(CComputer::CreateDirectoryA(deep.c_str()), 1);
    EXPECT_TRUE(IsDirectory(deep));
    EXPECT_EQ(CComputer::CreateDirectoryA((deep + "\\").c_str()), 1);   // already there, trailing backslash

    std::string file = dir.Path() + "a\\b\\setup.log";
    // The second argument makes the last part a file name, so only the folders a and b are made.
    EXPECT_EQ(CComputer::CreateDirectoryA(file.c_str(), 1), 1);   // the last part is a file name
    EXPECT_TRUE(IsDirectory(dir.Path() + "a\\b"));
    EXPECT_FALSE(Exists(file));

    WriteFile(dir.Path() + "blocker");
    // A file where a folder must go makes the call fail with 0, as do an empty and a null path.
    EXPECT_EQ(CComputer::CreateDirectoryA((dir.Path() + "blocker\\sub").c_str()), 0);   // a file in the way
    EXPECT_EQ(CComputer::CreateDirectoryA(""), 0);
    EXPECT_EQ(CComputer::CreateDirectoryA(nullptr), 0);
}

// PathEmpty counts only files, so a tree holding just folders is empty, and a pattern narrows
// which files count.
TEST(ComputerFiles, EmptinessDeletionAndTreeRemoval) {
    TempDir dir;
    std::string root = dir.Path() + "tree";
    ASSERT_TRUE(CComputer::CreateDirectoryA((root + "\\sub\\deeper").c_str()));
    EXPECT_EQ(CComputer::PathEmpty(root.c_str()), 1);   // sub directories don't count
    EXPECT_EQ(CComputer::DirectoryExists(root.c_str()), 1);
    WriteFile(root + "\\a.log");
    WriteFile(root + "\\b.txt");
    WriteFile(root + "\\sub\\c.txt");
    WriteFile(root + "\\sub\\deeper\\d.dat");
    // A read-only file deep inside the tree checks that DeleteTree removes it too.
    SetFileAttributesA((root + "\\sub\\deeper\\d.dat").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CComputer::PathEmpty(root.c_str()), 0);
    EXPECT_EQ(CComputer::PathEmpty(root.c_str(), "*.ini"), 1);
    EXPECT_EQ(CComputer::PathEmpty(root.c_str(), "*.txt"), 0);

    // DeleteFiles only touches the folder it is given: matching files in sub folders and the sub
    // folders themselves stay.
    EXPECT_EQ(CComputer::DeleteFiles(root.c_str(), "*.txt"), 1);
    EXPECT_FALSE(Exists(root + "\\b.txt"));
    EXPECT_TRUE(Exists(root + "\\a.log"));
    EXPECT_TRUE(Exists(root + "\\sub\\c.txt"));   // only the folder itself
    EXPECT_TRUE(IsDirectory(root + "\\sub"));

    EXPECT_EQ(CComputer::DeleteTree(root.c_str()), 1);
    EXPECT_FALSE(Exists(root));
    // Removing a tree that is already gone still reports 1.
    EXPECT_EQ(CComputer::DeleteTree(root.c_str()), 1);   // nothing there: still 1
    EXPECT_EQ(CComputer::DirectoryExists(root.c_str()), 0);
    EXPECT_EQ(CComputer::PathExists(root.c_str()), 0);
    EXPECT_EQ(CComputer::PathExists(dir.Path().c_str()), 1);
}

// A linked folder inside the tree goes as a link; the folder it points to keeps its files.
TEST(ComputerFiles, TreeRemovalLeavesTheTargetOfALinkedFolder_SkipsWithoutLinksUnderWine) {
    TempDir dir;
    std::string outside = dir.Path() + "outside";
    std::string root = dir.Path() + "tree";
    ASSERT_TRUE(CComputer::CreateDirectoryA(outside.c_str()));
    ASSERT_TRUE(CComputer::CreateDirectoryA(root.c_str()));
    WriteFile(outside + "\\keep.dat");
    using CreateLink = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
    // The link call is looked up at run time and may be missing or refused; without a real reparse
    // point the test removes any plain folder the call left and skips.
    auto createLink = reinterpret_cast<CreateLink>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
    const DWORD kDirectoryLink = 1;   // SYMBOLIC_LINK_FLAG_DIRECTORY
    std::string link = root + "\\linked";
    DWORD attributes = createLink && createLink(link.c_str(), outside.c_str(), kDirectoryLink)
                           ? GetFileAttributesA(link.c_str())
                           : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveDirectoryA(link.c_str());
        GTEST_SKIP() << "no directory links here (error " << GetLastError() << "); Windows has them";
    }
    // The link inside the tree is removed as a link, so keep.dat in the folder it points to
    // survives.
    EXPECT_EQ(CComputer::DeleteTree(root.c_str()), 1);
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(Exists(outside + "\\keep.dat"));
    std::string direct = dir.Path() + "direct";
    ASSERT_TRUE(createLink(direct.c_str(), outside.c_str(), kDirectoryLink));
    // A link passed as the tree root is removed itself, and its target keeps its file too.
    EXPECT_EQ(CComputer::DeleteTree(direct.c_str()), 1);   // the tree is the link itself
    EXPECT_FALSE(Exists(direct));
    EXPECT_TRUE(Exists(outside + "\\keep.dat"));
}

TEST(ComputerFiles, ChangeAndRemoveDirectory) {
    TempDir dir;
    std::string folder = dir.Path() + "work";
    ASSERT_TRUE(CComputer::CreateDirectoryA(folder.c_str()));
    char saved[MAX_PATH];
    // The current folder is saved and put back, because a folder that is some process's current
    // folder can't be removed on Windows.
    GetCurrentDirectoryA(MAX_PATH, saved);
    EXPECT_EQ(CComputer::ChangeDirectory(folder.c_str()), 1);
    char now[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, now);
    EXPECT_EQ(_stricmp(now, folder.c_str()), 0);
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(CComputer::ChangeDirectory((folder + "\\missing").c_str()), 0);
    EXPECT_EQ(CComputer::RemoveDirectoryA(folder.c_str()), 1);
    // The second remove fails with 0 since the folder is already gone.
    EXPECT_EQ(CComputer::RemoveDirectoryA(folder.c_str()), 0);
}

TEST(ComputerDrives, FirstHardDriveAndFreeSpace) {
    // The drive found must be fixed, and the loop below checks that no earlier letter is a fixed
    // drive, so it is the lowest such letter.
    char drive = CComputer::FindFirstHardDrive();
    ASSERT_GE(drive, 'A');
    ASSERT_LE(drive, 'Z');
    std::string root = std::string(1, drive) + ":\\";
    EXPECT_EQ(CComputer::GetDriveTypeA(root.c_str()), static_cast<unsigned>(DRIVE_FIXED));
    for (char letter = 'A'; letter < drive; ++letter)
        EXPECT_NE(GetDriveTypeA((std::string(1, letter) + ":\\").c_str()), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_GT(CComputer::DriveFreeSpaceBytes(root.c_str()), 0u);
    // An empty root gives 0 free bytes.
    EXPECT_EQ(CComputer::DriveFreeSpaceBytes(""), 0u);
}

TEST(ComputerRoles, ServerFromTheProductOptions) {
    struct Case {
        const char* type;
        int server;
    } cases[] = {{"LanmanNT", 1}, {"SERVERNT", 1}, {"servernt", 1}, {"WinNT", 0}, {nullptr, 0}};
    // Each case gets a fresh registry sandbox; "servernt" passing shows the product type is
    // compared without regard to case, and a missing value means not a server.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "(missing)");
        RegistrySandbox registry;
        if (c.type) registry.SetString("SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType", c.type);
        EXPECT_EQ(CComputer::IsServer(nullptr), c.server);
    }
    // A machine that can't be reached counts as not a server.
    EXPECT_EQ(CComputer::IsServer("NO-SUCH-MACHINE-7"), 0);
}

namespace {

// Answers the workstation and server questions and records the share requests.
class FakeMachine : public PlatformApi {
public:
    // Returned as the server type bits of the NetServerGetInfo reply.
    DWORD serverType = 0;
    // NetShareGetInfo answers with this path, or with not found while it is empty.
    std::wstring existingPath;   // empty: no share
    // What NetShareAdd returns after recording the request.
    NET_API_STATUS addAnswer = NERR_Success;
    // False makes the account lookup fail with ERROR_NONE_MAPPED.
    bool accountKnown = true;
    std::vector<std::wstring> deleted;
    std::wstring addedName, addedPath, addedRemark;
    // 99 is a level no share type uses here, so an add that never happened stays visible.
    DWORD addedLevel = 0, addedType = 99;
    struct Entry {
        DWORD rid;   // last sub authority of the identifier
        DWORD mask;
    };
    // One item per access entry of the added share's security descriptor, in order.
    std::vector<Entry> entries;
    // The server name NetServerGetInfo was given, or "(null)" for a null name.
    std::wstring serverAsked;

    // Replies are allocated with calloc and handed back through NetApiBufferFree, which this fake
    // frees with free; the domain text is static so it outlives the reply.
    NET_API_STATUS NetWkstaGetInfo(LPWSTR, DWORD level, LPBYTE* buffer) override {
        EXPECT_EQ(level, 100u);
        static wchar_t domain[] = L"BACKUPDOM";
        auto* info = static_cast<WKSTA_INFO_100*>(calloc(1, sizeof(WKSTA_INFO_100)));
        info->wki100_langroup = domain;
        *buffer = reinterpret_cast<LPBYTE>(info);
        return NERR_Success;
    }
    NET_API_STATUS NetServerGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer) override {
        EXPECT_EQ(level, 101u);
        serverAsked = server ? server : L"(null)";
        auto* info = static_cast<SERVER_INFO_101*>(calloc(1, sizeof(SERVER_INFO_101)));
        info->sv101_type = serverType;
        *buffer = reinterpret_cast<LPBYTE>(info);
        return NERR_Success;
    }
    // The reply's path points into existingPath, so it is only valid while this fake lives and the
    // field is unchanged.
    NET_API_STATUS NetShareGetInfo(LPWSTR, LPWSTR share, DWORD level, LPBYTE* buffer) override {
        EXPECT_EQ(std::wstring(share), L"LumoraAB$");
        EXPECT_EQ(level, 2u);
        *buffer = nullptr;
        if (existingPath.empty()) return NERR_NetNameNotFound;
        auto* info = static_cast<SHARE_INFO_2*>(calloc(1, sizeof(SHARE_INFO_2)));
        info->shi2_path = &existingPath[0];
        *buffer = reinterpret_cast<LPBYTE>(info);
        return NERR_Success;
    }
    NET_API_STATUS NetShareDel(LPWSTR, LPWSTR share, DWORD) override {
        deleted.push_back(share);
        return NERR_Success;
    }
    // Copies the 502-level share request, then walks the discretionary access list, keeping the
    // last sub authority and the access mask of each entry.
    NET_API_STATUS NetShareAdd(LPWSTR, DWORD level, LPBYTE buffer, LPDWORD) override {
        addedLevel = level;
        auto* info = reinterpret_cast<SHARE_INFO_502*>(buffer);
        addedName = info->shi502_netname;
        addedPath = info->shi502_path;
        addedRemark = info->shi502_remark;
        addedType = info->shi502_type;
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        if (GetSecurityDescriptorDacl(info->shi502_security_descriptor, &present, &acl, &defaulted) && acl) {
            for (DWORD i = 0; i < acl->AceCount; ++i) {
                ACCESS_ALLOWED_ACE* ace = nullptr;
                if (!GetAce(acl, i, reinterpret_cast<void**>(&ace))) continue;
                PSID sid = &ace->SidStart;
                entries.push_back({*GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1), ace->Mask});
            }
        }
        return addAnswer;
    }
    NET_API_STATUS NetApiBufferFree(LPVOID buffer) override {
        free(buffer);
        return NERR_Success;
    }
    // AnswerAccountLookup fills the identifier and domain buffers; the call succeeds only when
    // they are large enough.
    BOOL LookupAccountNameW(LPCWSTR, LPCWSTR account, PSID sid, LPDWORD sidSize, LPWSTR domain, LPDWORD domainSize,
                            PSID_NAME_USE use) override {
        EXPECT_EQ(std::wstring(account), L"CORP\\svcbackup");
        if (!accountKnown) {
            SetLastError(ERROR_NONE_MAPPED);
            return FALSE;
        }
        bool fits = AnswerAccountLookup(sid, sidSize, domain, domainSize, use);
        return fits;
    }
};

class ComputerShareTest : public ::testing::Test {
protected:
    FakeMachine fake;

private:
    // Declared after fake, so the override is made after it and removed before it is destroyed.
    PlatformOverride use_{fake};
};

}  // namespace

// The existing share's path matches despite different letter case and the trailing backslash, so
// nothing is deleted or added.
TEST_F(ComputerShareTest, ExistingShareOfTheSamePathIsKept) {
    fake.existingPath = L"c:\\program files\\lumora";
    EXPECT_EQ(CComputer::CreateNorvaleHomeShare("C:\\Program Files\\Lumora\\", "CORP", "svcbackup"), 1);
    EXPECT_TRUE(fake.deleted.empty());
    EXPECT_TRUE(fake.addedName.empty());
}

// Trailing backslashes are dropped from the path; a share on another path is deleted and made
// again at level 502 with four access entries in this order.
TEST_F(ComputerShareTest, ShareIsMadeAgainWithItsAccessEntries) {
    fake.existingPath = L"D:\\Elsewhere";
    EXPECT_EQ(CComputer::CreateNorvaleHomeShare("C:\\Program Files\\Lumora\\\\", "CORP", "svcbackup"), 1);
    EXPECT_EQ(fake.deleted, (std::vector<std::wstring>{L"LumoraAB$"}));
    EXPECT_EQ(fake.addedLevel, 502u);
    EXPECT_EQ(fake.addedName, L"LumoraAB$");
    EXPECT_EQ(fake.addedPath, L"C:\\Program Files\\Lumora");
    EXPECT_EQ(fake.addedRemark, L"Lumora System Directory");
    EXPECT_EQ(fake.addedType, static_cast<DWORD>(STYPE_DISKTREE));
    ASSERT_EQ(fake.entries.size(), 4u);
    EXPECT_EQ(fake.entries[0].rid, 1000u);   // the service account
    EXPECT_EQ(fake.entries[0].mask, 0x1F01FFu);
    EXPECT_EQ(fake.entries[1].rid, 544u);
    EXPECT_EQ(fake.entries[1].mask, 0x1F01FFu);
    EXPECT_EQ(fake.entries[2].rid, 551u);
    EXPECT_EQ(fake.entries[2].mask, 0x1301BFu);
    EXPECT_EQ(fake.entries[3].rid, 0u);   // everyone
    EXPECT_EQ(fake.entries[3].mask, 0x1200A9u);
}

// An unknown account still gets a share with the other three entries, but the result is 0.
TEST_F(ComputerShareTest, FailuresAreReported) {
    fake.accountKnown = false;   // made without the account's entry
    EXPECT_EQ(CComputer::CreateNorvaleHomeShare("C:\\Lumora", "CORP", "svcbackup"), 0);
    EXPECT_EQ(fake.entries.size(), 3u);
    FakeMachine refusing;
    refusing.addAnswer = ERROR_ACCESS_DENIED;
    {
        PlatformOverride use(refusing);
        EXPECT_EQ(CComputer::CreateNorvaleHomeShare("C:\\Lumora", "CORP", "svcbackup"), 0);
    }
    fake.deleted.clear();
    EXPECT_EQ(CComputer::DeleteNorvaleHomeShare(), 1);
    EXPECT_EQ(fake.deleted, (std::vector<std::wstring>{L"LumoraAB$"}));
}

TEST_F(ComputerShareTest, DomainAndControllerRoles) {
    struct Case {
        DWORD type;
        int pdc, bdc;
    } cases[] = {{0, 0, 0}, {SV_TYPE_DOMAIN_CTRL, 1, 0}, {SV_TYPE_DOMAIN_BAKCTRL, 0, 1}, {0x18, 1, 1}};
    for (const Case& c : cases) {
        fake.serverType = c.type;
        // A null name means the local machine, and the server query is sent with a null server
        // name.
        CComputer computer(nullptr);
        EXPECT_EQ(computer.PrimaryDomainController(), c.pdc) << c.type;
        EXPECT_EQ(computer.BackupDomainController(), c.bdc) << c.type;
        EXPECT_EQ(computer.DomainController(), c.pdc || c.bdc ? 1 : 0);
        EXPECT_STREQ(computer.Domain(), "BACKUPDOM");
        EXPECT_TRUE(computer.IsLocal());
        EXPECT_EQ(fake.serverAsked, L"(null)");
    }
    fake.serverType = SV_TYPE_DOMAIN_CTRL;
    // The static check passes the name on exactly as given, backslashes included.
    EXPECT_EQ(CComputer::IsPrimaryDomainController("\\\\FILER7"), 1);
    EXPECT_EQ(fake.serverAsked, L"\\\\FILER7");
    CComputer other("filer7");
    EXPECT_FALSE(other.IsLocal());
    EXPECT_STREQ(other.Name(), "filer7");
}

// The fake returns two names as a list of strings ended by an empty one, allocated with malloc.
TEST_F(ComputerShareTest, TrustedDomainsFillTheComboBox) {
    struct Domains : FakeMachine {
        NTSTATUS answer = 0;
        NTSTATUS NetEnumerateTrustedDomains(LPWSTR, LPWSTR* names) override {
            if (answer) return answer;
            static const wchar_t list[] = L"SALES\0ENGINEERING\0";
            *names = static_cast<LPWSTR>(malloc(sizeof list));
            memcpy(*names, list, sizeof list);
            return 0;
        }
    } domains;
    PlatformOverride use(domains);
    HWND combo = CreateWindowA("COMBOBOX", "", CBS_DROPDOWNLIST, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(CComputer::DisplayTrustedDomains(nullptr, combo), 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
    domains.answer = 2453;   // no domain controller
    // On failure the call gives 0 and the combo box keeps its two earlier items, so nothing was
    // removed or added.
    EXPECT_EQ(CComputer::DisplayTrustedDomains(nullptr, combo), 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
    DestroyWindow(combo);
}

TEST(ComputerVersion, WindowsFamilyAndVersion) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    // Each answer is compared with what GetVersionExA reports to this same process.
    EXPECT_EQ(CComputer::GetNTVersion(), info.dwMajorVersion);
    EXPECT_EQ(CComputer::IsNT4xOrLater(), info.dwMajorVersion > 3 ? 1 : 0);
    EXPECT_EQ(CComputer::IsWindows95(), info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0);
    char name[256];
    unsigned long size = sizeof name;
    ASSERT_TRUE(CComputer::GetComputerNameA(name, &size));
    // The size written back is the name's length without the terminating zero.
    EXPECT_EQ(size, strlen(name));
    EXPECT_TRUE(CComputer::IsLocalMachine(name));
    // The local name is recognised bare, with a leading double backslash, and as an empty string.
    EXPECT_TRUE(CComputer::IsLocalMachine((std::string("\\\\") + name).c_str()));
    EXPECT_TRUE(CComputer::IsLocalMachine(""));
    EXPECT_FALSE(CComputer::IsLocalMachine("NO-SUCH-MACHINE-7"));
}
