/*
 * Closes programs, stops services and ends processes for each installed component before the files
 * are copied, after first checking that every selected source is sound. The keys in the ICF file's
 * [StopServices] section decide whether each stop happens, and each key has its own default. Every
 * service actually stopped is appended to the shared service run state, and the running bits
 * record which engines were up, so that the restart logic and later steps can bring them back. If
 * a required process cannot be ended, the step restarts what it has stopped and ends the run at
 * the quit step. For one component the step also finds the folder that holds backint.exe: from the
 * ICF file, from a path built from the registry, or by asking the user with a folder dialog.
 */
#include "mender/steps/update_step.h"

#include <cstring>

#include "common/message_box.h"
#include "common/pause.h"
#include "common/registry_key.h"
#include "common/sp_log.h"
#include "mender/engine_text.h"
#include "mender/error_report.h"
#include "mender/host.h"
#include "mender/module.h"
#include "mender/process_list.h"
#include "mender/process_names.h"
#include "mender/resource.h"
#include "mender/run_state.h"
#include "mender/run_switches.h"
#include "mender/service_restart.h"
#include "mender/update_component.h"
#include "mender/verify_sources.h"
#include "tackle/application.h"
#include "tackle/pell_registry.h"
#include "tackle/platform.h"
#include "tackle/remote_mailslot.h"
#include "tackle/service.h"
#include "tackle/setup_icf.h"

namespace {

// Trace prefixes, one for each routine, so that every log line shows which stop routine wrote it.
const char kWork[] = "CUpdateStep::DoModelessWork () - ";
const char kNv[] = "CUpdateStep::StopNVServices() - ";
const char kDba[] = "CUpdateStep::StopDBAService() - ";
const char kDs[] = "CUpdateStep::StopDSService() - ";
const char kNt[] = "CUpdateStep::StopNTAgentService() - ";
const char kTape[] = "CUpdateStep::StopTapeEngineServiceOnly() - ";

void Trace(const std::string& line) { WriteToOVSpLog(line); }

// An empty string stays empty, so callers can still test for "no folder" after adding the
// backslash.
std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// A directory with the same name does not count as the file.
bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads SETUP.INF in the host's folder and compares the value without case. A missing key reads as
// "", which never equals a non-empty value.
bool SetupFlagIsOne(const char* section, const char* key, const char* value = "1") {
    char text[64] = {};
    GetPrivateProfileStringA(section, key, "", text, sizeof text, host::FilePath("SETUP.INF").c_str());
    return _stricmp(text, value) == 0;
}

// Returns "" when the key or the value is missing.
std::string MachineString(const char* path, const char* name) {
    RegistryKey key;
    std::string value;
    if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) == ERROR_SUCCESS) key.QueryString(name, &value);
    return value;
}

}  // namespace

std::string GetSaparcPath() {
    TraceScope trace("CInstallStep::GetSaparcPath()");
    const std::string home = MachineString("SOFTWARE\\ORACLE\\HOME0", "ORACLE_HOME");
    if (home.empty()) return std::string();
    const std::string drive = home.substr(0, home.find('\\'));
    return drive + "\\usr\\sap\\" + "cer" + "\\SYS\\exe\\run\\";
}

CUpdateStep::CUpdateStep(const CSettings& settings)
    : CInstallStep(settings, IDD_UPDATE_STEP, IDD_WAIT_PAGE, 0, IDD_COPY_FILES_STEP) {}

// Reads an integer from the [StopServices] section of m_strIcfPath. That path is set only inside
// DoModelessWork, so this works only after that point; a missing key or file gives the default.
int CUpdateStep::IcfKey(const char* key, int defaultValue) const {
    return static_cast<int>(GetPrivateProfileIntA("StopServices", key, defaultValue, m_strIcfPath.c_str()));
}

void CUpdateStep::Status(const std::string& text) {
    // Without a window, such as in a run that has not created the page, nothing is shown.
    if (!m_hWnd) return;
    SetDlgItemText(IDC_STATUS, text);
    // The step's work holds the page's thread (a service stopping, the pauses): the line is painted
    // now, or the person would read it only once the step is done.
    UpdateWindow(GetDlgItem(IDC_STATUS));
}

