// An interactive patch run as a person sees it: setuphost.exe on an Xvfb screen, the engine's pages
// and dialogs driven from outside: the wait page with its progress under the insert-disk prompt, the
// warning dialog for an archive damaged while the copy reads it (small, then enlarged with More>>),
// the done page, and the quit page of a run whose pack is found damaged or incomplete before anything
// changes. A screenshot of each is kept in build/win/screenshots/. The suite's keys belong to the test.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "tackle/product_struct.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"
#include "tests/win/support/window_driver.h"
#include "tests/win/support/xvfb_desktop.h"

namespace {

using namespace window_driver;

const char kNorvaleProducts[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";

std::string ScreenshotPath(const std::string& name) {
    std::string folder = BinDir() + "..\\screenshots\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + name;
}

// A screenshot once the window (and what lies under it) has painted itself.
bool Screenshot(const XvfbDesktop& screen, const std::string& name, HWND window) {
    Sleep(300);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(700);
    return screen.Screenshot(ScreenshotPath(name));
}

DWORD WaitForExit(HANDLE process, DWORD timeoutMs = 60000) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 9999);
        WaitForSingleObject(process, 5000);
        return 9999;
    }
    GetExitCodeProcess(process, &code);
    return code;
}

RECT WindowRect(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

class PatchPages : public ::testing::Test {
protected:
    void SetUp() override {
        product_ = pack_.Path() + "NT\\";
        target_ = pack_.Path() + "target\\";
        elsewhere_ = pack_.Path() + "CD2\\";
        for (const std::string& folder : {product_, elsewhere_, pack_.Path() + "input\\"})
            CreateDirectoryA(folder.c_str(), nullptr);
        for (const char* file : {"setuphost.exe", "mender.dll", "tackle.dll"})
            ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (product_ + file).c_str(), FALSE)) << file;
        ASSERT_TRUE(CopyFileA((BinDir() + "version_661.dll").c_str(), (product_ + "patchver.dll").c_str(), FALSE));
        pack_.Write("NT\\SETUP.INF", CrLf("[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=NTAGENT\n"
                                          "ProdSubType=0\n[BuildNumber]\nNTAGENT=2180,2300\n"
                                          "[Support]\nProductName=NT Agent\n"));
        tagProductStruct record;
        record.SetProductCode(36);
        record.SetVersionBuild(tagProductStruct::PackVersionBuild(6, 61, 2200));
        record.UpdateCheckValue();
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
        RegistryKey products;
        ASSERT_EQ(products.Create(HKEY_LOCAL_MACHINE, kNorvaleProducts), ERROR_SUCCESS);
        ASSERT_EQ(products.SetBinary("LumoraAB", record.bytes, tagProductStruct::kSize), ERROR_SUCCESS);
        AgentAt(2200);
    }
    // The NT agent the patch is for, at a build, with its folder.
    void AgentAt(uint16_t build) {
        tagProductStruct record;
        record.SetProductCode(36);
        record.SetVersionBuild(tagProductStruct::PackVersionBuild(6, 61, build));
        record.UpdateCheckValue();
        RegistryKey products, agent;
        ASSERT_EQ(products.Create(HKEY_LOCAL_MACHINE, kNorvaleProducts), ERROR_SUCCESS);
        ASSERT_EQ(products.SetBinary("ClientAgentNT", record.bytes, tagProductStruct::kSize), ERROR_SUCCESS);
        ASSERT_EQ(agent.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\ClientAgent\\Common"),
                  ERROR_SUCCESS);
        ASSERT_EQ(agent.SetString("Path", target_), ERROR_SUCCESS);
    }
    void TearDown() override { RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey); }

    void Archive(const std::string& path, const std::string& file, const std::string& options = "-m 4") {
        std::string content;
        for (int i = 0; i < 300; ++i) content += file + " line " + std::to_string(i) + "\r\n";
        const std::string command = "\"" + BinDir() + "mfpack.exe\" c " + options + " -d 10 \"" + path + "\" \"" +
                                    pack_.Write("input\\" + file, content) + "\"";
        ASSERT_EQ(RunProgram(command).exitCode, 0u) << command;
    }
    void DamageLastMember(const std::string& path) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD size = GetFileSize(file, nullptr);
        std::string bytes(size, '\0');
        DWORD done = 0;
        ReadFile(file, &bytes[0], size, &done, nullptr);
        bytes[size - size / 8] ^= 0x55;
        bytes[size - size / 8 + 1] ^= 0x55;
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        WriteFile(file, bytes.data(), size, &done, nullptr);
        CloseHandle(file);
        ASSERT_EQ(RunProgram("\"" + BinDir() + "mfpack.exe\" t \"" + path + "\"").exitCode, 2u);
    }
    // The profile: the archives, in order, into the target folder.
    void Profile(const std::vector<std::string>& archives) {
        std::string lines;
        for (size_t i = 0; i < archives.size(); ++i)
            lines += archives[i] + "=1000|1|1|" + std::to_string(i + 1) + "|-1|\n";
        pack_.Write("NT\\setuphost.INI", CrLf("[destinations]\n10=files||" + target_ + "\n[groups]\nFiles=||0|0|0\n[Files]\n" +
                                             lines + "[diskettes]\n1=Disk 1|\n"));
    }
    std::string ErrorSummary() const { return pack_.Read("SpError.txt"); }
    bool Installed(const std::string& name) const {
        return pack_.Read("target\\" + name).find(name + " line 299") != std::string::npos;
    }

    TempDir pack_;
    std::string product_, target_, elsewhere_;
};

