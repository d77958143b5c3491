// Completing a run's settings from what only the whole machine holds: the process command line, the
// Windows directory's HOST.INI and alert files, and the alert version library beside the running
// program. These tests own those places in the prefix (and the alert's registry key) while they run.
#include "tackle/settings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/registry_key.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

std::string WindowsDirectory() {
    char directory[MAX_PATH] = {};
    GetWindowsDirectoryA(directory, sizeof directory);
    std::string text = directory;
    if (!text.empty() && text.back() != '\\') text += '\\';
    return text;
}

// Files this test puts into the Windows directory, removed again afterwards.
class WindowsFiles {
public:
    ~WindowsFiles() {
        for (const std::string& file : files_) DeleteFileA(file.c_str());
    }
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = WindowsDirectory() + name;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
            CloseHandle(file);
        }
        files_.push_back(path);
        return path;
    }

private:
    std::vector<std::string> files_;
};

CSettings Initialized(long type, int uninstall) {
    tagSETUP_INFO info;
    info.SetInt(tagSETUP_INFO::kProductTypeOffset, type);
    CSettings settings(&info, uninstall);
    settings.Initialize();
    return settings;
}

// Runs the probe program from its folder and reads its "Name=value" lines.
std::map<std::string, std::string> Probe(const std::string& program, const std::string& arguments) {
    TempDir out;
    const std::string file = out.Path() + "found.txt";
    const ProgramResult result = RunProgram("\"" + program + "\" \"" + file + "\" " + arguments);
    std::map<std::string, std::string> found;
    if (!result.started || result.exitCode != 0) return found;
    std::istringstream lines(out.Read("found.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) found[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return found;
}

class SettingsMachine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FileExists(WindowsDirectory() + "HOST.INI")) << "left over from an earlier run";
    }
    void TearDown() override { DeleteFileA((WindowsDirectory() + "HOST.INI").c_str()); }
};

TEST_F(SettingsMachine, RemoteSwitchOnTheCommandLine) {
    const std::string probe = BinDir() + "settings_probe.exe";
    auto found = Probe(probe, "36 0 -rCTRL01");
    EXPECT_EQ(found["RemoteSetup"], "1");
    EXPECT_EQ(found["RemoteHostServer"], "CTRL01");
    found = Probe(probe, "133 0 -x -r:CTRL02 more");
    EXPECT_EQ(found["RemoteSetup"], "1");
    EXPECT_EQ(found["RemoteHostServer"], "CTRL02");
    found = Probe(probe, "36 0 -remote:CTRL03");   // another switch, not "r"
    EXPECT_EQ(found["RemoteSetup"], "0");
    EXPECT_EQ(found["RemoteHostServer"], "");

    // The switch wins over HOST.INI, which then stays for a later run.
    WindowsFiles files;
    const std::string hostIni = files.Write("HOST.INI", "[HostServer]\nName=FROMFILE\n");
    found = Probe(probe, "36 0 -rCTRL04");
    EXPECT_EQ(found["RemoteHostServer"], "CTRL04");
    EXPECT_TRUE(FileExists(hostIni));
    // An uninstall run doesn't ask.
    found = Probe(probe, "36 1 -rCTRL05");
    EXPECT_EQ(found["RemoteSetup"], "0");
    EXPECT_TRUE(FileExists(hostIni));
}

TEST_F(SettingsMachine, HostIniMakesOneRunRemote) {
    RegistrySandbox sandbox;
    WindowsFiles files;
    const struct {
        const char* content;
        const char* host;
    } cases[] = {
        {"[HostServer]\nName=CTRL01\n", "CTRL01"},
        {"[HostServer]\nName=ABCDEFGHIJKLMNOPQRST\n", "ABCDEFGHIJKLMNOP"},   // 16 characters at most
        {"[HostServer]\nName=\n", ""},
        {"[Other]\nName=X\n", ""},
    };
    for (const auto& c : cases) {
        const std::string hostIni = files.Write("HOST.INI", c.content);
        const CSettings settings = Initialized(36, 0);
        EXPECT_EQ(settings.RemoteSetup(), 1) << c.content;
        EXPECT_STREQ(settings.RemoteHostServer(), c.host) << c.content;
        EXPECT_FALSE(FileExists(hostIni)) << "HOST.INI is used once";
        EXPECT_EQ(Initialized(36, 0).RemoteSetup(), 0);
    }
    // Uninstall runs leave it alone.
    const std::string hostIni = files.Write("HOST.INI", "[HostServer]\nName=CTRL01\n");
    EXPECT_EQ(Initialized(133, 1).RemoteSetup(), 0);
    EXPECT_TRUE(FileExists(hostIni));
}

