// The engine's exports before and at the start of a patch run: which product the patch is for,
// whether the installed product qualifies (every answer and trace line of CheckInstallInfo), whether
// installation is allowed, the preparation of a silent run's ICF, and what Install does with the
// host's record and the machine-wide mutex.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "tackle/platform.h"
#include "mender/host_record.h"
#include "mender/install_step.h"
#include "mender/patch_entry.h"
#include "mender/run_switches.h"
#include "tackle/product_struct.h"
#include "tackle/setup_info.h"
#include "tests/win/support/engine_host.h"
#include "tests/win/support/registry_sandbox.h"

namespace {

// Registry key whose "LumoraAB" binary value holds the installed product's record; both Install
// below and the per-case sandboxes in the CheckInstallInfo test write it.
const char kProductsKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";
// Registry key whose HOME string the AllowInstallation test sets when the machine should look as
// if the product is present.
const char kServerPath[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Base\\Path";

// The installed product's record: type code, version (major.minor) and build.
std::vector<uint8_t> Installed(uint32_t type, uint8_t major, uint8_t minor, uint16_t build) {
    // The check value is updated after both setters, so whatever it derives sees the final type
    // code and version-build; the returned vector holds exactly kSize bytes of the record.
    tagProductStruct record;
    record.SetProductCode(type);
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(major, minor, build));
    record.UpdateCheckValue();
    return std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize);
}

// Each test gets its own registry sandbox and host folder; SetUp puts the version library beside
// the host as patchver.dll, the name every SETUP.INF below gives in VerDLL.
class EngineExports : public ::testing::Test {
protected:
    void SetUp() override {
        // The patch's version library says 6.61, build 1234.
        ASSERT_TRUE(CopyFileA((BinDir() + "version_661.dll").c_str(), (host_.Host() + "patchver.dll").c_str(), FALSE));
    }
    // Writes the record into the fixture's sandbox; the table-driven CheckInstallInfo test uses a
    // fresh sandbox per case instead.
    void Install(uint32_t type, uint8_t major, uint8_t minor, uint16_t build) {
        machine_.SetBinary(kProductsKey, "LumoraAB", Installed(type, major, minor, build));
    }

    RegistrySandbox machine_;
    EngineHostFolder host_;
};

// ---- CheckInstallInfo -------------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    const char* range;        // the BuildNumber entry of the short name (nullptr: none)
    const char* shortName;
    bool installed;
    // Product type code stored in the installed record.
    uint32_t type;
    uint8_t major, minor;
    uint16_t build;
    // Last argument of EngineCheckInstallInfo; 0 makes the call refuse with the prerequisite line
    // even when the product is installed.
    int checkFlag;
    // 3 when the installed product qualifies, 16 when it is refused.
    int expected;
    const char* lastLine;     // the last trace line, nullptr when it is the existing-version line
};

// The engine's trace lines, compared character for character, so their wording and spelling must
// stay as written.
const char kPrerequisite[] = " - Setup detects that the pre-requisit product has not been installed.";
const char kWrongVersion[] = " - Setup detects that the proper version of product doesn't exist.";
const char kNotUpgradable[] = " - Setup detects that the product installed is NOT upgradable.";

