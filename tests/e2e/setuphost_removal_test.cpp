// Taking a patch off again, and runs that stop half way, under Wine with setuphost.exe and mender.dll: a
// machine seeded with the product's old files, a shared file with other users, a System-folder library
// and a program group; the patch installed and removed, or stopped by a damaged or missing source.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>

#include "common/registry_key.h"
#include "mender/srv_config.h"
#include "tackle/product_struct.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"
#include "tests/win/support/window_driver.h"
#include "tests/win/support/xvfb_desktop.h"

namespace {

using namespace window_driver;

const char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char kSystemFile[] = "e5patchsys.dll";
const char kGroup[] = "E5 Removal Suite";
const std::string kRemoteOptionEntry =
    std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + srv_config::kCodeRemoteOption;
const std::string kRemoteOptionCommand = std::string("MsiExec.exe /I") + srv_config::kCodeRemoteOption + " /qb";

std::string UninstallString() {
    RegistryKey entry;
    std::string value;
    if (entry.Open(HKEY_LOCAL_MACHINE, kRemoteOptionEntry) == ERROR_SUCCESS) entry.QueryString("UninstallString", &value);
    return value;
}

std::vector<uint8_t> Descriptor() {
    RegistryKey products;
    std::vector<uint8_t> bytes;
    if (products.Open(HKEY_LOCAL_MACHINE, kProducts) == ERROR_SUCCESS) products.QueryBinary("LumoraAB", &bytes);
    return bytes;
}

std::string SystemFolder() {
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\";
}

std::string WindowsFile(const char* name) {
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + name;
}

std::string ProgramsFolder() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, folder);
    return folder;
}

// The shared count of a file; -1 when it has none.
long SharedCount(const std::string& path) {
    RegistryKey key;
    DWORD count = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, kSharedDlls, KEY_READ) != ERROR_SUCCESS || !key.QueryDword(path, &count)) return -1;
    return static_cast<long>(count);
}

void SetSharedCount(const std::string& path, long count) {
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kSharedDlls), ERROR_SUCCESS);
    if (count < 0)
        key.DeleteValue(path);
    else
        key.SetDword(path, static_cast<DWORD>(count));
}

