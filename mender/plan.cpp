/*
 * Produces a dry-run plan of an install. EnginePlanInstall puts CPlanPlatform in force as the
 * platform table. It then runs the checks, the environment step, the update step, the service
 * restarts and the copy planning, and writes one line per finding to the plan file. CPlanPlatform
 * records services stopped and started, windows closed and processes ended, and answers them as
 * done. Reads pass through, and other changes are refused with ERROR_ACCESS_DENIED, so the steps'
 * own code runs unchanged. Component and service run state are cleared before and after, and the
 * setup log is silenced while the plan is made.
 */
#include "mender/plan.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "common/sp_log.h"
#include "mender/archive/exceptions.h"
#include "mender/host.h"
#include "mender/install/install_multi_file.h"
#include "mender/patch_entry.h"
#include "mender/process_list.h"
#include "mender/profile/install_profile.h"
#include "mender/profile/profile_exception.h"
#include "mender/run_state.h"
#include "mender/run_switches.h"
#include "mender/service_restart.h"
#include "mender/step_runner.h"
#include "mender/steps/check_environment_step.h"
#include "mender/steps/copy_files_step.h"
#include "mender/steps/update_step.h"
#include "mender/update_component.h"
#include "tackle/application.h"
#include "tackle/pell_registry.h"
#include "tackle/platform.h"
#include "tackle/settings.h"
#include "tackle/setup_info.h"

namespace {

// Service names are kept lower-cased in m_states, so later calls match a name whatever its case.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// A null status is ignored; only a running state reports that it accepts a stop.
void FillStatus(LPSERVICE_STATUS status, DWORD state) {
    if (!status) return;
    std::memset(status, 0, sizeof *status);
    status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status->dwCurrentState = state;
    status->dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
}

// The table in force while the plan is made. What the run would change is recorded and answered as
// done; what only reads passes through; everything else that would change the machine is refused.
class CPlanPlatform : public PlatformApi {
public:
    std::vector<std::string> m_stopped;    // service names, in the order the run stops them
    std::vector<std::string> m_started;    // in the order the run starts them
    std::vector<std::string> m_programs;   // windows the run would close
    std::vector<DWORD> m_ended;            // processes the run would end