// A range "a,b" is inclusive at both ends: 2180 and 2300 give 3, 2179 and 2301 give 16. One number
// must match exactly, an empty lower bound lets build 5 pass, and no entry refuses 2200. Major and
// minor must both equal the patch's 6.61. Under NVNT only types 24 and 105 pass; type 36 gives 16
// with no line after the existing-version line. Lower-case nvnt with type 36 gives 3, so that type
// rule applies only to the upper-case name.
const CheckCase kCheckCases[] = {
    {"range lower bound", "2180,2300", "NTAGENT", true, 36, 6, 61, 2180, 1, 3, nullptr},
    {"range upper bound", "2180,2300", "NTAGENT", true, 36, 6, 61, 2300, 1, 3, nullptr},
    {"below the range", "2180,2300", "NTAGENT", true, 36, 6, 61, 2179, 1, 16, kNotUpgradable},
    {"above the range", "2180,2300", "NTAGENT", true, 36, 6, 61, 2301, 1, 16, kNotUpgradable},
    {"single build matches", "2200", "NTAGENT", true, 36, 6, 61, 2200, 1, 3, nullptr},
    {"single build differs", "2200", "NTAGENT", true, 36, 6, 61, 2201, 1, 16, kNotUpgradable},
    {"no lower bound", ",2300", "NTAGENT", true, 36, 6, 61, 5, 1, 3, nullptr},
    {"no range entry reads as 0", nullptr, "NTAGENT", true, 36, 6, 61, 2200, 1, 16, kNotUpgradable},
    {"other minor version", "2180,2300", "NTAGENT", true, 36, 6, 60, 2200, 1, 16, kWrongVersion},
    {"other major version", "2180,2300", "NTAGENT", true, 36, 7, 61, 2200, 1, 16, kWrongVersion},
    {"check flag 0", "2180,2300", "NTAGENT", true, 36, 6, 61, 2200, 0, 16, kPrerequisite},
    {"nothing installed", "2180,2300", "NTAGENT", false, 36, 6, 61, 2200, 1, 16, kPrerequisite},
    {"base product type 24", "2180,2300", "NVNT", true, 24, 6, 61, 2200, 1, 3, nullptr},
    {"base product type 105", "2180,2300", "NVNT", true, 105, 6, 61, 2200, 1, 3, nullptr},
    {"base product of another type", "2180,2300", "NVNT", true, 36, 6, 61, 2200, 1, 16, nullptr},
    {"short name case counts", "2180,2300", "nvnt", true, 36, 6, 61, 2200, 1, 3, nullptr},
};

TEST_F(EngineExports, CheckInstallInfoAnswersEveryInstalledState) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox per case, so a record written for one case cannot make the next one,
        // such as "nothing installed", look installed.
        RegistrySandbox machine;   // a clean machine for each case
        if (c.installed) machine.SetBinary(kProductsKey, "LumoraAB", Installed(c.type, c.major, c.minor, c.build));
        std::string inf = "[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=" + std::string(c.shortName) +
                          "\n[BuildNumber]\n";
        // The BuildNumber line is keyed by the same short name, so the lower-case case also reads
        // a lower-case key.
        if (c.range) inf += std::string(c.shortName) + "=" + c.range + "\n";
        host_.WriteHostFile("SETUP.INF", inf);
        // Removing the trace log first makes host_.Log() hold only the lines of this one call.
        DeleteFileA((host_.Root() + "temp\\OVSPsetup.LOG").c_str());

        HostProductRecord record;
        // Presetting the installed field to 7 means the check below shows the call wrote 1 or 0
        // itself rather than leaving the field alone.
        host_record::WriteInt(record.bytes, HostProductRecord::kInstalledOffset, 7);
        int result = EngineCheckInstallInfo(nullptr, nullptr, nullptr, nullptr, nullptr, record.bytes,
                                            (host_.Host() + "UPDATE.ICF").c_str(), host_.Host().c_str(), c.checkFlag);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(host_record::Installed(record.bytes), c.installed ? 1 : 0);

        // The patch version is traced as its major part only (6) together with the library's build
        // 1234.
        std::vector<std::string> expected = {
            "Begin CheckInstallInfo()!",
            " - INF file =" + host_.Host() + "SETUP.INF",
            " - Get version from " + host_.Host() + "patchver.dll",
            " - Patch Version = 6; Patch Build = 1234",
        };
        // Only the prerequisite refusals (nothing installed, or check flag 0) stop before the
        // existing-version line; every other case traces it, and the NVNT type-36 case ends on it.
        if (c.lastLine != kPrerequisite)
            expected.push_back(" - Existing Version = " + std::to_string(c.major) + "; Existing Build = " +
                               std::to_string(c.build));
        if (c.lastLine) expected.push_back(c.lastLine);
        EXPECT_EQ(host_.Log(), expected);
    }
}

TEST_F(EngineExports, CheckInstallInfoWithoutRecordOrInfFolder) {
    Install(36, 6, 61, 2200);
    host_.WriteHostFile("SETUP.INF", "[ProductInfo]\nVerDLL=patchver.dll\n[Setup]\nProductShortName=NTAGENT\n"
                                     "[BuildNumber]\nNTAGENT=2180,2300\n");
    // With a null folder the answer is 16 and the missing-INF line, although SETUP.INF exists
    // beside the host; a null record is accepted.
    EXPECT_EQ(EngineCheckInstallInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "", nullptr, 1), 16);
    EXPECT_EQ(host_.Log().back(), " - Setup cannot find SETUP.INF file.");

    // With the folder given but a null record, the call refuses with the prerequisite line even
    // though the installed 6.61 build 2200 lies inside the range.
    EXPECT_EQ(EngineCheckInstallInfo("", nullptr, nullptr, nullptr, nullptr, nullptr, "", host_.Host().c_str(), 1), 16);
    EXPECT_EQ(host_.Log().back(), kPrerequisite);

    // A folder given without its backslash still finds SETUP.INF in it; an empty computer name is
    // this computer.
    HostProductRecord record;
    // The host folder with its trailing backslash removed.
    std::string folder = host_.Host().substr(0, host_.Host().size() - 1);
    EXPECT_EQ(EngineCheckInstallInfo("", nullptr, nullptr, nullptr, nullptr, record.bytes, "", folder.c_str(), 1), 3);
}

