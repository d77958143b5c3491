// update.exe /plan under Wine: what a run would do, told without changing anything. A temporary
// service-pack folder with stand-in product setups (tests/win/programs/product_setup, which record
// every start in calls.txt and, started with -Plan, copy plan.txt of their folder as the engine's plan),
// and the suite's records in the prefix's registry, removed afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "common/registry_key.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"

namespace {

const char kIeKey[] = "SOFTWARE\\Microsoft\\Internet Explorer";
const std::string kDescriptor = std::string("HKEY_LOCAL_MACHINE\\") + kProducts + "\\";

// Every value under a registry key and its sub-keys, as text: the registry's part of a machine's state.
void DumpKey(HKEY root, const std::string& path, std::string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        *out += path + " (none)\n";
        return;
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD nameSize = sizeof name, type = 0;
        BYTE data[4096];
        DWORD dataSize = sizeof data;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        *out += path + "\\" + name + "=" + std::to_string(type) + ":" +
                std::string(reinterpret_cast<char*>(data), dataSize) + "\n";
    }
    std::vector<std::string> subKeys;
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subKeys.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string& sub : subKeys) DumpKey(root, path + "\\" + sub, out);
}

// Every file under a folder with its size, time and bytes; `skip` names files (relative) left out.
void DumpFolder(const std::string& folder, const std::string& relative, const std::vector<std::string>& skip,
                std::map<std::string, std::string>* out) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + relative + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = relative + name;
        if (std::find(skip.begin(), skip.end(), path) != skip.end()) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            DumpFolder(folder, path + "\\", skip, out);
            continue;
        }
        HANDLE file = CreateFileA((folder + path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        std::string bytes;
        if (file != INVALID_HANDLE_VALUE) {
            char buffer[65536];
            DWORD read = 0;
            while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) bytes.append(buffer, read);
            CloseHandle(file);
        }
        (*out)[path] = std::to_string(found.ftLastWriteTime.dwLowDateTime) + "/" +
                       std::to_string(found.ftLastWriteTime.dwHighDateTime) + ":" + bytes;
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Runs a command line with its standard output going to a file (as a shell's redirection hands it).
DWORD RunWithOutputTo(const std::string& commandLine, const std::string& outputFile) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return 0xFFFFFFFF;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    DWORD exitCode = 0xFFFFFFFF;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(output);
    return exitCode;
}

class UpdatePlan : public ::testing::Test {
protected:
    void SetUp() override {
        // NT 1100 and SQL 1000 inside 1000-1200, Exchange 1300 above it; an old agent below it.
        ASSERT_TRUE(SeedInstalledAgents());
        RegistryKey products;
        ASSERT_EQ(products.Open(HKEY_LOCAL_MACHINE, kProducts, KEY_ALL_ACCESS), ERROR_SUCCESS);
        ASSERT_EQ(products.SetBinary("OldAgent", ProductRecord(7, 900).data(), tagProductStruct::kSize), ERROR_SUCCESS);
        temp_ = sp_.Path() + "temp\\";
        CreateDirectoryA(temp_.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", temp_.c_str());
        ASSERT_TRUE(sp_.AddUpdateProgram());
        for (const char* setup : {"NT\\setup.exe", "SQL\\setup.exe", "EX\\setup.exe", "OLD\\setup.exe", "SRV\\setup.exe"})
            ASSERT_TRUE(sp_.AddSetup(setup));
        sp_.WriteIcf("[Install]\nNTagent=1\n");
        // Interactive and silent runs start different commands, so a plan shows which run it is of.
        sp_.WriteCatalogue("ProductTitle=Lumora SP2\nProductGroup=Lumora\n"
                           "Product=NTagent\nDisplayName=NT Agent\nProductDescriptor=" + kDescriptor + "ClientAgentNT\n"
                           "UpdateRange=1000,1200\nInstallPath=NT\\setup.exe -SMSInstall -i\n"
                           "InstallPathSilent=NT\\setup.exe -SMSInstall -s\n-EOF-\n"
                           "Product=DBASQL\nDisplayName=SQL Agent\nProductDescriptor=" + kDescriptor + "SQLAgent\n"
                           "UpdateRange=1000,1200\nInstallPath=SQL\\setup.exe -SMSInstall -i\n"
                           "InstallPathSilent=SQL\\setup.exe -SMSInstall -s\n-EOF-\n"
                           "Product=Exchange\nDisplayName=Exchange Agent\nProductDescriptor=" + kDescriptor + "Exchange\n"
                           "UpdateRange=1000,1200\nInstallPath=EX\\setup.exe -i\nInstallPathSilent=EX\\setup.exe -s\n-EOF-\n"
                           "Product=Old\nDisplayName=Old Agent\nProductDescriptor=" + kDescriptor + "OldAgent\n"
                           "UpdateRange=1000,1200\nInstallPath=OLD\\setup.exe -i\nInstallPathSilent=OLD\\setup.exe -s\n-EOF-\n"
                           "Product=Server\nDisplayName=Backup Server\nProductDescriptor=" + kDescriptor + "Server\n"
                           "UpdateRange=1000,1200\nInstallPath=SRV\\setup.exe -i\nInstallPathSilent=SRV\\setup.exe -s\n-EOF-\n");
        // The NT agent's setup is one of the patch engine: its plan is shown under the product.
        ASSERT_TRUE(CopyFileA((BinDir() + "planning_engine.dll").c_str(), (sp_.Path() + "NT\\mender.dll").c_str(), FALSE));
        sp_.Dir().Write("NT\\plan.txt",
                        "Setup kind: client agent; component: NT\r\nFile: replace C:\\x\\a.dll 7.0.0.1100 -> 7.0.0.1250\r\n");
        // What a run before left: the plan must keep it.
        sp_.Dir().Write("SpError.txt", "[ERROR]\r\nNUMBEROFERRORS=1\r\nERROR1=from the last run\r\n");
        sp_.Dir().Write("temp\\OVSPsetup.LOG", "Sun Dec 13 06:00:00 2026 --> *** END OF SETUP ***\n");
    }
    void TearDown() override { RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey); }

    std::string Machine() const {
        std::string state;
        DumpKey(HKEY_LOCAL_MACHINE, kSuiteKey, &state);
        std::map<std::string, std::string> files;
        DumpFolder(sp_.Path(), "", {"calls.txt", "temp", "plans"}, &files);
        for (const auto& file : files) state += file.first + "=" + file.second + "\n";
        return state;
    }
    ProgramResult Plan(const std::string& arguments) {
        return RunProgram("\"" + sp_.Path() + "update.exe\" " + arguments, 120000);
    }
    std::string PlanFile() const { return sp_.Path() + "plans\\plan.txt"; }
    std::vector<std::string> PlanLines() const { return TextLines(sp_.Dir().Read("plans\\plan.txt")); }

    ServicePackFolder sp_;
    std::string temp_;
};

// Every product of the catalogue in its order: the build against the range as the eligibility check
// decided it, and the command only for the product that would run; its engine's plan under it. Nothing
// else is started, and the registry, the error file and the pack's files stay as they were.
TEST_F(UpdatePlan, TellsEachProductsBuildEligibilityAndCommandAndChangesNothing) {
    CreateDirectoryA((sp_.Path() + "plans").c_str(), nullptr);
    // The ICF deselects the SQL agent: eligible, it would not run all the same.
    sp_.WriteIcf("[Install]\nNTagent=1\nDBASQL=0\n");
    const std::string before = Machine();
    ProgramResult result = Plan("/QC /plan:\"" + PlanFile() + "\"");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(Machine(), before);

    const std::string icf = sp_.Path() + "update.icf";
    const std::string sp = sp_.Path();
    const std::vector<std::string> expected = {
        "Plan of Lumora SP2 on this machine (" + sp + "catalog.ini)",
        "Nothing has been changed: this is what the run would do.",
        "Run: completely silent (/QC), wizard road; answer file " + icf,
        "",
        "Product: NT Agent (NTagent)",
        "  Installed build: 1100 (version 7); update range: 1000,1200",
        "  Eligible",
        "  Would run: \"" + sp + "NT\\setup.exe\" -SMSInstall:" + icf + " -s",
        "  What its engine would do:",
        "    Setup kind: client agent; component: NT",
        "    File: replace C:\\x\\a.dll 7.0.0.1100 -> 7.0.0.1250",
        "",
        "Product: SQL Agent (DBASQL)",
        "  Installed build: 1000 (version 7); update range: 1000,1200",
        "  Eligible",
        "  Unselected in the answer file",
        "  Not run: \"" + sp + "SQL\\setup.exe\" -SMSInstall:" + icf + " -s",
        "",
        "Product: Exchange Agent (Exchange)",
        "  Installed build: 1300 (version 7); update range: 1000,1200",
        "  Not eligible: build 1300 is above the range 1000-1200",
        "  Not run: \"" + sp + "EX\\setup.exe\" -s",
        "",
        "Product: Old Agent (Old)",
        "  Installed build: 900 (version 7); update range: 1000,1200",
        "  Not eligible: build 900 is below the range 1000-1200",
        "  Not run: \"" + sp + "OLD\\setup.exe\" -s",
        "",
        "Product: Backup Server (Server)",
        "  Installed build: none read; update range: 1000,1200",
        "  Not eligible: not installed: no product record Server under HKEY_LOCAL_MACHINE\\" + std::string(kProducts),
        "  Not run: \"" + sp + "SRV\\setup.exe\" -s",
    };
    EXPECT_EQ(PlanLines(), expected);

    // The only setup started is the engine's, to make its plan; and its plan file is gone again.
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("\"" + sp + "NT\\setup.exe\" -SMSInstall:" + icf + " -s -Plan:\"" + temp_, 0), 0u)
        << calls[0];
    WIN32_FIND_DATAA found;
    HANDLE leftover = FindFirstFileA((temp_ + "upl*").c_str(), &found);
    EXPECT_EQ(leftover, INVALID_HANDLE_VALUE) << found.cFileName;
    if (leftover != INVALID_HANDLE_VALUE) FindClose(leftover);

    // The trace log keeps what the last run wrote, and gets the plan's own lines.
    const std::vector<std::string> log = LogMessages(sp_.Dir().Read("temp\\OVSPsetup.LOG"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "*** END OF SETUP ***");
    EXPECT_EQ(log.back(), "CDiruzevaApp::InitInstance - End");
    EXPECT_EQ(CountOf(log, "CDiruzevaApp::InitInstance - Plan made"), 1u);
}

// The rest of the line tells which run is planned; the plan's own file never passes for a switch,
// whatever its name holds ("/quiet/u.txt" holds "/Q" and "/U" to a search of the upper-cased line).
TEST_F(UpdatePlan, TheSwitchAndItsFileDecideNothingElse) {
    std::string slashed = sp_.Path();
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    CreateDirectoryA((sp_.Path() + "quiet").c_str(), nullptr);
    CreateDirectoryA((sp_.Path() + "my qc plans").c_str(), nullptr);
    struct Case {
        std::string arguments;
        std::string file;      // where the plan goes
        std::string runLine;   // the plan's "Run:" line, after "Run: "
        std::string ntCommand; // how the NT agent's setup would be started
    } cases[] = {
        {"/plan:" + slashed + "quiet/u.txt", sp_.Path() + "quiet\\u.txt",
         "interactive, wizard road; answer file " + sp_.Path() + "update.icf",
         "  Would run: \"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall:" + sp_.Path() + "update.icf -i"},
        {"/Plan:\"" + sp_.Path() + "my qc plans\\u.txt\" /q", sp_.Path() + "my qc plans\\u.txt",
         "silent (/Q), wizard road; answer file " + sp_.Path() + "update.icf",
         "  Would run: \"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall:" + sp_.Path() + "update.icf -i"},
        {"/QC /PLAN\"" + slashed + "quiet/qc.txt\"", sp_.Path() + "quiet\\qc.txt",
         "completely silent (/QC), wizard road; answer file " + sp_.Path() + "update.icf",
         "  Would run: \"" + sp_.Path() + "NT\\setup.exe\" -SMSInstall:" + sp_.Path() + "update.icf -s"},
    };
    DeleteFileA((sp_.Path() + "NT\\mender.dll").c_str());   // the commands only
    const std::string before = Machine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramResult result = Plan(c.arguments);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0u);
        std::string text;
        {
            HANDLE file = CreateFileA(c.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.file;
            char buffer[65536];
            DWORD read = 0;
            while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) text.append(buffer, read);
            CloseHandle(file);
            DeleteFileA(c.file.c_str());
        }
        const std::vector<std::string> lines = TextLines(text);
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[2], "Run: " + c.runLine);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.ntCommand), lines.end());
    }
    EXPECT_TRUE(sp_.Calls().empty()) << sp_.Calls()[0];
    EXPECT_EQ(Machine(), before);   // no /u, /Q or /QC run took place

    // /plan alone: the same plan on standard output, as a shell's redirection receives it.
    const std::string output = sp_.Path() + "plans-out.txt";
    EXPECT_EQ(RunWithOutputTo("\"" + sp_.Path() + "update.exe\" /plan", output), 0u);
    const std::vector<std::string> lines = TextLines(sp_.Dir().Read("plans-out.txt"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Plan of Lumora SP2 on this machine (" + sp_.Path() + "catalog.ini)");
    EXPECT_EQ(lines[2], "Run: interactive, wizard road; answer file " + sp_.Path() + "update.icf");
}

// Without the browser the run takes the unattended road, which hands no ICF to the setups and runs
// the eligible products the ICF selects: the plan shows that road's commands.
TEST_F(UpdatePlan, OnTheUnattendedRoadThePlanShowsThatRoadsCommands) {
    CreateDirectoryA((sp_.Path() + "plans").c_str(), nullptr);
    sp_.WriteIcf("[Install]\nNTagent=1\nDBASQL=0\n");
    RegistryKey ie;
    ASSERT_EQ(ie.Open(HKEY_LOCAL_MACHINE, kIeKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    std::string version;
    ASSERT_TRUE(ie.QueryString("Version", &version));
    ie.SetString("Version", "4.72.3110.0");
    ProgramResult result = Plan("/plan:\"" + PlanFile() + "\"");
    ie.SetString("Version", version);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    const std::vector<std::string> lines = PlanLines();
    const std::string sp = sp_.Path();
    for (const std::string& line : std::vector<std::string>{
             "Run: interactive, unattended road (no Internet Explorer 5 or later); answer file " + sp + "update.icf",
          "  Would run: \"" + sp + "NT\\setup.exe\" -SMSInstall -i",
          "    File: replace C:\\x\\a.dll 7.0.0.1100 -> 7.0.0.1250",
          "  Not run: \"" + sp + "SQL\\setup.exe\" -SMSInstall -i"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    const std::vector<std::string> calls = sp_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("\"" + sp + "NT\\setup.exe\" -SMSInstall -i -Plan:\"", 0), 0u) << calls[0];
}

// A plan that cannot be made in whole says why in its last line and ends with 1603: the catalogue
// missing, an engine's plan failing, an engine that cannot plan (never started then, as it would
// take -Plan for an ordinary start), a setup program missing.
TEST_F(UpdatePlan, APlanThatCannotBeMadeEndsWith1603AndSaysWhy) {
    CreateDirectoryA((sp_.Path() + "plans").c_str(), nullptr);
    const std::string arguments = "/QC /plan:\"" + PlanFile() + "\"";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> expectedLines;   // each among the plan's lines
        size_t calls;                             // setups started
    } cases[] = {
        {"engine plan fails", [&] { DeleteFileA((sp_.Path() + "NT\\plan.txt").c_str()); },
         {"    ERROR: no plan.txt", "  The engine's plan could not be made (the setup ended with 1603)."}, 1},
        {"engine cannot plan",
         [&] { CopyFileA((BinDir() + "tackle.dll").c_str(), (sp_.Path() + "NT\\mender.dll").c_str(), FALSE); },
         {"  No engine plan: " + sp_.Path() + "NT\\mender.dll is an engine that cannot make a plan; its setup is "
          "not started."}, 0},
        {"setup missing", [&] { DeleteFileA((sp_.Path() + "NT\\setup.exe").c_str()); },
         {"  Would stop: Cannot find file " + sp_.Path() + "NT\\setup.exe. Setup cannot continue."}, 0},
        {"catalogue missing", [&] { DeleteFileA((sp_.Path() + "catalog.ini").c_str()); },
         {"No plan could be made: the run would stop before its products.",
          "ERROR: Setup can not find file \"" + sp_.Path() + "catalog.ini\"."}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        DeleteFileA((sp_.Path() + "calls.txt").c_str());
        const std::string before = Machine();
        ProgramResult result = Plan(arguments);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1603u);
        EXPECT_EQ(Machine(), before);
        EXPECT_EQ(sp_.Calls().size(), c.calls);
        const std::vector<std::string> lines = PlanLines();
        for (const std::string& line : c.expectedLines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

}  // namespace
