// The component installation (the wizard's install page and the unattended road), the browser test
// and the start of a product setup.
#include <memory>

#include "common/registry_key.h"
#include "common/sp_log.h"
#include "update/dialogs.h"
#include "update/diruzeva_app.h"
#include "update/eligibility.h"
#include "update/resource.h"
#include "update/update_text.h"

namespace {

// True only for an existing path that is not a directory. RunComponents also rejects a program
// part that ends in a backslash.
bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// How one road runs the chosen products: its log texts, whether the ICF is handed to the setups,
// which runs hide the missing-program box, and whether the wait window is shown.
struct CDiruzevaApp::InstallStyle {
    const char* name;       // prefix of the log lines
    bool unattended;        // wait window, "i = %d, Product = %s" for every record, no ICF for the setups
};

// The wizard's install page: no wait window, progress shown in the install-status control, and the
// ICF path inserted into each setup's arguments.
BOOL CDiruzevaApp::DoInstall() { return RunComponents({"InstallComponentStep - DoInstall", false}); }

BOOL CDiruzevaApp::RunSetupForLowerThanIE5_DoInstall() {
    return RunComponents({"CDiruzevaApp::RunSetupForLowerThanIE5_DoInstall", true});
}

// Walks records_ in order. For each required record it runs the main install command and then each
// non-empty sub-install, waiting for each to end. A missing program ends the whole call at once
// with FALSE. A setup that fails only marks its product, and the loop goes on through every
// remaining record before one error box reports the failure.
BOOL CDiruzevaApp::RunComponents(const InstallStyle& style) {
    const std::string name = style.name;
    WriteToOVSpLog(name + " - Start");
    WriteToOVSpLog(modulePath_);
    std::string errorText;

    // The wait window lives only as long as this call; unique_ptr destroys it on every return, the
    // early one included.
    std::unique_ptr<CWaitCreateDlg> wait;
    if (style.unattended) {
        wait.reset(new CWaitCreateDlg(resources_));
        wait->Create();
    }

    for (size_t i = 0; i < records_.size(); ++i) {
        _UpdateStruct& record = records_[i];
        // On this road, every record is logged with its index, including those that are not
        // required.
        if (style.unattended) WriteToOVSpLog(Format("i = %d, Product = %s", static_cast<int>(i), record.product));
        // Only records marked required run. RunSetupForLowerThanIE5_GetNeedUpdate sets that mark
        // for the unattended road.
        if (!record.required) continue;
        const std::string nowUpdating = InsertText(LoadText(IDS_NOW_UPDATING), record.displayName);
        if (style.unattended) {
            wait->SetText(FormatInserts(LoadText(IDS_PLEASE_WAIT), record.displayName));
            WriteToOVSpLog(nowUpdating);
        } else {
            WriteToOVSpLog(Format("i = %d", static_cast<int>(i)));
            // Skipped when installStatus_ is null; the text still goes to the log.
            if (installStatus_) SetWindowTextA(installStatus_, nowUpdating.c_str());
            WriteToOVSpLog(nowUpdating);
            WriteToOVSpLog("After SetWindowText");
        }

        bool productFailed = false;
        // Slot 0 holds the main install command and slots 1 to kSubCount the sub-installs. An
        // empty string in any slot is skipped.
        const char* commands[1 + _UpdateStruct::kSubCount] = {record.installPath};
        for (int s = 0; s < _UpdateStruct::kSubCount; ++s) commands[s + 1] = record.subInstall[s];
        for (const char* text : commands) {
            if (!*text) continue;
            // Catalogue commands are relative to programFolder_. CommandProgramFile splits off the
            // part naming the program and is given FileExists as its test.
            std::string command = programFolder_ + text;
            const std::string program = CommandProgramFile(command, FileExists);
            if (!FileExists(program) || program.back() == '\\') {
                std::string message = InsertText(LoadText(IDS_PROGRAM_MISSING), program);
                // The message is cut to 256 characters before it is logged and shown.
                if (message.size() > 256) message.resize(256);
                WriteErrors(message);
                // The wizard hides this box in every silent run, the unattended road only when
                // completely silent.
                ShowBox(message, MB_ICONERROR, !style.unattended && silent_);
                WriteToOVSpLog(name + " - End");
                return FALSE;
            }
            // The program part always goes in quotes: unquoted, the system would try every prefix
            // ending at a blank ("C:\Service.exe" for "C:\Service Pack 2\...") before the setup.
            std::string arguments = command.substr(program.size());
            // Only the wizard road puts icfPath_ into the arguments; the unattended road passes
            // them on as written.
            if (!style.unattended) arguments = InsertIcfPath(arguments, icfPath_);
            command = "\"" + program + "\"" + arguments;
            WriteToOVSpLog(name + " - " + command);
            // Launched with wait TRUE, so the next command starts only after this setup has ended.
            if (!LaunchProcess(command, TRUE)) {
                // errorText is overwritten, not appended. If product A fails and then product B,
                // the final box names only B.
                errorText = InsertText(LoadText(IDS_UPDATE_ERROR), record.displayName);
                productFailed = true;
            }
        }
        // The restart belongs to the product whose setups all succeeded, whatever an earlier product
        // did: its files may wait for that restart.
        if (!productFailed && record.reboot) SetRebootFlag(1);
    }

    BOOL result = TRUE;
    // errorText is set only by a failed launch, so when it is empty, every launched setup returned
    // exit code 0.
    if (!errorText.empty()) {
        WriteErrors(errorText);
        ShowBox(errorText, MB_ICONERROR);
        result = FALSE;
    }
    WriteToOVSpLog(name + " - End");
    return result;
}

// Sets icfSelected on every record, and required on each record that is selected in the ICF and
// passes CheckRegistry. It never clears a required mark set earlier, so a record already marked
// still runs without being counted.
int CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate() {
    WriteToOVSpLog("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - Start");
    CEligibility checks;
    int count = 0;
    for (_UpdateStruct& record : records_) {
        const BOOL selected = IsSelectedInIcf(record.product);
        if (!selected) WriteToOVSpLog(Format("INFO: %s is unselected in ICF file", record.product));
        record.icfSelected = selected ? 1 : 0;
        bool eligible = checks.CheckRegistry(record) != 0;
        // An NTagent record is never marked when IsXPagent reports an XP agent, whatever
        // CheckRegistry said.
        if (EqualsIgnoreCase(record.product, "NTagent") && checks.IsXPagent()) {
            WriteToOVSpLog("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - XP agent. Don't update XP agent "
                           "with SP2");
            eligible = false;
        }
        if (selected && eligible) {
            WriteToOVSpLog(Format("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - We need to update %s. "
                                  "Increasing Upgrade count to %d.",
                                  record.product, count + 1));
            record.required = 1;
            ++count;
        }
    }
    if (count)
        WriteToOVSpLog(Format("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - UpgCount = %d - End", count));
    else
        WriteToOVSpLog("CDiruzevaApp::RunSetupForLowerThanIE5_GetNeedUpdate - Product Need to update = 0. End");
    return count;
}

BOOL CDiruzevaApp::RunSetupForLowerThanIE5() {
    WriteToOVSpLog("CDiruzevaApp::RunSetupForLowerThanIE5 - Start");
    // With zero products, the nothing-to-update box is shown (hidden in a silent run) and FALSE is
    // returned without starting any setup.
    if (RunSetupForLowerThanIE5_GetNeedUpdate() == 0) {
        ShowBox(LoadText(IDS_NOTHING_TO_UPDATE), MB_OK, silent_ != FALSE);
        WriteToOVSpLog("CDiruzevaApp::RunSetupForLowerThanIE5 - No product to update - End");
        return FALSE;
    }
    if (RunSetupForLowerThanIE5_DoInstall()) {
        WriteToOVSpLog("CDiruzevaApp::RunSetupForLowerThanIE5 - Setup Successfull - End");
        return TRUE;
    }
    WriteToOVSpLog("CDiruzevaApp::RunSetupForLowerThanIE5 - Setup Failed - End");
    return FALSE;
}

// Runs commandLine with no console and with this process's inheritable handles. The copy into a
// vector gives CreateProcessA the writable buffer it requires.
BOOL CDiruzevaApp::LaunchProcess(const std::string& commandLine, BOOL wait) {
    TraceScope trace("CDiruzevaApp::LaunchProcess");
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process)) {
        WriteErrorToOVSpLog("Failed to start " + commandLine + " REASON: " + GetLastErrorText(GetLastError()));
        return FALSE;
    }
    if (wait) {
        // Windows of this thread (the wait window) keep repainting while the setup runs.
        for (;;) {
            // WAIT_OBJECT_0 means the setup has ended. WAIT_OBJECT_0 + 1 means messages arrived,
            // and they are dispatched before waiting again. Any other result, a failure included,
            // also ends the wait.
            DWORD woken = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
            if (woken != WAIT_OBJECT_0 + 1) break;
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
    }
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    // Only exit code 0 counts as success. Code 1603 also shows the system's text for that code,
    // with the trailing line breaks FormatMessageA adds removed; any other nonzero code fails
    // without a box.
    if (exitCode == 0) return TRUE;
    if (exitCode == 1603) {
        char text[256] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 1603, LANG_NEUTRAL, text,
                       sizeof text, nullptr);
        std::string message = text;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        WriteToOVSpLog(message);
        ShowBox(message, MB_OK);
    }
    return FALSE;
}

BOOL CDiruzevaApp::GetCurrentIEVersion(unsigned short* major, unsigned short* minor) {
    RegistryKey key;
    // Failing to open the key or read Version gives FALSE, which IsIEversionOK treats as too old.
    if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", 0xF003F) != ERROR_SUCCESS) return FALSE;
    std::string version;
    if (!key.QueryString("Version", &version)) return FALSE;
    // At most 259 characters of the value reach ParseBrowserVersion.
    ParseBrowserVersion(version.substr(0, 259), major, minor);
    return TRUE;
}

BOOL CDiruzevaApp::IsIEversionOK() {
    unsigned short major = 0, minor = 0;
    // Both tests must pass: the registry's major version and the file version of Shdocvw.dll in
    // the system folder must each be at least 5.
    if (!GetCurrentIEVersion(&major, &minor) || major < 5) return FALSE;
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    const std::string file = Format("%s\\Shdocvw.dll", system);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (size == 0) return FALSE;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(file.c_str(), 0, size, data.data())) return FALSE;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block "\\" yields the fixed file information. The major version is the high word of
    // dwFileVersionMS, so 0x00060000 gives 6.
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info) return FALSE;
    return HIWORD(info->dwFileVersionMS) >= 5;
}