// ---- GetProductInfo and AllowInstallation -----------------------------------------------------------

TEST_F(EngineExports, GetProductInfoFillsTheRecordOnlyForSubTypesZeroToFour) {
    const struct {
        const char* setup;   // the Setup section's ProdSubType line ("" none; no SETUP.INF at all when null)
        int expected;
    } cases[] = {{"ProdSubType=0", 1}, {"ProdSubType=4", 1}, {"ProdSubType=5", 0}, {"ProdSubType=-1", 0}, {"", 0},
                 {nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup ? c.setup : "no SETUP.INF");
        // Deleting first makes the null case truly run without SETUP.INF.
        DeleteFileA((host_.Host() + "SETUP.INF").c_str());
        if (c.setup) host_.WriteHostFile("SETUP.INF", "[Setup]\n" + std::string(c.setup) + "\n");
        HostProductRecord record;
        // Filling with 0xAB shows exactly which bytes the call writes.
        std::memset(record.bytes, 0xAB, sizeof record.bytes);
        EXPECT_EQ(EngineGetProductInfo(record.bytes), c.expected);
        if (c.expected) {
            EXPECT_EQ(host_record::Name(record.bytes), "Norvale 2000");
            EXPECT_EQ(host_record::ReadInt(record.bytes, HostProductRecord::kFirstFlagOffset), 1);
            EXPECT_EQ(host_record::ReadInt(record.bytes, HostProductRecord::kSecondFlagOffset), 1);
            // The installed field keeps its fill, so GetProductInfo leaves it to CheckInstallInfo.
            EXPECT_EQ(record.bytes[HostProductRecord::kInstalledOffset], 0xAB);   // not its field
        } else {
            // A refusal writes no byte of the record.
            for (uint8_t byte : record.bytes) ASSERT_EQ(byte, 0xAB);
        }
    }
}

TEST_F(EngineExports, AllowInstallationRefusesOnlyACheckedMachineWithTheProduct) {
    const struct {
        const char* rsetup;   // RSETUP.INI (nullptr: none)
        bool home;
        int expected;
    } cases[] = {{nullptr, true, 1}, {"[Setup]\nCheckProducts=0\n", true, 1}, {"[Setup]\nCheckProducts=1\n", false, 1},
                 {"[Setup]\nCheckProducts=1\n", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rsetup ? c.rsetup : "no RSETUP.INI") + (c.home ? " with home" : " without home"));
        RegistrySandbox machine;
        if (c.home) machine.SetString(kServerPath, "HOME", "C:\\Program Files\\Norvale");
        DeleteFileA((host_.Host() + "RSETUP.INI").c_str());
        if (c.rsetup) host_.WriteHostFile("RSETUP.INI", c.rsetup);
        HostProductRecord record;
        // Filling with 'x' shows where the setup type text ends.
        std::memset(record.bytes, 'x', sizeof record.bytes);
        EXPECT_EQ(EngineAllowInstallation(nullptr, nullptr, nullptr, nullptr, nullptr, record.bytes), c.expected);
        const char* type = reinterpret_cast<const char*>(record.bytes + HostProductRecord::kSetupTypeOffset);
        if (c.expected) {
            EXPECT_STREQ(type, "Default");
            // "Default" is 7 characters, so the terminator sits at index 7 and index 8 still holds
            // 'x': exactly 8 bytes are written.
            EXPECT_EQ(type[8], 'x');   // nothing written past the text and its terminator
        } else {
            // A refusal leaves the setup type field untouched.
            EXPECT_EQ(type[0], 'x');
        }
    }
}

// ---- CreateSilentConfigIni ------------------------------------------------------------------------------

