/*
 * Carries out what a run does with the catalogue's records: the string table and message boxes,
 * the error file beside the module, the products' setups, the restart requests and the remote
 * host's status. Boxes and the error file both depend on the run's mode: a plan or a silent run
 * suppresses boxes, and a plan keeps its errors in planErrors_ instead of the error file.
 * RunComponents walks records_ in catalogue order, builds each command of a required product with
 * SetupCommand and starts it with LaunchProcess, setting the reboot flag that AskForReboot reads
 * later, so the install step must come before the restart question. Restart requests are registry
 * values that are deleted as they are read.
 */
#include "update/update_run.h"

#include <memory>

#include "common/files.h"
#include "common/message_box.h"
#include "common/pause.h"
#include "common/registry_key.h"
#include "common/resource_text.h"
#include "common/sp_log.h"
#include "tackle/platform.h"
#include "tackle/remote_mailslot.h"
#include "update/dialogs.h"
#include "update/resource.h"
#include "update/update_text.h"

// ---- texts, boxes, error file and trace log ----

std::string CUpdateRun::LoadText(UINT id) const { return LoadResourceText(ResourceModule(), id); }

// The last argument suppresses the box in a completely silent run, in a plan, or when the caller
// asks for it.
int CUpdateRun::ShowBox(const std::string& text, UINT type, bool suppressedToo) {
    return ShowMessageBox(nullptr, text, LoadText(IDS_APP_TITLE), type | MB_SETFOREGROUND,
                          completelySilent_ || suppressedToo || plan_);
}

std::string CUpdateRun::GetSpErrortxt() const {
    size_t slash = modulePath_.rfind('\\');
    std::string folder = slash == std::string::npos ? std::string() : modulePath_.substr(0, slash + 1);
    return folder + "SpError.txt";
}

void CUpdateRun::WriteErrors(const std::string& text) {
    // A plan leaves the error file untouched: the error is kept for the plan's own lines and
    // marked as an error in the trace log.
    if (plan_) {
        planErrors_.push_back(text);
        ::WriteErrorToOVSpLog(text);
        return;
    }
    ::WriteErrors(GetSpErrortxt(), text);
}
void CUpdateRun::WriteToOVSpLog(const std::string& text) { ::WriteToOVSpLog(text); }
void CUpdateRun::WriteErrorToOVSpLog(const std::string& text) { ::WriteErrorToOVSpLog(text); }
void CUpdateRun::WriteWarningToOVSpLog(const std::string& text) { ::WriteWarningToOVSpLog(text); }

BOOL CUpdateRun::IsSelectedInIcf(const std::string& product) {
    // A missing key or a missing ICF yields the default 1, so a product counts as selected unless
    // the ICF's Install section sets it to 0.
    return GetPrivateProfileIntA("Install", product.c_str(), 1, icfPath_.c_str()) != 0;
}

// ---- the chosen products' setups ----

// How one road runs the chosen products: its log texts, whether the ICF is handed to the setups,
// which runs hide the missing-program box, and whether the wait window is shown.
struct CUpdateRun::InstallStyle {
    const char* name;       // prefix of the log lines
    bool unattended;        // wait window, "i = %d, Product = %s" for every record, no ICF for the setups
};

// The wizard road: the ICF is handed to the setups, and the status window named by the page shows
// each product.
BOOL CUpdateRun::DoInstall(HWND status) { return RunComponents({"InstallComponentStep - DoInstall", false}, status); }

BOOL CUpdateRun::RunSetupForLowerThanIE5_DoInstall() {
    // The unattended road has no status window; it shows the wait window instead.
    return RunComponents({"CDiruzevaApp::RunSetupForLowerThanIE5_DoInstall", true}, nullptr);
}

