/*
 * Starts the suite's services again from two masks: the component mask picks which groups
 * StartServices tries, and the running-services mask picks which of them ran before the update.
 * Each start shows its text on the page's status line and is traced. A failure is entered as a run
 * error only for a service whose running bit was set, while the infrastructure, DBA, tape-only and
 * SAN services are started whenever they are stopped and their failures are only traced.
 */
#include "mender/service_restart.h"

#include <string>

#include "common/pause.h"
#include "common/sp_log.h"
#include "mender/engine_text.h"
#include "mender/error_report.h"
#include "mender/resource.h"
#include "mender/srv_state.h"
#include "tackle/service.h"

namespace {

// Bits of the component mask; kBitServer selects StartNVServices.
const unsigned long kBitServer = 1;
const unsigned long kBitSqlAgent = 2, kBitNtAgent = 4, kBitNasAgent = 16, kBitExchangeAgent = 64,
                    kBitNotesAgent = 128, kBitOracleAgent = 256, kBitOracleServerless = 512,
                    kBitOracleTimeFinder = 2048, kBitSapAgent = 4096, kBitLibraryOption = 32768,
                    kBitInformixAgent = 131072;
// Any of these bits makes StartServices try the DBA services.
const unsigned long kDatabaseAgents = kBitSqlAgent | kBitExchangeAgent | kBitOracleAgent | kBitSapAgent |
                                      kBitInformixAgent | kBitOracleServerless | kBitNotesAgent |
                                      kBitOracleTimeFinder;
// These bits call StartNTAgentService again, so one StartServices call can run it twice; it acts
// only when the universal agent's running bit is set.
const unsigned long kOracleOrSapAgents = kBitOracleAgent | kBitSapAgent | kBitOracleServerless | kBitOracleTimeFinder;

void ShowStatus(HWND page, const std::string& text) {
    // With no page, the start is only traced.
    if (page) SetDlgItemTextA(page, IDC_STATUS, text.c_str());
}

// The status text is the "starting" string followed directly by the service's display name.
std::string Starting(UINT display) { return LoadEngineString(IDS_STARTING_SERVICE) + LoadEngineString(display); }

// A service the update step stopped that does not run again: the run has failed, whatever else works.
void ReportNotRestarted(const std::string& service) {
    // The same text goes to the error lines and to the error summary.
    const std::string text = "The service " + service + " was running before the update and could not be started again.";
    WriteErrorLine(text);
    WriteErrorSummary(text);
}

}  // namespace

void StartNVServices(unsigned long running, HWND page) {
    WriteToOVSpLog("CSrvDlgStep::StartNVServices() - Start.");
    const std::string prefix = "CSrvDlgStep::StartNVServices() - ";
    // `wasRunning` decides whether a failed start is a run error or only traced; the lambda
    // returns whether the service started.
    auto start = [&](const char* name, const std::string& status, const std::string& traceName, bool wasRunning) {
        ShowStatus(page, status);
        const bool started = CService::StartServiceA(name, 1) != 0;
        WriteToOVSpLog(prefix + (started ? "Successfully started - " : "Failed to start - ") + traceName);
        if (!started && wasRunning) ReportNotRestarted(traceName);
        return started;
    };

    // The infrastructure the engines need, whether or not it ran before.
    struct Infrastructure {
        const char* name;
        UINT display;
        unsigned long wait;
    };
    for (const Infrastructure& service : {Infrastructure{"OVTIRPC", IDS_RPC_SERVER, 2000},
                                          Infrastructure{"OVSSvcControlSvr", IDS_SERVICE_CONTROLLER, 1000},
                                          Infrastructure{"OVSUnivDomainSvr", IDS_DOMAIN_SERVER, 0}}) {
        // An infrastructure service that is already running is skipped, and so is its pause.
        if (CService::IsStarted(service.name)) continue;
        // These start whether or not they ran before, so a failed start is only traced.
        start(service.name, Starting(service.display), service.name, false);
        // The pause follows the start whether or not it worked: 2000 ms after the RPC server, 1000
        // after the controller, none after the domain server.
        if (service.wait) Pause(service.wait);
    }

    // The engines that were running.
    struct Engine {
        unsigned long bit;
        CService::ServiceType object;
        UINT display;
        const char* traceName;
    };
    for (const Engine& engine : {Engine{kRunningMessageEngine, CService::MessageEngine, IDS_MESSAGE_ENGINE, "Message Engine"},
                                 Engine{kRunningDatabaseEngine, CService::DatabaseEngine, IDS_DATABASE_ENGINE, "DBEngine"},
                                 Engine{kRunningJobEngine, CService::JobEngine, IDS_JOB_ENGINE, "JobEngine"},
                                 Engine{kRunningTapeEngine, CService::TapeEngine, IDS_TAPE_ENGINE, "TapeEngine"}}) {
        // Only engines whose bit is set in the running mask are started, in this order.
        if (!(running & engine.bit)) continue;
        CService service(engine.object);
        start(service.Name(), Starting(engine.display), engine.traceName, true);
    }

    if (running & kRunningSnmp) {
        // For SNMP the status text names the service directly and is traced as well as shown.
        const std::string status = LoadEngineString(IDS_STARTING_SERVICE) + "SNMP";
        WriteToOVSpLog(prefix + status);
        start("SNMP", status, "SNMP", true);
    }

    const char* san = "OV SAN Agent";
    // The SAN agent is started only when it is installed and stopped; its failure never counts as
    // an error, and a success is followed by a one-second pause.
    if (CService::ServiceExists(san) && !CService::IsStarted(san)) {
        ShowStatus(page, Starting(IDS_SAN_TOPOLOGY));
        if (CService::StartServiceA(san, 1)) {
            WriteToOVSpLog(prefix + "Successfully started - " + san);
            Pause(1000);
        } else {
            WriteToOVSpLog(prefix + "cannot start - " + san);
        }
    }
    // Leaves the status line showing only the "starting" text.
    ShowStatus(page, LoadEngineString(IDS_STARTING_SERVICE));
    WriteToOVSpLog("CSrvDlgStep::StartNVServices() - End.");
}