// Records the editor's start and the message boxes instead of letting them happen.
class RecordingPlatform : public PlatformApi {
public:
    // Records the command line and show state; when editorStarts is false it fails without filling
    // the process information. On success it hands out real event handles, so the caller's
    // CloseHandle calls act on valid handles.
    BOOL CreateProcessA(LPCSTR, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                        LPCSTR, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION process) override {
        started.push_back(commandLine);
        shown.push_back(startup->wShowWindow);
        if (!editorStarts) return FALSE;
        // Handles the caller can close.
        process->hProcess = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        process->hThread = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        return TRUE;
    }
    // Appends " [!]" when the icon bits are the exclamation icon, so a test checks the box's style
    // along with its text; always answers IDOK.
    int MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT type) override {
        boxes.push_back(std::string(text) + ((type & MB_ICONMASK) == MB_ICONEXCLAMATION ? " [!]" : ""));
        return IDOK;
    }
    bool editorStarts = true;
    std::vector<std::string> started;
    std::vector<WORD> shown;
    std::vector<std::string> boxes;
};

// platform_ is declared before override_, so the override is built after the recording platform
// exists and torn down before it goes away.
class SilentConfig : public EngineExports {
protected:
    void SetUp() override {
        EngineExports::SetUp();
        // A fresh answers folder under the host root receives the ICF.
        target_ = host_.Root() + "answers\\";
        CreateDirectoryA(target_.c_str(), nullptr);
    }
    RecordingPlatform platform_;
    PlatformOverride override_{platform_};
    std::string target_;
};

TEST_F(SilentConfig, AFolderGetsTheTemplateAndAnExistingFileStaysAsItIs) {
    // The template the engine takes from beside the host.
    host_.WriteHostFile("UPDATE.ICF", "[Install]\nNTagent=1\n");
    char path[MAX_PATH] = {};
    std::strcpy(path, target_.c_str());
    // The buffer goes in as a folder and comes back as the full file path; 0 means the ICF is
    // ready.
    EXPECT_EQ(EngineCreateSilentConfigIni(nullptr, nullptr, nullptr, nullptr, path), 0);
    EXPECT_EQ(std::string(path), target_ + "UPDATE.ICF");
    std::string copied;
    {
        HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        char buffer[256] = {};
        DWORD read = 0;
        ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
        CloseHandle(file);
        copied = buffer;
    }
    // Expected with CRLF line ends, while the template was written with "\n".
    EXPECT_EQ(copied, "[Install]\r\nNTagent=1\r\n");
    // The editor is started once, on the prepared file, in the normal show state.
    EXPECT_EQ(platform_.started, std::vector<std::string>{"Notepad.exe " + target_ + "UPDATE.ICF"});
    EXPECT_EQ(platform_.shown, std::vector<WORD>{SW_SHOWNORMAL});

    // Prepared once, the file is the user's: a second call opens it as it is.
    const std::string own = "[Install]\r\nNTagent=0\r\n";
    // The user's own edit of the ICF, replacing the template's NTagent=1.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, own.data(), static_cast<DWORD>(own.size()), &written, nullptr);
    CloseHandle(file);
    // The previous call turned the buffer into the file path, so it is reset to the folder.
    std::strcpy(path, target_.c_str());
    EXPECT_EQ(EngineCreateSilentConfigIni(nullptr, nullptr, nullptr, nullptr, path), 0);
    char buffer[64] = {};
    // NTagent keeps the user's 0, so the existing file was not replaced; the editor still starts a
    // second time and no box appears.
    GetPrivateProfileStringA("Install", "NTagent", "", buffer, sizeof buffer, path);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(platform_.started.size(), 2u);
    EXPECT_TRUE(platform_.boxes.empty());
}