// Only services that really stopped are recorded, so a later restart never starts a service that
// this step did not stop.
bool CUpdateStep::Stop(const char* service) {
    const bool stopped = CService::StopService(service, 1, 0) != 0;
    if (stopped) ServiceRunState().m_stoppedServices.push_back(service);
    return stopped;
}

// The trace line is written whether or not the attribute change succeeded.
void CUpdateStep::NormalAttributes(const std::string& file, const std::string& traceLine) {
    Platform().SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    Trace(traceLine);
}

// Copy-only mode shows nothing and writes no trace line.
void CUpdateStep::StopOracleNotice() {
    if (m_settings.IsCopyOnlyMode()) return;
    const std::string notice = LoadEngineString(IDS_STOP_ORACLE_SERVICES);
    // A batch run has nobody to read it: the trace log keeps it.
    ShowMessageBox(m_hWnd, notice, Caption(), MB_OK, m_settings.BatchOperation() != 0);
    Trace(kWork + notice);
}

// The process name goes only into the trace line and the abort reason; the message box uses a
// generic text.
int CUpdateStep::Abandon(const std::string& processName) {
    const std::string line = "Failed to terminate " + processName + " process. Setup cannot continue.";
    Trace(line);
    if (!m_settings.IsCopyOnlyMode())
        ShowMessageBox(m_hWnd, "Failed to terminate the process. Cannot continue.", Caption(), MB_OK,
                       m_settings.BatchOperation() != 0);
    // The machine is not left half stopped: what this step stopped runs again, in the service step's
    // order, and the run fails.
    StartServices(ComponentState().m_dwMask, ServiceRunState().m_dwRunningServices, SetupFlagIsOne("Setup", "UnivAg"),
                  m_hWnd);
    // The list is emptied once those services run again, so nothing is restarted a second time
    // later.
    ServiceRunState().m_stoppedServices.clear();
    SetAbortReason(line);
    m_settings.Abort();
    return kQuitStep;
}

// Callers pass a non-empty problem. A full stop is added only when the problem text lacks one:
// "disk 2 missing" becomes "disk 2 missing.".
int CUpdateStep::RefusePack(const std::string& problem) {
    SetQuitPageText(LoadEngineString(IDS_PACK_NOT_SOUND) + "\r\n\r\n" + problem +
                    (problem.back() == '.' ? "" : "."));
    WriteErrorLine(problem);
    WriteErrorSummary(problem);
    SetAbortReason(problem);
    m_settings.Abort();
    return kQuitStep;
}

// A TerminateService value of 0, which is also the default, means no process needs ending and
// counts as success. Otherwise the result is false when a process could not be ended, and its name
// is written to failed.
bool CUpdateStep::UniversalAgentTermination(std::string* failed) {
    if (IcfKey("TerminateService", 0) == 0) {
        Trace(std::string(kWork) + "We don't need to Terminate Universal agent service");
        return true;
    }
    Trace(std::string(kWork) + "We need to Terminate Universal agent process, if it is running");
    return TerminateUniversalAgentProcess(failed);
}