    void Sleep(DWORD) override {}
    // Every question gets the declining answer: No for yes/no questions, Cancel for OK/Cancel and
    // Retry/Cancel, and OK for all others.
    int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT type) override {
        switch (type & MB_TYPEMASK) {
            case MB_YESNO: case MB_YESNOCANCEL: return IDNO;
            case MB_OKCANCEL: case MB_RETRYCANCEL: return IDCANCEL;
            default: return IDOK;
        }
    }
    // -1 is the failure value of these calls, so no modal dialog opens while the plan is made.
    INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) override { return -1; }
    INT_PTR DialogBoxIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA, HWND, DLGPROC, LPARAM) override { return -1; }
    INT_PTR PropertySheetA(LPCPROPSHEETHEADERA) override { return -1; }
    BOOL InitiateSystemShutdownA(LPSTR, LPSTR, DWORD, BOOL, BOOL) override { return Refuse(); }
    BOOL ExitWindowsEx(UINT, DWORD) override { return Refuse(); }
    BOOL CreateProcessA(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCSTR,
                        LPSTARTUPINFOA, LPPROCESS_INFORMATION) override {
        return Refuse();
    }
    // 0 is a failure result for WinExec, so nothing is launched.
    UINT WinExec(LPCSTR, UINT) override { return 0; }
    BOOL MoveFileExA(LPCSTR, LPCSTR, DWORD) override { return Refuse(); }

    // Keeps each handle's service name, so later starts and stops can be recorded by name.
    SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) override {
        SC_HANDLE service = PlatformApi::OpenServiceA(manager, name, access);
        if (service && name) m_names[service] = name;
        return service;
    }
    SC_HANDLE CreateServiceA(SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD, DWORD, LPCSTR, LPCSTR, LPDWORD, LPCSTR,
                             LPCSTR, LPCSTR) override {
        Refuse();
        return nullptr;
    }
    // The update step's removal of the tape engine's dependencies: the run would make it.
    BOOL ChangeServiceConfigA(SC_HANDLE, DWORD, DWORD, DWORD, LPCSTR, LPCSTR, LPDWORD, LPCSTR, LPCSTR, LPCSTR,
                              LPCSTR) override {
        // Answers success without changing the configuration.
        return TRUE;
    }
    // Uses the planned state first. A service stopped earlier by ControlService reads as stopped,
    // so its restart is recorded; one the plan never touched is checked against the machine.
    BOOL StartServiceA(SC_HANDLE service, DWORD, LPCSTR*) override {
        const std::string name = NameOf(service);
        if (State(service) != SERVICE_STOPPED) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
        m_started.push_back(name);
        m_states[Lower(name)] = SERVICE_RUNNING;
        return TRUE;
    }
    // Interrogate reports the planned state. Stopping a running service records its name and marks
    // it stopped, so later queries and starts see it stopped. A second stop fails with
    // ERROR_SERVICE_NOT_ACTIVE, and every other control is refused.
    BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) override {
        if (control == SERVICE_CONTROL_INTERROGATE || control == SERVICE_CONTROL_STOP) {
            DWORD state = State(service);
            if (control == SERVICE_CONTROL_STOP) {
                if (state == SERVICE_STOPPED) {
                    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
                    return FALSE;
                }
                m_stopped.push_back(NameOf(service));
                state = m_states[Lower(NameOf(service))] = SERVICE_STOPPED;
            }
            FillStatus(status, state);
            return TRUE;
        }
        return Refuse();
    }
    BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) override {
        auto known = m_states.find(Lower(NameOf(service)));
        // A service the plan has not changed reports its status from the machine.
        if (known == m_states.end()) return PlatformApi::QueryServiceStatus(service, status);
        FillStatus(status, known->second);
        return TRUE;
    }
    BOOL DeleteService(SC_HANDLE) override { return Refuse(); }
    BOOL CloseServiceHandle(SC_HANDLE handle) override {
        // The name is forgotten on close, so a handle value that is reused never carries an old
        // name.
        m_names.erase(handle);
        return PlatformApi::CloseServiceHandle(handle);
    }

    NET_API_STATUS NetUserAdd(LPCWSTR, DWORD, LPBYTE, LPDWORD) override { return ERROR_ACCESS_DENIED; }
    NET_API_STATUS NetUserDel(LPCWSTR, LPCWSTR) override { return ERROR_ACCESS_DENIED; }
    NET_API_STATUS NetUserChangePassword(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR) override { return ERROR_ACCESS_DENIED; }
    NET_API_STATUS NetLocalGroupAddMembers(LPCWSTR, LPCWSTR, DWORD, LPBYTE, DWORD) override {
        return ERROR_ACCESS_DENIED;
    }
    NET_API_STATUS NetShareAdd(LPWSTR, DWORD, LPBYTE, LPDWORD) override { return ERROR_ACCESS_DENIED; }
    NET_API_STATUS NetShareDel(LPWSTR, LPWSTR, DWORD) override { return ERROR_ACCESS_DENIED; }
    NTSTATUS LsaCreateAccount(LSA_HANDLE, PSID, ACCESS_MASK, PLSA_HANDLE) override { return 0xC0000022L; }
    NTSTATUS LsaSetSystemAccessAccount(LSA_HANDLE, ULONG) override { return 0xC0000022L; }
    NTSTATUS LsaAddPrivilegesToAccount(LSA_HANDLE, PPRIVILEGE_SET) override { return 0xC0000022L; }
    DWORD WNetAddConnection2A(LPNETRESOURCEA, LPCSTR, LPCSTR, DWORD) override { return ERROR_ACCESS_DENIED; }
    DWORD WNetCancelConnection2A(LPCSTR, DWORD, BOOL) override { return ERROR_ACCESS_DENIED; }

    // A process is opened as the run opens it (a process the run could not open, it could not end).
    HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId) override {
        // Records the id of each process opened.
        HANDLE process = PlatformApi::OpenProcess(access, inheritHandle, processId);
        if (process) m_processes[process] = processId;
        return process;
    }
    // Records only processes opened through this table, and never ends them.
    BOOL TerminateProcess(HANDLE process, UINT) override {
        auto known = m_processes.find(process);
        if (known == m_processes.end()) return Refuse();
        m_ended.push_back(known->second);
        return TRUE;
    }

    // A window the run would have closed counts as closed, so the run's wait for it ends at once.
    BOOL IsWindow(HWND window) override { return m_closed.count(window) ? FALSE : PlatformApi::IsWindow(window); }
    // Answers success without changing the window.
    BOOL ShowWindowAsync(HWND, int) override { return TRUE; }
    BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        // Only WM_CLOSE and the manager close message are held back; other posts go through.
        if (message != WM_CLOSE && message != CApplication::kManagerCloseMessage)
            return PlatformApi::PostMessageA(window, message, wParam, lParam);
        m_closed.insert(window);
        char title[256] = {}, windowClass[256] = {};
        GetWindowTextA(window, title, sizeof title);
        GetClassNameA(window, windowClass, sizeof windowClass);
        // A window is described by title and class, for example "Main (window class Foo)", or
        // "(window class Foo)" when the title is empty; the same text is listed only once.
        std::string what = std::string(title) + (title[0] ? " " : "") + "(window class " + windowClass + ")";
        for (const std::string& known : m_programs)
            if (known == what) return TRUE;
        m_programs.push_back(what);
        return TRUE;
    }
    // The update step clears the read-only attribute of files the copy replaces: the run would.
    BOOL SetFileAttributesA(LPCSTR, DWORD) override { return TRUE; }