class PatchRemoval : public ::testing::Test {
protected:
    void SetUp() override {
        product_ = pack_.Path() + "NT\\";
        target_ = pack_.Path() + "target\\";
        temp_ = pack_.Path() + "temp\\";
        for (const std::string& folder : {product_, target_, temp_, pack_.Path() + "input\\"})
            CreateDirectoryA(folder.c_str(), nullptr);
        char tmp[MAX_PATH] = {};
        GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
        savedTmp_ = tmp;
        SetEnvironmentVariableA("TMP", temp_.c_str());
        ASSERT_EQ(AddEngineSetup(product_, "version_661.dll"), "");
        pack_.Write("NT\\SETUP.INF", CrLf("[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=NTAGENT\n"
                                          "ProdSubType=0\n[BuildNumber]\nNTAGENT=2180,2300\n"));
        pack_.Write("update.icf", CrLf("[Install]\nNTagent=1\n"));
        DeleteFileA(WindowsFile("UNINPTCH.LOG").c_str());
        ASSERT_TRUE(SeedProduct());

        // The machine as the product left it: its old files, a file three programs share, a group.
        Seed(target_ + "agent.dll", "agent.dll of the product");
        Seed(target_ + "common.dll", "common.dll shared by three programs");
        SetSharedCount(target_ + "common.dll", 3);
        DeleteFileA((SystemFolder() + kSystemFile).c_str());
        SetSharedCount(SystemFolder() + kSystemFile, -1);
        group_ = ProgramsFolder() + "\\" + kGroup;
        CreateDirectoryA(group_.c_str(), nullptr);
        Seed(group_ + "\\NT Agent.LNK", "shortcut");
        // An uninstall entry of the suite, whose string the registry step of a run rewrites.
        RegistryKey entry;
        ASSERT_EQ(entry.Create(HKEY_LOCAL_MACHINE, kRemoteOptionEntry), ERROR_SUCCESS);
        ASSERT_EQ(entry.SetString("UninstallString", kRemoteOptionCommand), ERROR_SUCCESS);
        descriptor_ = Descriptor();
    }
    void TearDown() override {
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kRemoteOptionEntry);
        DeleteFileA((SystemFolder() + kSystemFile).c_str());
        SetSharedCount(SystemFolder() + kSystemFile, -1);
        SetSharedCount(target_ + "common.dll", -1);
        DeleteFileA((group_ + "\\NT Agent.LNK").c_str());
        RemoveDirectoryA(group_.c_str());
        DeleteFileA(WindowsFile("UNINPTCH.LOG").c_str());
        SetEnvironmentVariableA("TMP", savedTmp_.c_str());
    }

    // The NT agent the patch is for, with its folder, as the environment check looks for it.
    static bool SeedProduct() { return SeedClientAgent(6, 61, 2200, "C:\\"); }
    void Seed(const std::string& path, const std::string& text) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }

    // An archive of new versions of the named files for a destination, with option words.
    void Archive(const std::string& archive, const std::vector<std::string>& files, const std::string& switches) {
        std::string command = "\"" + BinDir() + "mfpack.exe\" c -m 4 " + switches + " \"" + product_ + archive + "\"";
        for (const std::string& name : files) {
            std::string content;
            for (int i = 0; i < 300; ++i) content += "new " + name + " line " + std::to_string(i) + "\r\n";
            command += " \"" + pack_.Write("input\\" + name, content) + "\"";
        }
        ProgramResult packed = RunProgram(command);
        ASSERT_EQ(packed.exitCode, 0u) << command;
        members_[archive] = files.size();
    }
    static bool IsNew(const std::string& text, const std::string& name) {
        return text.find("new " + name + " line 299") != std::string::npos;
    }

    // The profile: destination 10 is the product's folder, one group per source, and the program item.
    void Profile(const std::vector<std::string>& sources) {
        std::string text = "[destinations]\n10=files||" + target_ + "\n[groups]\n";
        for (size_t i = 0; i < sources.size(); ++i) text += "Files" + std::to_string(i) + "=||0|0|0\n";
        text += "[targets]\nagent.exe=0|-1|0|NT Agent|||\n";
        for (size_t i = 0; i < sources.size(); ++i)
            text += "[Files" + std::to_string(i) + "]\n" + sources[i] + "=1000|1|" + std::to_string(members_[sources[i]]) +
                    "|" + std::to_string(i + 1) + "|-1|\n";
        text += "[diskettes]\n1=Disk 1|\n";
        pack_.Write("NT\\setuphost.INI", CrLf(text));
    }
    // Damages the data of the archive's last member.
    void Damage(const std::string& archive) {
        std::string bytes = FileText(product_ + archive);
        ASSERT_GT(bytes.size(), 800u);
        bytes[bytes.size() - bytes.size() / 8] ^= 0x55;
        bytes[bytes.size() - bytes.size() / 8 + 1] ^= 0x55;
        Seed(product_ + archive, bytes);
    }

    ProgramResult Run(const std::string& switches) {
        return RunProgram("\"" + product_ + "setuphost.exe\" " + switches, 120000);
    }
    ProgramResult Install() { return Run("-SMSInstall:" + pack_.Path() + "update.icf"); }
    ProgramResult Remove() {
        return Run("-SMSUninstall:" + pack_.Path() + "update.icf -Group:\"" + std::string(kGroup) + "\"");
    }

    // Everything as the seeded machine had it.
    void ExpectMachineAsSeeded() {
        // (Compared as a whole: a patched file would fill the screen.)
        EXPECT_TRUE(FileText(target_ + "agent.dll") == "agent.dll of the product");
        EXPECT_TRUE(FileText(target_ + "common.dll") == "common.dll shared by three programs");
        EXPECT_FALSE(Exists(target_ + "agent.exe"));
        EXPECT_FALSE(Exists(SystemFolder() + kSystemFile));
        EXPECT_EQ(SharedCount(target_ + "common.dll"), 3);
        EXPECT_EQ(SharedCount(SystemFolder() + kSystemFile), -1);
        // Nothing but the product's own files, under no temporary name.
        WIN32_FIND_DATAA found;
        int files = 0;
        HANDLE find = FindFirstFileA((target_ + "*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
            while (FindNextFileA(find, &found));
            FindClose(find);
        }
        EXPECT_EQ(files, 2);
        EXPECT_EQ(UninstallString(), kRemoteOptionCommand);
        EXPECT_EQ(Descriptor(), descriptor_);
    }
    std::string Errors() const { return pack_.Read("SpError.txt"); }

    TempDir pack_;
    std::string product_, target_, temp_, group_, savedTmp_;
    std::vector<uint8_t> descriptor_;
    std::map<std::string, size_t> members_;   // each archive's member count, for its profile line
};