TEST_F(SilentConfig, FailuresLeaveTheCallersBufferAndSayWhy) {
    // No template beside the host: 1, nothing opened.
    char path[MAX_PATH] = {};
    std::strcpy(path, target_.c_str());
    // Without UPDATE.ICF beside the host the call returns 1 and starts no editor.
    EXPECT_EQ(EngineCreateSilentConfigIni(nullptr, nullptr, nullptr, nullptr, path), 1);
    EXPECT_TRUE(platform_.started.empty());

    // A folder whose name with UPDATE.ICF would pass 260 characters: 1, the buffer as it was.
    host_.WriteHostFile("UPDATE.ICF", "[Install]\n");
    // "C:\", 250 letters and "\" make 254 characters; adding the 10 of UPDATE.ICF gives 264, past
    // MAX_PATH.
    std::string longFolder = "C:\\" + std::string(250, 'a') + "\\";
    ASSERT_LT(longFolder.size(), size_t{MAX_PATH});
    std::memset(path, 0, sizeof path);
    std::strcpy(path, longFolder.c_str());
    EXPECT_EQ(EngineCreateSilentConfigIni(nullptr, nullptr, nullptr, nullptr, path), 1);
    // The refused call leaves the caller's folder text in the buffer.
    EXPECT_EQ(std::string(path), longFolder);

    // Notepad does not start: the message names the file, and the ICF is still prepared (0).
    platform_.editorStarts = false;
    std::strcpy(path, target_.c_str());
    // An editor that fails to start still returns 0, since the file itself was prepared; the
    // exclamation box names the full path.
    EXPECT_EQ(EngineCreateSilentConfigIni(nullptr, nullptr, nullptr, nullptr, path), 0);
    EXPECT_EQ(platform_.boxes, std::vector<std::string>{"Failed to open " + target_ +
                                                "UPDATE.ICF. Please update the ICF file manually before continuing "
                                                "with the setup. [!]"});
}

// ---- Install ----------------------------------------------------------------------------------------

// A step that is never shown and ends the run at once.
class EndingStep : public CInstallStep {
public:
    // Finishes with kStepDone and never asks to be shown, so the run ends at its first step.
    explicit EndingStep(const CSettings& settings) : CInstallStep(settings, 114, 1555, 0, kStepDone) {}
    bool QueryDisplayStep() override { return false; }
};
// Matches the factory hook's signature and ignores its two integers, so every step the engine asks
// for is an EndingStep.
std::unique_ptr<CInstallStep> EndAtOnce(const CSettings& settings, int, int) {
    return std::make_unique<EndingStep>(settings);
}

// Runs Install with the host's record to its end message and gives the mutex back: the end's result,
// kNoEnd when none came in time, kNotStarted when Install started nothing.
constexpr int kNotStarted = -2000;
// The mutex EngineInstall returns belongs to the caller and is closed only after the end message;
// target receives the window the end was posted to.
int InstallToEnd(tagSETUP_INFO& info, HWND* target = nullptr) {
    HANDLE mutex = EngineInstall(&info);
    if (mutex == nullptr) return kNotStarted;
    // Waits with a limit of 10000 and returns the end's result, or kNoEnd when it does not come.
    const int end = PumpUntilEnd(10000, target);
    CloseHandle(mutex);
    return end;
}

std::string WindowsFile(const char* name) {
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    // GetWindowsDirectoryA gives the folder without a trailing backslash, hence the one added
    // here.
    return std::string(folder) + "\\" + name;
}

TEST_F(EngineExports, InstallFillsTheHostRecordAndPostsTheEndToTheHostWindow) {
    HostWindow window;
    // The hook must be in place before Install so the run builds EndingSteps.
    SetStepFactoryHook(EndAtOnce);
    host_.WriteHostFile("SETUP.INF", "[Setup]\nStandAlonePatch=1\n");
    tagSETUP_INFO info;
    info.SetText(tagSETUP_INFO::kProductName, "Agent - NT");
    info.SetText(tagSETUP_INFO::kLogFile, "D:\\host.log");
    info.SetText(tagSETUP_INFO::kMIFFile, "D:\\host.mif");
    // Slot 2108 is preset to 77 so the check below shows Install clears it.
    info.SetInt(2108, 77);
    HWND target = nullptr;
    ASSERT_EQ(InstallToEnd(info, &target), 0);
    EXPECT_EQ(target, window.Handle());

    // Install empties the product name, points the profile at setup.INI beside the host and the
    // trace file at UNINPTCH.LOG in the Windows folder.
    EXPECT_EQ(info.Text(tagSETUP_INFO::kProductName), "");
    EXPECT_EQ(info.Text(tagSETUP_INFO::kProfile), host_.Host() + "setup.INI");
    EXPECT_EQ(info.Text(tagSETUP_INFO::kTraceFile), WindowsFile("UNINPTCH.LOG"));
    EXPECT_EQ(info.Text(tagSETUP_INFO::kMIFFile), "D:\\host.mif");   // the host's own is kept
    // The host's log file is replaced by the engine's own, unlike the MIF file above.
    EXPECT_EQ(info.Text(tagSETUP_INFO::kLogFile), "C:\\MENDER.LOG");
    EXPECT_EQ(info.Int(2080), 33);
    EXPECT_EQ(info.Int(2108), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.bytes + 2112), "UNINPTCH.EXE");
    // Reflects StandAlonePatch=1 read from SETUP.INF.
    EXPECT_EQ(StandAlonePatch(), 1);
    std::string missing;
    // The separator line must come before "Installing patch package"; missing receives whatever
    // was not found.
    EXPECT_TRUE(InOrder(host_.Log(), {"========================", "Installing patch package"}, &missing)) << missing;

    // Without a MIF of the host's, the engine names one in the Windows folder.
    tagSETUP_INFO second;
    // StandAlonePatch=0 changes the run's last trace line to the service pack wording.
    host_.WriteHostFile("SETUP.INF", "[Setup]\nStandAlonePatch=0\n");
    ASSERT_EQ(InstallToEnd(second), 0);
    EXPECT_EQ(second.Text(tagSETUP_INFO::kMIFFile), WindowsFile("MENDER.MIF"));
    EXPECT_EQ(host_.Log().back(), "Installing Service Pack");
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Registering an already registered class name fails, but CreateWindowExA still finds the class by
// name; a WS_POPUP window with an owner becomes owned by it.
HWND MakeWindow(const char* className, HWND owner) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, className, className, WS_POPUP, 0, 0, 10, 10, owner, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
}