private:
    // Sets ERROR_ACCESS_DENIED as the last error and returns FALSE, the refusal used for calls
    // that would change the machine.
    static BOOL Refuse() {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string NameOf(SC_HANDLE service) const {
        auto known = m_names.find(service);
        return known == m_names.end() ? std::string() : known->second;
    }
    // Returns the planned state if there is one, else the real state; a failed query counts as
    // stopped.
    DWORD State(SC_HANDLE service) {
        auto known = m_states.find(Lower(NameOf(service)));
        if (known != m_states.end()) return known->second;
        SERVICE_STATUS status = {};
        if (!PlatformApi::QueryServiceStatus(service, &status)) return SERVICE_STOPPED;
        return status.dwCurrentState;
    }

    std::map<SC_HANDLE, std::string> m_names;
    std::map<std::string, DWORD> m_states;   // by lower-cased name, once the run has changed it
    std::map<HANDLE, DWORD> m_processes;
    std::set<HWND> m_closed;
};

std::string ServiceDisplayName(const std::string& name) {
    // Goes to the service manager directly, not through the table, and falls back to the plain
    // name when the manager or the display name is unavailable.
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return name;
    char display[512] = {};
    DWORD size = sizeof display;
    const bool found = ::GetServiceDisplayNameA(manager, name.c_str(), display, &size) != FALSE;
    ::CloseServiceHandle(manager);
    return found && display[0] ? display : name;
}

std::string Describe(const std::exception& error) {
    // Profile errors show their title and, when present, the detail in brackets; everything else
    // goes to MfDescribe.
    if (auto* profile = dynamic_cast<const CInstallProfileException*>(&error))
        return std::string(CInstallProfileException::Title()) +
               (profile->m_strDetail.empty() ? std::string() : " (" + profile->m_strDetail + ")");
    return MfDescribe(error);
}

std::string VersionOfWord(unsigned long word) {
    // Gives bits 8-15 and 0-7 of a version-build word, so 0x04D20105 gives "1.5".
    return std::to_string((word >> 8) & 0xFF) + "." + std::to_string(word & 0xFF);
}

bool SetupFlagIsOne(const char* key) {
    char value[16] = {};
    GetPrivateProfileStringA("Setup", key, "", value, sizeof value, host::FilePath("SETUP.INF").c_str());
    // True only for exactly "1"; " 1", "01" and a missing key are all false.
    return std::strcmp(value, "1") == 0;
}