// With -IgnoreErrors the check of the pack passes over what it finds and the copy asks the person.
TEST_F(PatchPages, APersonAnswersThePromptContinuesPastADamagedArchiveAndClosesTheDonePage) {
    // DISK2 and DISK3 lie in another folder (the prompt asks for it, and the run goes on there);
    // DISK3 is damaged.
    Archive(product_ + "DISK1.MF1", "agent.dll");
    Archive(elsewhere_ + "DISK2.MF1", "agent.exe");
    Archive(elsewhere_ + "DISK3.MF1", "agent.hlp");
    DamageLastMember(elsewhere_ + "DISK3.MF1");
    pack_.Write("NT\\setuphost.INI",
                CrLf("[destinations]\n10=files||" + target_ + "\n[groups]\nFiles=||0|0|0\n[Files]\n"
                     "DISK1.MF1=1000|1|1|1|-1|\nDISK2.MF1=1000|1|1|2|-1|\nDISK3.MF1=1000|1|1|3|-1|\n"
                     "[diskettes]\n1=Disk 1|\n"));

    XvfbDesktop screen("patch_pages");
    ASSERT_TRUE(screen.Ready()) << screen.Error();
    HANDLE setup = screen.Start(product_ + "setuphost.exe", {"-IgnoreErrors"});
    ASSERT_NE(setup, nullptr) << screen.Error();
    HDESK desktop = screen.Desktop();

    // The check of the pack asks for the second archive first; cancelled, the check is passed over.
    HWND checking = WaitForWindow(desktop, "Insert CD", 60000, "#32770");
    ASSERT_NE(checking, nullptr) << DescribeTopWindows(desktop);
    EXPECT_NE(ControlText(checking, 2501).find("DISK2.MF1"), std::string::npos);
    ASSERT_TRUE(PressControl(checking, IDCANCEL));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(checking); }, 10000)) << DescribeTopWindows(desktop);

    // The wait page shows the first archive done; the prompt asks for the second one over it.
    HWND prompt = WaitForWindow(desktop, "Insert CD", 60000, "#32770");
    ASSERT_NE(prompt, nullptr) << DescribeTopWindows(desktop);
    HWND wait = WaitForWindow(desktop, "Setup", 5000, "#32770");
    ASSERT_NE(wait, nullptr) << DescribeTopWindows(desktop);
    EXPECT_EQ(ControlText(wait, 1301), "Copying Files ...");
    EXPECT_EQ(ControlText(wait, 1302), "agent.dll (100%)");
    EXPECT_GT(SendMessageA(GetDlgItem(wait, 1303), PBM_GETPOS, 0, 0), 0);
    EXPECT_NE(ControlText(prompt, 2501).find("DISK2.MF1"), std::string::npos);
    // The prompt moved aside, as a person would drag it, so that the page under it shows.
    const RECT page = WindowRect(wait);
    SetWindowPos(prompt, nullptr, page.left, page.bottom + 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(Screenshot(screen, "engine_wait_page_and_insert_disk.png", prompt));
    SendMessageA(GetDlgItem(prompt, 2502), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(elsewhere_.c_str()));
    ASSERT_EQ(ControlText(prompt, 2502), elsewhere_);
    ASSERT_TRUE(PressControl(prompt, IDOK));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(prompt); }, 10000)) << DescribeTopWindows(desktop);

    // The damaged archive: the warning opens small, its details out of reach until More>>.
    HWND warning = WaitForWindow(desktop, "Warning", 30000, "#32770");
    ASSERT_NE(warning, nullptr) << DescribeTopWindows(desktop);
    EXPECT_EQ(ControlText(warning, 124), "Cannot install files from 'DISK3.MF1':");
    EXPECT_EQ(ControlText(warning, IDOK), "Continue Operation");
    EXPECT_EQ(ControlText(warning, IDCANCEL), "Cancel Operation");
    EXPECT_EQ(ControlText(warning, 119), "More >>");
    EXPECT_EQ(ControlText(warning, 144), "35.3 (CZLibException)");   // the member's data no longer inflates
    EXPECT_EQ(ControlText(warning, 146), "Archive file damaged (data error).");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(warning, 152)));
    const RECT small = WindowRect(warning);
    EXPECT_TRUE(Screenshot(screen, "engine_warning_small.png", warning));

    ASSERT_TRUE(PressControl(warning, 119));
    ASSERT_TRUE(WaitUntil([&] { return ControlText(warning, 119) == "More <<"; }, 5000)) << ControlText(warning, 119);
    const RECT large = WindowRect(warning);
    EXPECT_GT(large.bottom - large.top, small.bottom - small.top);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(warning, 152)));
    EXPECT_NE(ControlText(warning, 152).find("damaged"), std::string::npos) << ControlText(warning, 152);
    EXPECT_TRUE(Screenshot(screen, "engine_warning_enlarged.png", warning));

    // << shrinks it back to the frame and puts the details out of reach again.
    ASSERT_TRUE(PressControl(warning, 119));
    ASSERT_TRUE(WaitUntil([&] { return ControlText(warning, 119) == "More >>"; }, 5000)) << ControlText(warning, 119);
    const RECT again = WindowRect(warning);
    EXPECT_EQ(again.bottom - again.top, small.bottom - small.top);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(warning, 152)));
    ASSERT_TRUE(PressControl(warning, IDOK));   // Continue Operation

    HWND done = WaitForWindow(desktop, "Update Complete", 30000, "#32770");
    ASSERT_NE(done, nullptr) << DescribeTopWindows(desktop);
    EXPECT_EQ(ControlText(done, 1301), "- NT Agent\n");
    EXPECT_TRUE(Screenshot(screen, "engine_done_page.png", done));
    ASSERT_TRUE(PressControl(done, IDOK));
    EXPECT_EQ(WaitForExit(setup), 0u);
    CloseHandle(setup);

    EXPECT_TRUE(Installed("agent.dll"));
    EXPECT_TRUE(Installed("agent.exe"));
    EXPECT_FALSE(Installed("agent.hlp"));
    // The error is on record for the update program even though the person went on.
    EXPECT_GE(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (pack_.Path() + "SpError.txt").c_str()), 1u);
}