BOOL CUpdateRun::RunComponents(const InstallStyle& style, HWND status) {
    const std::string name = style.name;
    TraceScope trace(name);
    WriteToOVSpLog(modulePath_);
    std::string errorText;

    // The wait window belongs to the unique_ptr and goes away on every return, including the early
    // one for a missing program.
    std::unique_ptr<CWaitCreateDlg> wait;
    if (style.unattended) {
        wait.reset(new CWaitCreateDlg(resources_));
        wait->Create();
    }

    for (size_t i = 0; i < records_.size(); ++i) {
        _UpdateStruct& record = records_[i];
        // The unattended road logs every record, including those that will be skipped below.
        if (style.unattended) WriteToOVSpLog(Format("i = %d, Product = %s", static_cast<int>(i), record.product));
        if (!record.required) continue;
        const std::string nowUpdating = InsertText(LoadText(IDS_NOW_UPDATING), record.displayName);
        if (style.unattended) {
            wait->SetText(FormatInserts(LoadText(IDS_PLEASE_WAIT), record.displayName));
            WriteToOVSpLog(nowUpdating);
        } else {
            WriteToOVSpLog(Format("i = %d", static_cast<int>(i)));
            if (status) SetWindowTextA(status, nowUpdating.c_str());
            WriteToOVSpLog(nowUpdating);
            WriteToOVSpLog("After SetWindowText");
        }

        bool productFailed = false;
        // The main install command comes first, then the five sub-commands; empty ones are skipped
        // below.
        const char* commands[1 + _UpdateStruct::kSubCount] = {record.installPath};
        for (int s = 0; s < _UpdateStruct::kSubCount; ++s) commands[s + 1] = record.subInstall[s];
        for (const char* text : commands) {
            if (!*text) continue;
            std::string command, program;
            if (!SetupCommand(text, !style.unattended, &program, &command)) {
                std::string message = InsertText(LoadText(IDS_PROGRAM_MISSING), program);
                if (message.size() > 256) message.resize(256);
                WriteErrors(message);
                // The wizard hides this box in every silent run, the unattended road only when
                // completely silent.
                ShowBox(message, MB_ICONERROR, !style.unattended && silent_);
                // A missing program ends the run at once with FALSE, and no later command or
                // product is started.
                return FALSE;
            }
            WriteToOVSpLog(name + " - " + command);
            // A failing setup does not stop the product's other setups or the later products;
            // errorText keeps only the most recent failing product's text, so with two failing
            // products only the second one is reported after the loop.
            if (!LaunchProcess(command, TRUE)) {
                errorText = InsertText(LoadText(IDS_UPDATE_ERROR), record.displayName);
                productFailed = true;
            }
        }
        // The restart belongs to the product whose setups all succeeded, whatever an earlier product
        // did: its files may wait for that restart.
        if (!productFailed && record.reboot) SetRebootFlag(1);
    }

    BOOL result = TRUE;
    // A single error entry and box for the whole run, however many setups failed.
    if (!errorText.empty()) {
        WriteErrors(errorText);
        ShowBox(errorText, MB_ICONERROR);
        result = FALSE;
    }
    return result;
}

bool CUpdateRun::SetupCommand(const std::string& catalogueCommand, bool handIcf, std::string* program,
                              std::string* command) const {
    const std::string line = programFolder_ + catalogueCommand;
    *program = CommandProgramFile(line, FileExists);
    command->clear();
    // A match ending in a backslash is a folder, not a program.
    if (!FileExists(*program) || program->back() == '\\') return false;
    // The program part always goes in quotes: unquoted, the system would try every prefix ending at a
    // blank ("C:\Service.exe" for "C:\Service Pack 2\...") before the setup.
    std::string arguments = line.substr(program->size());
    // The program is always a prefix of the line, so the arguments start at the blank after it:
    // "C:\SP\" plus "setup.exe SMSInstall" gives program "C:\SP\setup.exe", arguments "
    // SMSInstall", and with the ICF handed over the command "\"C:\SP\setup.exe\"
    // SMSInstall:C:\run.icf".
    if (handIcf) arguments = InsertIcfPath(arguments, icfPath_);
    *command = "\"" + *program + "\"" + arguments;
    return true;
}