// The answer file's HSM choice counts only for a run on this machine.
TEST_F(SettingsMachine, RemoteBatchRunLeavesHsmOut) {
    RegistrySandbox sandbox;
    WindowsFiles files;
    TempDir dir;
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof previous, previous);
    dir.Write("SETUP.INF", "[Components]\nDataMigration=1\n");
    const std::string icf = dir.Write("batch.icf", "[Install]\nDataMigration=1\n");
    tagSETUP_INFO info;
    info.SetInt(tagSETUP_INFO::kProductTypeOffset, 133);
    info.SetInt(tagSETUP_INFO::kBatchOperationOffset, 1);
    info.SetText(tagSETUP_INFO::kSourcePath, dir.Path());
    info.SetText(tagSETUP_INFO::kBatchFile, icf);

    CSettings local(&info, 0);
    local.Initialize();
    EXPECT_EQ(local.RemoteSetup(), 0);
    EXPECT_EQ(local.InstallHSM(), 1);

    files.Write("HOST.INI", "[HostServer]\nName=CTRL01\n");
    CSettings remote(&info, 0);
    remote.Initialize();
    EXPECT_EQ(remote.RemoteSetup(), 1);
    EXPECT_EQ(remote.HSMAvailable(), 1);
    EXPECT_EQ(remote.InstallHSM(), 0);
    EXPECT_EQ(remote.ComponentMask(), local.ComponentMask() & ~CSettings::INSTALL_HSM);
    SetCurrentDirectoryA(previous);
}

TEST_F(SettingsMachine, AnAntivirusServerKeepsTheAlert) {
    RegistrySandbox sandbox;
    WindowsFiles files;
    ASSERT_FALSE(Initialized(133, 0).VaxtrelExists()) << "the Windows directory holds an alert file already";
    files.Write("NORVALE.ALT", "the server's own");
    EXPECT_EQ(Initialized(133, 0).VaxtrelExists(), 0);
    EXPECT_EQ(Initialized(133, 1).ComponentMask(), 0xFu);   // server and alert go

    files.Write("QUELLIX.ALT", "antivirus");
    EXPECT_EQ(Initialized(133, 0).VaxtrelExists(), 1);
    EXPECT_EQ(Initialized(105, 0).VaxtrelExists(), 1);
    EXPECT_EQ(Initialized(36, 0).VaxtrelExists(), 0);        // not looked for
    EXPECT_EQ(Initialized(133, 1).ComponentMask(), 0x7u);   // the alert stays
}

// The alert's build in the prefix's own registry, restored afterwards.
class AlertBuildValue {
public:
    AlertBuildValue() {
        RegistryKey key;
        existed_ = key.Open(HKEY_LOCAL_MACHINE, kKey) == ERROR_SUCCESS;
        hadValue_ = existed_ && key.QueryString("CurrentBuildNumber", &previous_);
    }
    ~AlertBuildValue() {
        if (!existed_) {
            RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\ALERT");
            RegistryKey company;
            if (company.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel") == ERROR_SUCCESS && company.SubKeyNames().empty() &&
                company.ValueNames().empty()) {
                company.Close();
                RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel");
            }
            return;
        }
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
        if (hadValue_)
            key.SetString("CurrentBuildNumber", previous_);
        else
            key.DeleteValue("CurrentBuildNumber");
    }
    void Set(const std::string& build) {
        RegistryKey key;
        key.Create(HKEY_LOCAL_MACHINE, kKey);
        key.SetString("CurrentBuildNumber", build);
    }

private:
    static constexpr const char* kKey = "SOFTWARE\\Orvindel\\ALERT\\CurrentVersion";
    bool existed_ = false;
    bool hadValue_ = false;
    std::string previous_;
};

TEST_F(SettingsMachine, NewerAlertAlreadyInstalled) {
    // The probe runs from a folder of its own, with the alert version library that comes with the setup
    // (build 1500) beside it.
    TempDir folder;
    for (const char* file : {"settings_probe.exe", "tackle.dll"})
        ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (folder.Path() + file).c_str(), FALSE)) << file;
    const std::string probe = folder.Path() + "settings_probe.exe";
    AlertBuildValue alert;

    // No alert installed: nothing newer.
    EXPECT_EQ(Probe(probe, "133 0")["NewAlertExists"], "0");
    alert.Set("1600");
    EXPECT_EQ(Probe(probe, "133 0")["NewAlertExists"], "0");   // no library beside the probe yet
    ASSERT_TRUE(CopyFileA((BinDir() + "fake_alertver.dll").c_str(),
                          (folder.Path() + CSettings::kAlertVersionLibrary).c_str(), FALSE));
    const struct {
        const char* installed;
        const char* newer;
    } cases[] = {{"1600", "1"}, {"1501", "1"}, {"1500", "0"}, {"1400", "0"}};
    for (const auto& c : cases) {
        alert.Set(c.installed);
        EXPECT_EQ(Probe(probe, "133 0")["NewAlertExists"], c.newer) << c.installed;
    }
    alert.Set("1600");
    EXPECT_EQ(Probe(probe, "105 0")["NewAlertExists"], "1");
    EXPECT_EQ(Probe(probe, "133 1")["NewAlertExists"], "0");   // not asked when uninstalling
    EXPECT_EQ(Probe(probe, "36 0")["NewAlertExists"], "0");    // nor for a client agent
}

}  // namespace