TEST_F(PatchRemoval, InstallThenRemoveLeavesTheMachineAsItWas) {
    Archive("DISK1.MF1", {"agent.dll", "agent.exe"}, "-d 10");
    Archive("DISK2.MF1", {"common.dll"}, "-d 10 -o shared");
    Archive("DISK3.MF1", {kSystemFile}, "-d -3");
    Profile({"DISK1.MF1", "DISK2.MF1", "DISK3.MF1"});

    ProgramResult installed = Install();
    ASSERT_FALSE(installed.timedOut);
    ASSERT_EQ(installed.exitCode, 0u) << Errors();
    EXPECT_TRUE(IsNew(FileText(target_ + "agent.dll"), "agent.dll"));
    EXPECT_TRUE(IsNew(FileText(target_ + "agent.exe"), "agent.exe"));
    EXPECT_TRUE(IsNew(FileText(target_ + "common.dll"), "common.dll"));
    EXPECT_TRUE(IsNew(FileText(SystemFolder() + kSystemFile), kSystemFile));
    EXPECT_EQ(SharedCount(target_ + "common.dll"), 4);
    EXPECT_EQ(SharedCount(SystemFolder() + kSystemFile), 1);
    // The registry step pointed the suite's uninstall entry at a verbose log.
    EXPECT_NE(UninstallString().find("/l*v"), std::string::npos) << UninstallString();

    ProgramResult removed = Remove();
    ASSERT_FALSE(removed.timedOut);
    EXPECT_EQ(removed.exitCode, 0u) << Errors();
    ExpectMachineAsSeeded();
    // The product's program item went, and with it the group folder it left empty.
    EXPECT_FALSE(Exists(group_ + "\\NT Agent.LNK"));
    EXPECT_FALSE(Exists(group_));
    // Nothing of the product is left on record: a second removal has nothing to do and says so.
    EXPECT_EQ(GetPrivateProfileIntA("products", "NTAGENT", 0, WindowsFile("UNINPTCH.LOG").c_str()), 0);
    ProgramResult again = Remove();
    EXPECT_EQ(again.exitCode, 1603u);
    EXPECT_NE(Errors().find("Uninstall stopped: no patch of 'NTAGENT' is recorded on this computer"), std::string::npos)
        << Errors();
}