int CUpdateStep::DoModelessWork() {
    BusyScope busy(this);
    Trace(std::string(kWork) + "Start");
    // Nothing is closed, stopped or written before every source the copy needs is known to be sound.
    // A missing source gets the insert-disk prompt in an interactive run; cancelled, or a damaged
    // source, ends the run here with the machine as it was.
    {
        const bool batch = m_settings.BatchOperation() != 0;
        Status(LoadEngineString(IDS_CHECKING_PACK));
        // The registry helper is used only for the source check.
        CPellRegistry registry(1);
        // A batch run passes no owner window, so it is never prompted to insert a disk.
        const std::string problem = VerifySelectedSources(MenderRunState(), registry, batch ? nullptr : m_hWnd, batch);
        Status(std::string());
        // Told to pass over sources that cannot be installed, the run goes on: the copy records them.
        if (!problem.empty() && m_settings.IgnoreErrors())
            WriteWarningLine(problem + " (passed over: errors are ignored)");
        else if (!problem.empty())
            return RefusePack(problem);
    }
    Trace(std::string(kWork) + "Closing Programs & Stopping Services");
    // The remote host hears of this stage only in a remote setup with no plan in progress.
    if (m_settings.RemoteSetup() && !PlanInProgress()) CRemoteMailslot::SendStatus(m_settings.RemoteHostServer(), 5, 1);
    // Set before the first IcfKey call; every stop decision below reads this file.
    m_strIcfPath = host::Folder() + CSetupIcf::DefaultICFFileName();

    CComponentState& components = ComponentState();
    CServiceRunState& services = ServiceRunState();
    std::string failed;

    // The discovery service is handled first, and only when SETUP.INF asks for it.
    if (SetupFlagIsOne("Setup", "Discovery")) StopDSService();

    if (components.Has(kBitBase)) {
        // Outside a stand-alone patch, the tape engine's dependency list is emptied before the
        // services are stopped.
        if (!StandAlonePatch()) {
            const char* tape = "OVSTapeEngine";
            const bool changed = RemoveServiceDependency(tape, "");
            Trace(std::string(kWork) + (changed ? "Successfully change dependency of " : "Failed to change dependency of ") +
                  tape);
        }
        StopNVServices();
        // Product processes are ended only when the ICF file asks for it; one that survives
        // abandons the run at once.
        if (IcfKey("TerminateService", 0) != 0) {
            Trace(std::string(kWork) + "Check to see if we need to terminate any process");
            if (!TerminateProductProcesses(&failed)) return Abandon(failed);
        }
    }

    // Each component's SETUP.INF lives in that component's home directory.
    auto setupInf = [&](unsigned long bit) { return components.HomeDirectory(bit) + "SETUP.INF"; };
    if (components.Has(kBitSqlAgent)) {
        const std::string file = setupInf(kBitSqlAgent);
        NormalAttributes(file, std::string(kWork) + "SQLDBA_INSTALLED - Set file(" + file + ") attribute to normal");
        StopDBAService();
    }
    if (components.Has(kBitSapAgent)) {
        const std::string file = setupInf(kBitSapAgent);
        NormalAttributes(file, std::string(kWork) + "SAPDBA_INSTALLED - Set file(" + file + ") attribute to normal");
        Trace(std::string(kWork) + "Remove read only attribute from " + file);
        StopDBAService();
        // The ProductInfo value is compared without case; only that variant ends the agent process
        // and looks for the backint folder.
        if (SetupFlagIsOne("ProductInfo", "SAP", "ORACLE")) {
            if (!UniversalAgentTermination(&failed)) return Abandon(failed);
            components.m_strSapBackintDirectory = SearchBackintDirectory();
        }
    }
    if (components.Has(kBitExchangeAgent)) {
        const std::string file = setupInf(kBitExchangeAgent);
        Platform().SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        Trace(std::string(kWork) + "installing EXCHDBA_INSTALLED");
        Trace(std::string(kWork) + "Remove read only attribute from " + file);
        StopDBAService();
    }
    // One loop body serves all three agent kinds. Each installed row calls StopDBAService again,
    // which costs a further five seconds, and shows the stop notice again.
    struct OracleRow {
        unsigned long bit;
        const char* line;
    };
    const OracleRow oracleRows[] = {{kBitOracleAgent, "installing ORADBA_INSTALLED"},
                                    {kBitOracleTimeFinder, "installing Oracle Serverless DBagent"},
                                    {kBitOracleServerless, "installing Oracle Serverless DBagent"}};
    for (const OracleRow& row : oracleRows) {
        if (!components.Has(row.bit)) continue;
        const std::string file = setupInf(row.bit);
        Platform().SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        Trace(std::string(kWork) + row.line);
        Trace(std::string(kWork) + "Remove read only attribute from " + file);
        StopDBAService();
        if (!UniversalAgentTermination(&failed)) return Abandon(failed);
        StopOracleNotice();
    }
    if (components.Has(kBitNotesAgent)) {
        Trace(std::string(kWork) + "NOTESDBA_INSTALLED");
        StopDBAService();
    }
    // These two components stop services only; they clear no file attributes and end no process.
    if (components.Has(kBitInformixAgent)) StopDBAService();
    if (components.Has(kBitIbm3494Option)) StopTapeEngineServiceOnly();

    if (SetupFlagIsOne("Setup", "UnivAg")) {
        Trace(std::string(kWork) + "installing Universal agent");
        // With no recorded path the home is "", so the test looks for Admin.exe relative to the
        // current folder.
        const std::string home =
            WithBackslash(MachineString("SOFTWARE\\Orvindel\\Lumora Norvale Backup\\UniversalClientAgent\\Common", "Path"));
        const std::string admin = home + "Admin.exe";
        Trace(std::string(kWork) + "admin file location is -->");
        Trace(admin);
        if (!FileExists(admin)) {
            // The flag records whether Admin.exe existed before the copy, and the trace line names
            // srvdlg as the step that removes a copied one.
            services.m_bRemoveAdminDotExe = true;
            Trace(std::string(kWork) +
                  "Couldn't find admin.exe in Universal agent home directory. Set bRemoveAdminDotExe=TRUE, so srvdlg "
                  "will remove this file when copied by Universal agent Service Pack");
        } else {
            services.m_bRemoveAdminDotExe = false;
            Trace(std::string(kWork) +
                  "Found admin.exe in Universal agent home directory. Set bRemoveAdminDotExe=FALSE. We don't want to "
                  "remove this file.");
        }
        if (!UniversalAgentTermination(&failed)) return Abandon(failed);
    }
    if (components.Has(kBitNtAgent)) {
        const std::string file = components.HomeDirectory(kBitNtAgent) + "relnotes.htm";
        Platform().SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        Trace(std::string(kWork) + "installing NTAGENT_INSTALLED");
        Trace(std::string(kWork) + "Remove read only attribute from " + file);
        if (!UniversalAgentTermination(&failed)) return Abandon(failed);
    }
    if (components.Has(kBitNasAgent)) {
        const std::string file = components.HomeDirectory(kBitNasAgent) + "relnotes.htm";
        Platform().SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        Trace(std::string(kWork) + "installing NASAGENT_INSTALLED");
        Trace(std::string(kWork) + "Remove read only attribute from " + file);
        // The result of the stop is not checked; a service that is not running or that the ICF
        // leaves running does not stop the run.
        StopNTAgentService();
    }
    Trace(std::string(kWork) + "End");
    return NextStep();
}