// Without -IgnoreErrors the pack is checked before anything changes: a damaged archive, or a volume
// the person cannot supply at the insert-disk prompt, ends the run at the quit page, which says why;
// no file is copied, not even from the sound archive before it, and the error summary names the
// source and the member.
TEST_F(PatchPages, ADamagedOrMissingSourceEndsTheRunAtTheQuitPageWithNothingCopied) {
    const struct {
        const char* what;
        bool missingVolume;   // else DISK2's last member is damaged
        const char* screenshot;
        const char* problem;
    } cases[] = {
        {"a damaged member", false, "engine_quit_page_damaged.png",
         "The source 'DISK2.MF1' is damaged, member 'agent.exe': "},
        {"a volume missing, the prompt cancelled", true, "engine_quit_page_missing.png",
         "A volume of the source 'DISK2.MF1' cannot be found (member 'agent.exe')"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA((pack_.Path() + "SpError.txt").c_str());
        for (const char* name : {"DISK2.MF1", "disk2.mf2", "disk2.mf3", "disk2.mf4", "disk2.mf5"})
            DeleteFileA((product_ + name).c_str());
        Archive(product_ + "DISK1.MF1", "agent.dll");
        if (c.missingVolume) {
            Archive(product_ + "DISK2.MF1", "agent.exe", "-m 2 -v 2048");
            ASSERT_TRUE(DeleteFileA((product_ + "disk2.mf2").c_str()));
        } else {
            Archive(product_ + "DISK2.MF1", "agent.exe");
            DamageLastMember(product_ + "DISK2.MF1");
        }
        Profile({"DISK1.MF1", "DISK2.MF1"});

        XvfbDesktop screen("patch_refused_" + std::to_string(++run));
        ASSERT_TRUE(screen.Ready()) << screen.Error();
        HANDLE setup = screen.Start(product_ + "setuphost.exe");
        ASSERT_NE(setup, nullptr) << screen.Error();
        HDESK desktop = screen.Desktop();

        if (c.missingVolume) {
            HWND prompt = WaitForWindow(desktop, "Insert CD", 60000, "#32770");
            ASSERT_NE(prompt, nullptr) << DescribeTopWindows(desktop);
            std::string asked = ControlText(prompt, 2501);
            for (char& ch : asked) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            EXPECT_NE(asked.find("disk2.mf2"), std::string::npos) << asked;
            EXPECT_FALSE(Installed("agent.dll"));   // asked before anything is copied
            EXPECT_TRUE(Screenshot(screen, "engine_insert_disk_while_checking.png", prompt));
            ASSERT_TRUE(PressControl(prompt, IDCANCEL));
        }
        HWND quit = WaitForWindow(desktop, "Quit Update", 60000, "#32770");
        ASSERT_NE(quit, nullptr) << DescribeTopWindows(desktop);
        const std::string text = ControlText(quit, 1001);
        EXPECT_EQ(text.rfind("Setup cannot update the product: a file of the service pack is missing or damaged. "
                             "Nothing on this computer was changed.\r\n\r\n",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find(c.problem), std::string::npos) << text;
        EXPECT_TRUE(Screenshot(screen, c.screenshot, quit));
        ASSERT_TRUE(PressControl(quit, IDOK));
        EXPECT_EQ(WaitForExit(setup), 1603u);
        CloseHandle(setup);

        EXPECT_FALSE(Installed("agent.dll"));
        EXPECT_FALSE(Installed("agent.exe"));
        const std::string errors = ErrorSummary();
        EXPECT_NE(errors.find(c.problem), std::string::npos) << errors;
        EXPECT_NE(errors.find("Setup stopped at step 1559: "), std::string::npos) << errors;
    }
}

// An agent outside the pack's range: the conditions page lists why, and Continue ends the run
// without a file copied.
TEST_F(PatchPages, APersonReadsTheUpdateConditionsAndContinueEndsTheRun) {
    AgentAt(2400);
    Archive(product_ + "DISK1.MF1", "agent.dll");
    pack_.Write("NT\\setuphost.INI",
                CrLf("[destinations]\n10=files||" + target_ + "\n[groups]\nFiles=||0|0|0\n[Files]\n"
                     "DISK1.MF1=1000|1|1|1|-1|\n[diskettes]\n1=Disk 1|\n"));
    XvfbDesktop screen("patch_conditions");
    ASSERT_TRUE(screen.Ready()) << screen.Error();
    HANDLE setup = screen.Start(product_ + "setuphost.exe");
    ASSERT_NE(setup, nullptr) << screen.Error();
    HDESK desktop = screen.Desktop();

    HWND page = WaitForWindow(desktop, "Update Conditions", 60000, "#32770");
    ASSERT_NE(page, nullptr) << DescribeTopWindows(desktop);
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_EQ(ControlText(page, 1029),
              "- The proper Service Pack (SP) for Lumora Norvale Backup is NOT installed!  Please install the "
              "appropriate SP before installing this patch.\r\n");
    EXPECT_EQ(ControlText(page, IDOK), "Continue");
    EXPECT_TRUE(Screenshot(screen, "engine_update_conditions.png", page));
    ASSERT_TRUE(PressControl(page, IDOK));
    EXPECT_EQ(WaitForExit(setup), 0u);
    CloseHandle(setup);
    EXPECT_FALSE(Installed("agent.dll"));
    // A person read the page: nothing goes to the error summary.
    EXPECT_EQ(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, (pack_.Path() + "SpError.txt").c_str()), 0u);
}

}  // namespace