TEST_F(PatchRemoval, ARemovalTakesNothingOfAnotherProduct) {
    Archive("DISK1.MF1", {"agent.dll", "agent.exe"}, "-d 10");
    Profile({"DISK1.MF1"});
    ASSERT_EQ(Install().exitCode, 0u) << Errors();
    // Another product's record of its own file in the same log.
    const std::string log = WindowsFile("UNINPTCH.LOG");
    Seed(target_ + "other.dll", "another product's file");
    WritePrivateProfileStringA("products", "CLIENT", "1", log.c_str());
    WritePrivateProfileStringA("destinations:CLIENT", "10", ("files|-1|" + target_).c_str(), log.c_str());
    WritePrivateProfileStringA("groups:CLIENT", "Files0", "", log.c_str());
    WritePrivateProfileStringA("Files0:CLIENT", "other.dll", "10|1|0|0", log.c_str());

    EXPECT_EQ(Remove().exitCode, 0u) << Errors();
    EXPECT_TRUE(FileText(target_ + "agent.dll") == "agent.dll of the product");
    EXPECT_FALSE(Exists(target_ + "agent.exe"));
    EXPECT_EQ(FileText(target_ + "other.dll"), "another product's file");
    EXPECT_EQ(GetPrivateProfileIntA("products", "CLIENT", 0, log.c_str()), 1);
    DeleteFileA((target_ + "other.dll").c_str());
}