BOOL CUpdateRun::LaunchProcess(const std::string& commandLine, BOOL wait) {
    TraceScope trace("CDiruzevaApp::LaunchProcess");
    // CreateProcessA may write into its command line, so it gets a writable NUL-terminated copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Handles are inherited; DETACHED_PROCESS gives the setup no console.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process)) {
        WriteErrorToOVSpLog("Failed to start " + commandLine + " REASON: " + GetLastErrorText(GetLastError()));
        return FALSE;
    }
    if (wait) {
        // Windows of this thread (the wait window) keep repainting while the setup runs.
        for (;;) {
            // WAIT_OBJECT_0 + 1 means messages arrived; the end of the process, or a failed wait,
            // leaves the loop.
            DWORD woken = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
            if (woken != WAIT_OBJECT_0 + 1) break;
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
    }
    // If GetExitCodeProcess fails, the code stays STILL_ACTIVE, which counts as a failure below.
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    if (exitCode == 0) return TRUE;
    // 1603 is the Windows Installer failure code (kExitFailure); only this code gets the system's
    // text, logged and shown, and every other nonzero code fails without a message.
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

// ---- restart and the remote host ----

namespace {

const char kRebootKey[] = "SOFTWARE\\Orvindel\\NorvaleIT";
// The engine records its requests here: "MustReboot" after the registry step, "Reboot" when a file in
// use is replaced at the next restart.
const char kEngineMustRebootKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
const char kEngineRebootKey[] = "SOFTWARE\\Orvindel\\Quillon";

// Reads and deletes a restart request; true when it was there with the value 1.
bool ConsumeRequest(const char* keyPath, const char* value) {
    RegistryKey key;
    // Full access is needed because the value is deleted once read; a key that is missing or
    // cannot be opened means no request.
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_ALL_ACCESS) != ERROR_SUCCESS) return false;
    DWORD data = 0, type = 0, size = sizeof data;
    if (RegQueryValueExA(key.Handle(), value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
        return false;
    // Deleting the value consumes the request, so a second call returns false.
    key.DeleteValue(value);
    return size == sizeof data && data == 1;
}

}  // namespace

BOOL CUpdateRun::MustReboot() {
    // Both requests are read before they are combined, so both values are deleted even when the
    // first is set; `||` on the calls would leave the second one in place.
    bool own = ConsumeRequest(kRebootKey, "MustReboot");
    bool engine = ConsumeRequest(kEngineMustRebootKey, "MustReboot");
    return own || engine;
}

BOOL CUpdateRun::NeedReboot() {
    bool own = ConsumeRequest(kRebootKey, "Reboot");
    bool engine = ConsumeRequest(kEngineRebootKey, "Reboot");
    return own || engine;
}

BOOL CUpdateRun::RebootNT() {
    TraceScope trace("CDiruzevaApp::RebootNT");
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return FALSE;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    // The shutdown privilege is enabled only around the shutdown call and disabled again
    // afterwards.
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // Through the platform table, so a test can answer: no message, no timeout, applications not
    // forced closed, and a restart after the shutdown.
    BOOL started = Platform().InitiateSystemShutdownA(nullptr, nullptr, 0, FALSE, TRUE);
    privileges.Privileges[0].Attributes = 0;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
    return started;
}

void CUpdateRun::AskForReboot(bool* restartStillNeeded) {
    *restartStillNeeded = false;
    // The flag set by the setups is checked first; while it is set, `||` skips MustReboot, so
    // those registry requests are not consumed, and NeedReboot is read only when neither asks for
    // a restart.
    if (IsNeedReboot() || MustReboot()) {
        const std::string question = LoadText(IDS_REBOOT_QUESTION);
        WriteToOVSpLog(question);
        // A completely silent run never asks; an answer of no, or a restart that could not be
        // started, leaves the restart still needed.
        if (!completelySilent_ && ShowBox(question, MB_YESNO | MB_ICONWARNING) == IDYES && RebootNT()) return;
        *restartStillNeeded = true;
    } else if (NeedReboot()) {
        const std::string notice = LoadText(IDS_CLEANUP_AT_REBOOT);
        WriteToOVSpLog(notice);
        // The cleanup notice only informs; no restart is counted as still needed.
        ShowBox(notice, MB_ICONWARNING);
    }
}

void CUpdateRun::ReportToRemoteHost(bool success) {
    // A local installation sends nothing.
    if (!remoteSetup_) return;
    if (success) {
        CRemoteMailslot::SendStatus(remoteHostServer_.c_str(), 4, 2);
    } else {
        // Success is reported at once; a failure is reported only after the pause.
        Pause(10000);
        CRemoteMailslot::SendStatus(remoteHostServer_.c_str(), 26, 3);
    }
}