// The plan's lines; false when the plan cannot be made (the last line says why).
bool ComputePlan(tagSETUP_INFO* info, void* record, CPlanPlatform& table, std::vector<std::string>* lines) {
    // State shared with the run's steps is cleared first, so nothing from an earlier plan or run
    // leaks in.
    ComponentState().Clear();
    ServiceRunState().Clear();
    CInstallStep::ClearAbortReason();
    const std::string inf = host::FilePath("SETUP.INF");
    SetStandAlonePatch(static_cast<int>(GetPrivateProfileIntA("Setup", "StandAlonePatch", 0, inf.c_str())));
    // The plan describes a batch run: nothing waits for a person.
    info->SetInt(tagSETUP_INFO::kBatchOperationOffset, 1);
    // The batch flag is set just before FillSetupInfo fills the rest of the record, as for a run.
    FillSetupInfo(info, false);
    const std::string icf = info->Text(tagSETUP_INFO::kBatchFile);

    // What the host asks before it starts the run.
    const CInstallCheck check = CheckInstall(nullptr, record, icf.c_str(), host::Folder().c_str(), 1);
    std::string why = check.why;
    // Installation is asked about only after the check passes, and a refusal fills the otherwise
    // empty reason.
    if (check.result == 3 && EngineAllowInstallation(nullptr, nullptr, nullptr, nullptr, nullptr, record) != 1)
        why = "installation is not allowed on this computer (RSETUP.INI CheckProducts, the product's home folder "
              "exists)";
    // A build refusal gets its range appended; with low 100 and high 200 the line ends in "(the
    // patch updates builds 100 to 200)".
    if (!check.why.empty() && check.why.find("NOT upgradable") != std::string::npos)
        why += " (the patch updates builds " + std::to_string(check.low) + " to " + std::to_string(check.high) + ")";

    // The environment step's checks, as the run makes them (they change nothing but the run's state).
    CSettings settings(info, 0);
    settings.Initialize();
    CCheckEnvironmentStep environment(settings);
    const bool environmentOk = environment.IsEnvironmentOK();
    const CComponentState& components = ComponentState();
    const CUpdateComponent& component = components.m_component;
    std::string found = component.m_strRegistryProductName.empty() ? std::string("none")
                                                                   : component.m_strRegistryProductName;
    const std::string home = components.HomeDirectory(component.m_dwComponentBit);
    // A component counts as found only when its bit is set, it is present in the state and it has
    // a home folder; a named component that fails this gets "(not found)".
    if (component.m_dwComponentBit && components.Has(component.m_dwComponentBit) && !home.empty())
        found += " in " + home;
    else if (!component.m_strRegistryProductName.empty())
        found += " (not found)";
    const std::string kind = environment.SetupKindWord().empty() ? std::string("none") : environment.SetupKindWord();
    lines->push_back("Setup kind: " + kind + "; component: " + found);
    // The engine judges the patch against the suite's own record (the server's), as CheckInstallInfo does, not
    // against the component's: the line says so, since the update program shows the component's build.
    lines->push_back("Suite build: " + std::to_string(check.installedWord >> 16) + "; the patch: " +
                     VersionOfWord(check.patchWord) + " build " + std::to_string(check.patchWord >> 16) + "; " +
                     (why.empty() ? std::string("eligible") : "not eligible: " + why));
    if (!why.empty()) {
        lines->push_back("ERROR: The patch does not apply to what is installed: " + why);
        return false;
    }

    // The install profile, as the profile step reads it.
    if (!settings.ConfigurationOnly()) LoadInstallProfile(settings.Profile(), MenderRunState());

    if (!environmentOk) {
        // The run shows the conditions and ends without changing anything.
        for (const std::string& condition : environment.ConditionMessages())
            lines->push_back("Condition not met: " + condition);
        if (environment.ConditionMessages().empty()) lines->push_back("Condition not met: (none named)");
        // Unmet conditions still give a made plan, because the run would stop without changing
        // anything.
        return true;
    }
    lines->push_back("Conditions: met");

    // The update step's work: what it stops, closes and ends goes into the table.
    CUpdateStep update(settings);
    // Runs the update step's own work against the table; kQuitStep means the step aborted, with
    // the reason in AbortReason.
    const int next = update.DoModelessWork();
    // The service step's restarts, after the copy.
    if (next != kQuitStep)
        StartServices(components.m_dwMask, ServiceRunState().m_dwRunningServices, SetupFlagIsOne("UnivAg"));

    // Stops, closes and ends are listed even when the update step quits, because they would happen
    // before it stopped.
    for (const std::string& service : table.m_stopped)
        lines->push_back("Service to stop: " + service + " (" + ServiceDisplayName(service) + ")");
    for (const std::string& program : table.m_programs) lines->push_back("Program to close: " + program);
    if (!table.m_ended.empty()) {
        std::vector<CProcessEntry> processes;
        ListProcesses(&processes);
        // Each process name comes from a fresh process list; an id that is not in the list stays
        // "unknown".
        for (DWORD id : table.m_ended) {
            std::string name = "unknown";
            for (const CProcessEntry& process : processes)
                if (process.dwProcessId == id) name = process.sProcessName;
            lines->push_back("Process to end: " + name + " (pid " + std::to_string(id) + ")");
        }
    }
    if (next == kQuitStep) {
        const std::string reason = CInstallStep::AbortReason();
        lines->push_back("ERROR: The run would stop before the copy: " +
                         (reason.empty() ? std::string("the update step failed") : reason));
        return false;
    }
    for (const std::string& service : table.m_started) lines->push_back("Service to start again: " + service);

    // The copy: its group selection, then every member of every selected source in the copy's order.
    CMenderRunState& state = MenderRunState();
    CPellRegistry registry(1);
    // Makes the copy's group selection, so IsSelected below reflects it.
    PrepareCopy(state, registry, false);
    const std::string scratch = SpLogFolder();
    for (const auto& source : state.m_sources) {
        if (!source->IsSelected()) continue;
        std::vector<CInstallEntry::Planned> planned;
        try {
            // A source that cannot be read ends the plan as not made, naming the source.
            source->PlanSource(scratch, &planned);
        } catch (const std::exception& error) {
            lines->push_back("ERROR: Cannot read the source '" + source->m_strSourceName + "': " + Describe(error));
            return false;
        }
        for (const CInstallEntry::Planned& file : planned) {
            const CInstallEntry::Decision& decision = file.decision;
            const std::string newVersion = PlanVersionText(decision.newHasVersion, decision.newVersion);
            const std::string oldVersion = PlanVersionText(decision.oldHasVersion, decision.oldVersion);
            // An empty existing path means an add; otherwise the decision gives a replace, marked
            // when in use, or a keep with its reason.
            if (file.existing.empty())
                lines->push_back("File: add " + file.target + " " + newVersion);
            else if (decision.replace)
                lines->push_back("File: replace " + file.target + " " + oldVersion + " -> " + newVersion +
                                 (file.inUse ? ", in use" : ""));
            else
                lines->push_back("File: keep " + file.target + " " + oldVersion + " (" + decision.why + ")");
        }
    }
    return true;
}