// Engines that are running are recorded first, then the programs are closed, then the engines are
// stopped, then SNMP is handled, then the infrastructure services. Each stop is followed by a
// pause to let it settle.
void CUpdateStep::StopNVServices() {
    TraceScope trace("CUpdateStep::StopNVServices()");
    CServiceRunState& state = ServiceRunState();
    CApplication manager(CApplication::Manager), admin(CApplication::ServerAdmin),
        centralDb(CApplication::CentralDBConfig), monitor(CApplication::DeviceMonitor),
        deviceConfig(CApplication::DeviceConfiguration);
    CService job(CService::JobEngine), tape(CService::TapeEngine), database(CService::DatabaseEngine),
        message(CService::MessageEngine);
    CPellRegistry registry(0);

    struct Engine {
        CService* service;
        unsigned long bit;
        const char* line;
    };
    // The running bit is set whenever an engine is up, even if the ICF later says to leave it
    // running.
    const Engine engines[] = {{&job, kRunningJobEngine, "Job engine Service already started"},
                              {&tape, kRunningTapeEngine, "Tape engine Service already started"},
                              {&database, kRunningDatabaseEngine, "DB engine Service already started"},
                              {&message, kRunningMessageEngine, "Message engine Service already started"}};
    for (const Engine& engine : engines) {
        if (!engine.service->IsStarted()) continue;
        state.m_dwRunningServices |= engine.bit;
        Trace(kNv + std::string(engine.line));
    }
    const bool anyProgram = manager.IsRunning() || admin.IsRunning() || centralDb.IsRunning() || monitor.IsRunning() ||
                            deviceConfig.IsRunning();
    // No open program, no SNMP and no running engine: the step returns at once and skips every
    // pause.
    if (!anyProgram && !CService::IsStarted("SNMP") && state.m_dwRunningServices == 0) return;

    // Build numbers below 6 close the windows by their title text in one call; newer builds close
    // each program separately, one second apart.
    if (registry.GetNorvaleBuildNumber() < 6) {
        CApplication::CloseWindows("Norvale");
    } else {
        manager.CloseWindow();
        Pause(1000);
        admin.CloseWindow();
        Pause(1000);
        centralDb.CloseWindow();
        Pause(1000);
        deviceConfig.CloseWindow();
    }
    Pause(1000);
    monitor.CloseWindow();
    Pause(1000);

    struct EngineStop {
        unsigned long bit;
        const char* key;
        UINT display;
    };
    // The engines stop in this order, which differs from the order they were checked in. Each key
    // defaults to 1, so an engine stops unless the ICF sets its key to 0.
    const EngineStop stops[] = {{kRunningJobEngine, "OVSJobEngine", IDS_JOB_ENGINE},
                                {kRunningTapeEngine, "OVSTapeEngine", IDS_TAPE_ENGINE},
                                {kRunningMessageEngine, "OVSMsgEngine", IDS_MESSAGE_ENGINE},
                                {kRunningDatabaseEngine, "OVSDBEngine", IDS_DATABASE_ENGINE}};
    for (const EngineStop& stop : stops) {
        if (!(state.m_dwRunningServices & stop.bit) || IcfKey(stop.key, 1) == 0) continue;
        const std::string status = LoadEngineString(IDS_STOPPING_SERVICE) + LoadEngineString(stop.display);
        Status(status);
        Trace(kNv + status);
        Stop(stop.key);
        Pause(1000);
    }

    // The SNMP bit is recorded even if SNMP is never stopped.
    if (CService::IsStarted("SNMP")) state.m_dwRunningServices |= kRunningSnmp;
    // This branch depends only on the ICF key, not on whether SNMP is running. The status line is
    // shown and the SNMP key is deleted, unless a plan is in progress, whether or not SNMP is
    // running. Only an interactive run can stop SNMP, and only when the user answers Yes; the
    // default button is No.
    if (IcfKey("SNMPService", 1) != 0) {
        const std::string status = LoadEngineString(IDS_STOPPING_SERVICE) + "SNMP";
        Status(status);
        Trace(kNv + status);
        if (!PlanInProgress()) registry.DeleteNorvaleSNMPKey();
        if (!m_settings.BatchOperation()) {
            const std::string question = LoadEngineString(IDS_STOP_SNMP_QUESTION);
            const int answer =
                ShowMessageBox(m_hWnd, question, Caption(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            Trace(kNv + question);
            if (answer == IDYES) {
                Trace(std::string(kNv) + "Yes, stop SNMP service");
                Trace(std::string(kNv) + (Stop("SNMP") ? "Successfully stoped SNMP service" : "Failed to stop SNMP service"));
            } else {
                Trace(std::string(kNv) + "No, Don't stop SNMP service");
            }
        }
    }
    Pause(1000);

    // In a stand-alone patch these three services stop only when the ICF sets their keys to
    // non-zero; the SAN agent defaults to 1 either way. They set no running bits, so only the
    // stopped-services list records them.
    const int infrastructureDefault = StandAlonePatch() ? 0 : 1;
    struct Infrastructure {
        const char* name;
        UINT display;
        int defaultValue;
        DWORD pause;
    };
    const Infrastructure infrastructure[] = {{"OVSUnivDomainSvr", IDS_DOMAIN_SERVER, infrastructureDefault, 1000},
                                             {"OVTIRPC", IDS_RPC_SERVER, infrastructureDefault, 1000},
                                             {"OVSSvcControlSvr", IDS_SERVICE_CONTROLLER, infrastructureDefault, 2000},
                                             {"OV SAN Agent", IDS_SAN_TOPOLOGY, 1, 2000}};
    for (const Infrastructure& service : infrastructure) {
        if (!CService::IsStarted(service.name) || IcfKey(service.name, service.defaultValue) == 0) continue;
        const std::string status = LoadEngineString(IDS_STOPPING_SERVICE) + LoadEngineString(service.display);
        Status(status);
        Trace(kNv + status);
        Stop(service.name);
        Pause(service.pause);
    }
    Pause(5000);
}

// Both services default to 0, so the ICF must ask for each stop. The five-second pause happens
// even when nothing was stopped.
void CUpdateStep::StopDBAService() {
    TraceScope trace("CUpdateStep::StopDBAService()");
    struct DbaService {
        const char* name;
        UINT display;
        const char* running;
        const char* stopped;
        const char* notStopped;
    };
    const DbaService list[] = {
        {"DbxRemoteService", IDS_DBA_REMOTE_SERVICE, "SQL agents Remote service is running",
         "successfully stopped SQL agents Remote service", "could not stop SQL agents Remote service"},
        {"DbxLinkService", IDS_DBA_RPC_SERVER, "DBagent RPC server service is running",
         "successfully stopped DBagent RPC server service", "could not stop DBagent RPC server service"}};
    for (const DbaService& service : list) {
        if (!CService::IsStarted(service.name) || IcfKey(service.name, 0) == 0) continue;
        Trace(kDba + std::string(service.running));
        const std::string status = LoadEngineString(IDS_STOPPING_SERVICE) + LoadEngineString(service.display);
        Status(status);
        Trace(kDba + status);
        Trace(kDba + std::string(Stop(service.name) ? service.stopped : service.notStopped));
    }
    Trace("Wait few seconds before continuing");
    Pause(5000);
}

// The running bit is recorded even when the ICF says to leave the service running. The five-second
// pause always happens.
void CUpdateStep::StopDSService() {
    const char* name = "OVSDiscoverySvc";
    if (CService::IsStarted(name)) {
        Trace(std::string(kDs) + "Discovery service running");
        ServiceRunState().m_dwRunningServices |= kRunningDiscovery;
        if (IcfKey(name, 1) != 0) {
            const std::string status = LoadEngineString(IDS_STOPPING_SERVICE) + LoadEngineString(IDS_DISCOVERY_SERVICE);
            Status(status);
            Trace(kDs + status);
            Trace(std::string(kDs) +
                  (Stop(name) ? "successfully stopped discovery service" : "could not stop discovery service"));
        }
    } else {
        Trace(std::string(kDs) + "Discovery service is not running");
    }
    Pause(5000);
}

// Returns true only when the service was running, the ICF allowed the stop, and the stop
// succeeded; only that case pauses.
bool CUpdateStep::StopNTAgentService() {
    const char* name = "OVSUniversalAgent";
    if (!CService::IsStarted(name)) {
        Trace(std::string(kNt) + "Universal agent service is not running.");
        return false;
    }
    Trace(std::string(kNt) + "Universal agent service is running. We need to stop the service.");
    ServiceRunState().m_dwRunningServices |= kRunningUniversalAgent;
    if (IcfKey("ClientService", 1) == 0) return false;
    Status(LoadEngineString(IDS_STOPPING_SERVICE) + LoadEngineString(IDS_UNIVERSAL_AGENT));
    if (Stop(name)) {
        Trace(std::string(kNt) + "Successfully stopped universal agent service");
        Pause(5000);
        return true;
    }
    Trace(std::string(kNt) + "Failed to stop universal agent service");
    return false;
}

// The stop defaults to 0 here, so the tape engine stops only when the ICF asks, and the pause
// always happens.
void CUpdateStep::StopTapeEngineServiceOnly() {
    const char* name = "OVSTapeEngine";
    if (CService::IsStarted(name) && IcfKey(name, 0) != 0) {
        Trace(std::string(kTape) + "Tape engine service is running");
        const std::string status = LoadEngineString(IDS_STOPPING_SERVICE) + LoadEngineString(IDS_TAPE_ENGINE);
        Status(status);
        Trace(std::string(kTape) + (Stop(name) ? "successfully stopped Tape engine service"
                                               : "could not stop Tape engine service"));
    }
    Trace("Wait few seconds before continuing");
    Pause(5000);
}

// On failure, name receives the process that could not be ended.
bool CUpdateStep::TerminateUniversalAgentProcess(std::string* name) {
    return TerminateListedProcesses(UniversalAgentProcessRows(), name);
}

bool CUpdateStep::TerminateProductProcesses(std::string* name) {
    return TerminateListedProcesses(ProductProcessRows(), name);
}

// Needs full access to the service manager. The change lasts only until the service next restarts,
// so it is made before that service is stopped.
bool CUpdateStep::RemoveServiceDependency(const char* service, const char* dependencies) {
    Trace("UISETUP - RemoveServiceDependency() - Start");
    bool ok = false;
    SC_HANDLE manager = Platform().OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        Trace("OpenSCManager failed - " + std::to_string(GetLastError()));
    } else {
        SC_HANDLE handle = Platform().OpenServiceA(manager, service, SERVICE_ALL_ACCESS);
        if (!handle) {
            Trace(std::string("OpenService failed for ") + service);
        } else {
            // A list of names, each closed by a NUL, and one more NUL: empty removes every dependency.
            std::string list = dependencies ? dependencies : "";
            // Two NULs are added: "A" becomes "A\0\0", and an empty or null list becomes "\0\0",
            // which clears every dependency.
            list.push_back('\0');
            list.push_back('\0');
            if (Platform().ChangeServiceConfigA(handle, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                     nullptr, list.data(), nullptr, nullptr, nullptr)) {
                Trace(std::string("Successfully configured ") + service + ". " + service +
                      " service must be restarted before the changes take effect.");
                ok = true;
            } else {
                Trace(std::string("ChangeServiceConfig failed for ") + service + ". ERROR=" +
                      GetLastErrorText(GetLastError()));
            }
            Platform().CloseServiceHandle(handle);
        }
        Platform().CloseServiceHandle(manager);
    }
    Trace("UISETUP - RemoveServiceDependency() - End");
    return ok;
}

// A stand-alone patch reads SETUP.ICF in the host's folder; otherwise the batch file is read. When
// that file is missing, no folder is named and the search falls back to the registry-built path.
std::string CUpdateStep::SearchBackintDirectory() {
    const std::string icf = StandAlonePatch() ? host::FilePath("SETUP.ICF") : std::string(m_settings.BatchFile());
    std::string folder;
    if (icf.empty() || GetFileAttributesA(icf.c_str()) == INVALID_FILE_ATTRIBUTES) {
        WriteErrorLine("Failed to access file " + icf);
    } else {
        Trace("Reading info from " + icf);
        char text[MAX_PATH + 1] = {};
        GetPrivateProfileStringA("BackintPath", "SapBackintDir", "", text, sizeof text, icf.c_str());
        folder = text;
        if (!folder.empty()) Trace(std::string("BACKINT path specified in ICF file - ") + folder);
    }
    const bool named = !folder.empty();
    folder = WithBackslash(folder);
    // When no folder is named, or the named folder has no backint.exe, GetSaparcPath is used, and
    // it may return "".
    if (folder.empty() || !FileExists(folder + "backint.exe")) {
        if (named) Trace("Couldn't find backint.exe in the folder specified in ICF file. Searching for proper path.");
        folder = GetSaparcPath();
    }
    Trace(kWork + folder + "backint.exe");
    if (!m_settings.IsCopyOnlyMode()) {
        const std::string notice = LoadEngineString(IDS_STOP_ORACLE_SERVICES);
        ShowMessageBox(m_hWnd, notice, Caption(), MB_OK, m_settings.BatchOperation() != 0);
        Trace(kWork + notice);
        // Only a person can point at the folder: a batch run takes what it found.
        while (!m_settings.BatchOperation() && !FileExists(folder + "backint.exe")) {
            Trace(std::string(kWork) + "Couldn't find backint.exe");
            std::string chosen;
            // Cancelling falls back to the registry-built path even if that path lacks backint.exe
            // too.
            if (!AskBackintFolder(m_hWnd, &chosen)) {
                Trace(std::string(kWork) + "User canceled BACKINT destination dialog.");
                folder = GetSaparcPath();
                Trace(std::string(kWork) + "Copy BACKINT.EXE to --> " + folder);
                break;
            }
            folder = WithBackslash(chosen);
            Trace(kWork + folder + "backint.exe");
            // A chosen folder without backint.exe gets a message, and the loop asks again.
            if (!FileExists(folder + "backint.exe"))
                ShowMessageBox(m_hWnd, FormatInserts(LoadEngineString(IDS_BACKINT_NOT_THERE), folder), Caption(),
                               MB_OK);
        }
    }
    Trace(std::string(kWork) + "SAPDBA_INSTALLED - SAP backint dir = " + folder);
    return folder;
}

namespace {

// The folder dialog: a directory list and a drive list of the current folder, a file-type list and a
// file-name field with a placeholder name, so that OK confirms the folder on show. A folder typed
// into the name field is taken as it is.
class CBackintDialog : public CDialogBase {
public:
    // m_strFolder holds the chosen folder once OK has closed the dialog.
    CBackintDialog() : CDialogBase(IDD_BACKINT_FOLDER, MenderModule()) {}
    std::string m_strFolder;

protected:
    BOOL OnInitDialog() override {
        SetWindowText("SAP Oracle");
        // A name already in the field lets OK take effect at once.
        SetDlgItemText(IDC_BACKINT_NAME, "ewb65001.195");
        SendMessageA(GetDlgItem(IDC_BACKINT_TYPES), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("All Files (*.*)"));
        SendMessageA(GetDlgItem(IDC_BACKINT_TYPES), CB_SETCURSEL, 0, 0);
        Refresh();
        CenterWindow();
        return TRUE;
    }
    bool OnCommand(WORD id, WORD code, HWND control) override {
        // Double-clicking a folder or changing the drive sets the process's current directory, and
        // that change outlasts the dialog. The lists are then filled again.
        if ((id == IDC_BACKINT_FOLDERS && code == LBN_DBLCLK) || (id == IDC_BACKINT_DRIVES && code == CBN_SELCHANGE)) {
            char selection[MAX_PATH + 1] = {};
            if (id == IDC_BACKINT_FOLDERS)
                DlgDirSelectExA(m_hWnd, selection, sizeof selection, IDC_BACKINT_FOLDERS);
            else
                DlgDirSelectComboBoxExA(m_hWnd, selection, sizeof selection, IDC_BACKINT_DRIVES);
            SetCurrentDirectoryA(selection);
            Refresh();
            return true;
        }
        return CDialogBase::OnCommand(id, code, control);
    }
    // A name field that holds an existing directory wins; anything else, including the
    // placeholder, gives the current directory.
    void OnOK() override {
        const std::string name = GetDlgItemText(IDC_BACKINT_NAME);
        DWORD attributes = GetFileAttributesA(name.c_str());
        if (!name.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_strFolder = name;
        } else {
            char current[MAX_PATH + 1] = {};
            GetCurrentDirectoryA(sizeof current, current);
            m_strFolder = current;
        }
        EndDialog(IDOK);
    }

private:
    // DlgDirList may write to the path pattern, so each call gets its own writable buffer. The
    // folder list shows directories only, and the path control shows the current folder.
    void Refresh() {
        char pattern[] = "*.*";
        DlgDirListA(m_hWnd, pattern, IDC_BACKINT_FOLDERS, IDC_BACKINT_PATH, DDL_DIRECTORY | DDL_EXCLUSIVE);
        char drives[] = "*.*";
        DlgDirListComboBoxA(m_hWnd, drives, IDC_BACKINT_DRIVES, 0, DDL_DRIVES | DDL_EXCLUSIVE);
    }
};

}  // namespace

// Any result other than OK returns false and leaves folder unchanged.
bool AskBackintFolder(HWND owner, std::string* folder) {
    CBackintDialog dialog;
    if (dialog.DoModal(owner) != IDOK) return false;
    *folder = dialog.m_strFolder;
    return true;
}