TEST_F(EngineExports, TheEndMessageGoesToTheHostsMainWindowOrElseToItsThread) {
    SetStepFactoryHook(EndAtOnce);
    {
        // The host's hidden main window, created first; an owned window and an input-method window
        // of the same thread come later (and so before it in the thread's list).
        HostWindow window;
        HWND owned = MakeWindow("HostOwnedPopup", window.Handle());
        HWND ime = MakeWindow("IME", nullptr);
        ASSERT_NE(owned, nullptr);
        ASSERT_NE(ime, nullptr);
        tagSETUP_INFO info;
        HWND target = nullptr;
        // The end still reaches the host's main window, not the later owned or input-method
        // window.
        EXPECT_EQ(InstallToEnd(info, &target), 0);
        EXPECT_EQ(target, window.Handle());
        DestroyWindow(ime);
        DestroyWindow(owned);
    }
    // A host without any window still hears of the end: as a message to its thread.
    tagSETUP_INFO info;
    // Preset to a non-null value, so the nullptr afterwards shows the end was posted to the thread
    // rather than to a window.
    HWND target = reinterpret_cast<HWND>(1);
    ASSERT_EQ(InstallToEnd(info, &target), 0);
    EXPECT_EQ(target, nullptr);
}

TEST_F(EngineExports, OverwriteLogStartsTheTraceLogAfresh) {
    HostWindow window;
    SetStepFactoryHook(EndAtOnce);
    const std::string log = host_.Root() + "temp\\OVSPsetup.LOG";
    for (int overwrite : {0, 1}) {
        SCOPED_TRACE(overwrite);
        // Seeds the trace log with one line left from an earlier run.
        HANDLE file = CreateFileA(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        const char earlier[] = "Wed Jan  2 09:05:00 2002 --> an earlier product's line\r\n";
        DWORD written = 0;
        WriteFile(file, earlier, sizeof earlier - 1, &written, nullptr);
        CloseHandle(file);
        host_.WriteHostFile("SETUP.INF", "[Setup]\nOverwriteLog=" + std::to_string(overwrite) + "\n");
        tagSETUP_INFO info;
        ASSERT_EQ(InstallToEnd(info), 0);
        EXPECT_EQ(host_.LogHas("an earlier product's line"), overwrite == 0);
        // With OverwriteLog=1 the separator is the first line; with 0 the earlier line stays
        // first.
        EXPECT_EQ(host_.Log().front(), overwrite ? "========================" : "an earlier product's line");
    }
}

TEST_F(EngineExports, ASecondRunWhileTheMutexIsHeldGetsNothing) {
    HostWindow window;
    SetStepFactoryHook(EndAtOnce);
    std::atomic<bool> holding{false}, release{false};
    // Named mutexes are owned per thread, so another thread holds the patch mutex while the engine
    // tries to take it.
    std::thread other([&] {
        HANDLE held = CreateMutexA(nullptr, TRUE, kPatchMutexName);
        holding = true;
        while (!release) Sleep(10);
        ReleaseMutex(held);
        CloseHandle(held);
    });
    while (!holding) Sleep(10);
    tagSETUP_INFO info;
    // Filling with 0x5A shows the refused calls leave the record unchanged.
    std::memset(info.bytes, 0x5A, sizeof info.bytes);
    // Both Install and Uninstall return null and queue no end message while the mutex is held.
    EXPECT_EQ(EngineInstall(&info), nullptr);
    EXPECT_EQ(EngineUninstall(&info), nullptr);
    EXPECT_FALSE(EndMessagePending());
    EXPECT_EQ(info.bytes[256], 0x5A);   // the record is not touched
    release = true;
    other.join();

    // Once it is free, a run takes it, and gives it back at its end.
    ASSERT_EQ(InstallToEnd(info), 0);
    std::thread after([] {
        // If the engine gave the mutex back, this either creates it owned or opens a free one; the
        // zero-time wait then succeeds at once. The two ReleaseMutex calls cover the ownership
        // from creation and from the wait.
        HANDLE again = CreateMutexA(nullptr, TRUE, kPatchMutexName);
        EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
        ReleaseMutex(again);
        ReleaseMutex(again);
        CloseHandle(again);
    });
    after.join();
}

TEST_F(EngineExports, ABatchUninstallOfAProductWithoutPatchEndsAtItsQuitStep) {
    // A short name containing the process id has no patch recorded for it on this computer.
    host_.WriteHostFile("SETUP.INF", "[Setup]\nProductShortName=NEVERPATCHED" + std::to_string(GetCurrentProcessId()) + "\n");
    HostWindow window;
    tagSETUP_INFO info;
    // Marks the run as a batch operation.
    info.SetInt(tagSETUP_INFO::kBatchOperationOffset, 1);
    HANDLE mutex = EngineUninstall(&info);
    ASSERT_NE(mutex, nullptr);
    // The removal step (1558) found nothing to remove: the run ends there, at the quit page 4309.
    EXPECT_EQ(PumpUntilEnd(10000), 1558);
    CloseHandle(mutex);
    // Uninstall points the profile at UNINPTCH.LOG in the Windows folder.
    EXPECT_EQ(info.Text(tagSETUP_INFO::kProfile), WindowsFile("UNINPTCH.LOG"));
    // Exactly one error is reported, naming the short name it could not find a patch for.
    EXPECT_EQ(host_.ErrorCount(), 1);
    EXPECT_EQ(host_.Error(1), "Uninstall stopped: no patch of 'NEVERPATCHED" + std::to_string(GetCurrentProcessId()) +
                                  "' is recorded on this computer");
}

TEST(EngineLibrary, EveryExportIsBoundByItsPlainName) {
    HMODULE engine = LoadLibraryA((BinDir() + "mender.dll").c_str());
    ASSERT_NE(engine, nullptr);
    const auto* base = reinterpret_cast<const uint8_t*>(engine);
    // e_lfanew in the DOS header gives the offset of the NT headers, whose SizeOfImage bounds the
    // module's mapped range.
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const size_t size = headers->OptionalHeader.SizeOfImage;
    for (const char* name : {"GetProductInfo", "CheckInstallInfo", "AllowInstallation", "CreateSilentConfigIni",
                             "Install", "Uninstall", "Warning", "WarningContinue"}) {
        SCOPED_TRACE(name);
        const auto* address = reinterpret_cast<const uint8_t*>(GetProcAddress(engine, name));
        ASSERT_NE(address, nullptr);
        // An export forwarded to another module would resolve outside this range.
        EXPECT_TRUE(address >= base && address < base + size);   // the engine's own, not a system function
    }
    // A stdcall export called with its nine arguments returns where it should (a wrong count would
    // leave the stack unbalanced): no SETUP.INF folder, 16.
    using CheckFn = int(WINAPI*)(const char*, void*, void*, void*, void*, void*, const char*, const char*, int);
    // Converting through void* turns the FARPROC into the nine-argument stdcall type.
    auto check = reinterpret_cast<CheckFn>(reinterpret_cast<void*>(GetProcAddress(engine, "CheckInstallInfo")));
    EXPECT_EQ(check(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "", nullptr, 1), 16);
    // No decorated name is exported, so callers bind by the plain name only.
    EXPECT_EQ(GetProcAddress(engine, "CheckInstallInfo@36"), nullptr);
    FreeLibrary(engine);
}

}  // namespace