void StartNTAgentService(unsigned long running, HWND page) {
    TraceScope trace("CSrvDlgStep::StartNTAgentService()");
    // Nothing happens unless the universal agent ran before the update.
    if (!(running & kRunningUniversalAgent)) return;
    ShowStatus(page, Starting(IDS_UNIVERSAL_AGENT));
    const char* name = "OVSUniversalAgent";
    if (CService::StartServiceA(name, 1)) {
        WriteToOVSpLog(std::string("CSrvDlgStep::StartNTAgentService() - Successfully started - ") + name);
    } else {
        WriteToOVSpLog(std::string("CSrvDlgStep::StartNTAgentService() - Failed to start - ") + name);
        ReportNotRestarted(name);
    }
}

void StartDBAService(HWND page) {
    TraceScope trace("CSrvDlgStep::StartDBAService()");
    for (const auto& service : {std::make_pair("DbxLinkService", static_cast<UINT>(IDS_DBA_RPC_SERVER)),
                                std::make_pair("DbxRemoteService", static_cast<UINT>(IDS_DBA_REMOTE_SERVICE))}) {
        // The DBA services are started whenever they are stopped; their failures are only traced.
        if (CService::IsStarted(service.first)) continue;
        ShowStatus(page, Starting(service.second));
        const bool started = CService::StartServiceA(service.first, 1) != 0;
        WriteToOVSpLog(std::string("CSrvDlgStep::StartDBAService() - ") +
                       (started ? "Successfully started - " : "Failed to start - ") + service.first);
    }
}

void StartTapeEngineServiceOnly(HWND page) {
    TraceScope trace("CSrvDlgStep::StartTapeEngineServiceOnly()");
    CService tape(CService::TapeEngine);
    // Already running: nothing is shown or traced.
    if (tape.IsStarted()) return;
    ShowStatus(page, Starting(IDS_TAPE_ENGINE));
    const bool started = tape.StartServiceA(1) != 0;
    WriteToOVSpLog(std::string("CSrvDlgStep::StartTapeEngineServiceOnly() - ") +
                   (started ? "Successfully started - " : "Failed to start - ") + "TapeEngine");
}

void StartDSService(unsigned long running, HWND page) {
    TraceScope trace("CSrvDlgStep::StartDSService()");
    // Called for every mask, but acts only when the discovery service ran before.
    if (!(running & kRunningDiscovery)) return;
    ShowStatus(page, Starting(IDS_DISCOVERY_SERVICE));
    const char* name = "OVSDiscoverySvc";
    if (CService::StartServiceA(name, 1)) {
        WriteToOVSpLog(std::string("CSrvDlgStep::StartDSService() - Successfully started - ") + name);
    } else {
        WriteToOVSpLog(std::string("CSrvDlgStep::StartDSService() - Failed to start - ") + name);
        ReportNotRestarted(name);
    }
}

bool StartServices(unsigned long mask, unsigned long running, bool universalAgent, HWND page) {
    TraceScope trace("CSrvDlgStep::StartServices()");
    ShowStatus(page, LoadEngineString(IDS_STARTING_SERVICE));
    if (mask & kBitServer) StartNVServices(running, page);
    // The agent service is tried when an NT or NAS agent is installed or the patch is the
    // universal agent's.
    if ((mask & (kBitNtAgent | kBitNasAgent)) || universalAgent) StartNTAgentService(running, page);
    if (mask & kDatabaseAgents) StartDBAService(page);
    if (mask & kOracleOrSapAgents) StartNTAgentService(running, page);
    if (mask & kBitLibraryOption) StartTapeEngineServiceOnly(page);
    // The discovery service needs no component bit; its running bit alone decides.
    StartDSService(running, page);
    // Each failure was reported as it happened, so the result is always true.
    return true;
}

CServiceRunState& ServiceRunState() {
    // One state per process, created on the first call.
    static CServiceRunState state;
    return state;
}