bool WritePlanFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    // Each line, the last one included, ends in CRLF.
    for (const std::string& line : lines) text += line + "\r\n";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Returns false when the file cannot be created or not every byte is written.
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(file);
    return ok;
}

}  // namespace

std::string PlanVersionText(bool hasVersion, uint64_t version) {
    if (!hasVersion) return "no version";
    char text[64];
    snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(version >> 48 & 0xFFFF),
             static_cast<unsigned>(version >> 32 & 0xFFFF), static_cast<unsigned>(version >> 16 & 0xFFFF),
             static_cast<unsigned>(version & 0xFFFF));
    return text;
}

int EnginePlanInstall(tagSETUP_INFO* info, void* record, const char* planFile) {
    // Missing arguments return 0 before anything is written.
    if (!info || !planFile || !*planFile) return 0;
    std::vector<std::string> lines;
    bool made = false;
    {
        const bool wasSilenced = SpLogSilenced();
        SilenceSpLog(true);
        SetPlanInProgress(true);
        CPlanPlatform table;
        // The inner block ends the override and destroys the table before the plan file is
        // written.
        PlatformOverride override(table);
        try {
            made = ComputePlan(info, record, table, &lines);
        } catch (const std::exception& error) {
            lines.push_back("ERROR: " + Describe(error));
        } catch (...) {
            lines.push_back("ERROR: The plan could not be made (an unexpected error).");
        }
        ComponentState().Clear();
        ServiceRunState().Clear();
        SetPlanInProgress(false);
        SilenceSpLog(wasSilenced);
    }
    // The file is always written, even for a failed plan with its ERROR line; the result is 1 only
    // when the write succeeded and the plan was made.
    return WritePlanFile(planFile, lines) && made ? 1 : 0;
}