// A run that stops puts back everything it changed. A damaged or missing source is found by the check
// before anything changes; a member that cannot be put in place stops the run in the middle of the copy,
// after three sources went in, and the run takes back what it did.
TEST_F(PatchRemoval, ARunThatStopsPutsBackEverythingItChanged) {
    struct Case {
        const char* name;
        bool damageThird;   // a damaged member in the third of four sources
        bool missingFourth; // the fourth source is not there
        bool blockedFourth; // a folder stands where the fourth source's member goes
        const char* stop;
    };
    for (const Case& c : {Case{"damaged member", true, false, false, "Setup stopped at step 1559"},
                          Case{"missing source", false, true, false, "Setup stopped at step 1559"},
                          Case{"member that cannot be put in place", false, false, true, "Setup stopped at step 108"}}) {
        SCOPED_TRACE(c.name);
        Archive("DISK1.MF1", {"agent.dll", "agent.exe"}, "-d 10");
        Archive("DISK2.MF1", {"common.dll"}, "-d 10 -o shared");
        Archive("DISK3.MF1", {"e5extra.dll", kSystemFile}, "-d -3");
        Archive("DISK4.MF1", {"last.dll"}, "-d 10");
        if (c.damageThird) Damage("DISK3.MF1");
        if (c.missingFourth) DeleteFileA((product_ + "DISK4.MF1").c_str());
        if (c.blockedFourth) CreateDirectoryA((target_ + "last.dll").c_str(), nullptr);
        Profile({"DISK1.MF1", "DISK2.MF1", "DISK3.MF1", "DISK4.MF1"});

        ProgramResult result = Install();
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1603u);
        // Nothing the run added stays (where the copy began, the third source's members went in first).
        EXPECT_FALSE(Exists(SystemFolder() + "e5extra.dll"));
        DeleteFileA((SystemFolder() + "e5extra.dll").c_str());
        if (c.blockedFourth) {
            EXPECT_NE(GetFileAttributesA((target_ + "last.dll").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
            RemoveDirectoryA((target_ + "last.dll").c_str());
        }
        EXPECT_FALSE(Exists(target_ + "last.dll"));
        ExpectMachineAsSeeded();
        EXPECT_NE(Errors().find(c.stop), std::string::npos) << Errors();
        EXPECT_EQ(Errors().find("could not put back"), std::string::npos) << Errors();
        // Nothing of the run is left on record for a later removal.
        const std::string log = FileText(WindowsFile("UNINPTCH.LOG"));
        for (const char* record : {"agent.dll=", "agent.exe=", "common.dll=", "e5extra.dll=", "[kept:NTAGENT]\r\nC"})
            EXPECT_EQ(log.find(record), std::string::npos) << record;
        DeleteFileA((pack_.Path() + "SpError.txt").c_str());
    }
}

// The removal as a person goes through it, on an Xvfb screen, with a screenshot of each page in
// build/win/screenshots/.
std::string ScreenshotPath(const std::string& name) {
    std::string folder = BinDir() + "..\\screenshots\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + name;
}

bool PageScreenshot(const XvfbDesktop& screen, const std::string& name) {
    Sleep(400);
    return screen.Screenshot(ScreenshotPath(name));
}

DWORD ExitCodeAfter(HANDLE process) {
    DWORD code = 9999;
    if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

TEST_F(PatchRemoval, APersonRemovesThePatchPageByPage) {
    Archive("DISK1.MF1", {"agent.dll", "agent.exe"}, "-d 10");
    Profile({"DISK1.MF1"});
    ASSERT_EQ(Install().exitCode, 0u) << Errors();
    // The suite's directory-service library is in the source folder: the removal calls it.
    ASSERT_TRUE(CopyFileA((BinDir() + "PELLDS.DLL").c_str(), (product_ + "PELLDS.DLL").c_str(), FALSE));

    XvfbDesktop screen("patch_removal");
    ASSERT_TRUE(screen.Ready()) << screen.Error();
    HANDLE setup = screen.Start(product_ + "setuphost.exe", {"-Uninstall", "-Group:" + std::string(kGroup)});
    ASSERT_NE(setup, nullptr) << screen.Error();
    HDESK desktop = screen.Desktop();

    HWND page = WaitForWindow(desktop, "Removing Norvale Product", 60000);
    ASSERT_NE(page, nullptr) << DescribeTopWindows(desktop);
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(GetDlgItem(page, IDOK)); }));
    EXPECT_TRUE(PageScreenshot(screen, "uninstall-1-welcome.png"));
    ASSERT_TRUE(PressControl(page, IDOK));

    // The page is busy while the outside library works (two seconds): it is seen, not asked.
    const size_t setupLogBefore = FileText("C:\\MENDER.LOG").size();
    page = WaitForWindow(desktop, "Completing Uninstallation", 20000);
    ASSERT_NE(page, nullptr) << DescribeTopWindows(desktop);
    EXPECT_TRUE(PageScreenshot(screen, "uninstall-2-removing.png"));

    page = WaitForWindow(desktop, "Uninstall Complete", 30000);
    ASSERT_NE(page, nullptr) << DescribeTopWindows(desktop);
    EXPECT_EQ(IsDlgButtonChecked(page, 1002), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(page, 1003), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(PageScreenshot(screen, "uninstall-3-done.png"));
    ASSERT_TRUE(PressControl(page, IDOK));   // restart later
    EXPECT_EQ(ExitCodeAfter(setup), 0u);
    ExpectMachineAsSeeded();
    EXPECT_EQ(pack_.Read("NT\\PellDSRemove.txt"), "PellDSRemove\n");
    const std::string setupLog = FileText("C:\\MENDER.LOG").substr(setupLogBefore);
    EXPECT_NE(setupLog.find("\tRemoving Files...\r\n"), std::string::npos) << setupLog;
    EXPECT_NE(setupLog.find("\tCleaning registry...\r\n"), std::string::npos) << setupLog;

    // Nothing is left to remove: the removal ends on its own quit page.
    setup = screen.Start(product_ + "setuphost.exe", {"-Uninstall"});
    ASSERT_NE(setup, nullptr) << screen.Error();
    page = WaitForWindow(desktop, "Removing Norvale Product", 60000);
    ASSERT_NE(page, nullptr) << DescribeTopWindows(desktop);
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(GetDlgItem(page, IDOK)); }));
    ASSERT_TRUE(PressControl(page, IDOK));
    page = WaitForWindow(desktop, "Quit Uninstall", 30000);
    ASSERT_NE(page, nullptr) << DescribeTopWindows(desktop);
    EXPECT_TRUE(PageScreenshot(screen, "uninstall-4-quit.png"));
    ASSERT_TRUE(PressControl(page, IDOK));
    EXPECT_EQ(ExitCodeAfter(setup), 1603u);
}

}  // namespace
