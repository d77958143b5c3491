#pragma once
// Step 1559, on the wait page: makes the machine ready for the file copy. It closes the suite's
// programs, stops the services that hold the files to be replaced (remembering which were running, so
// the registry and services step starts exactly those again), ends the suite's processes where the
// answer file asks for it, clears the read-only attribute of files the patch replaces, and finds the
// folder that receives BACKINT for the SAP agent on Oracle.
//
// A process that cannot be ended leaves the machine as it was found: the services this step stopped
// are started again and the run goes to the quit step, so the product's setup fails.
#include <string>

#include "mender/install_step.h"

class CUpdateStep : public CInstallStep {
public:
    explicit CUpdateStep(const CSettings& settings);

    int DoModelessWork() override;

    void StopNVServices();
    void StopDBAService();
    void StopDSService();
    bool StopNTAgentService();
    void StopTapeEngineServiceOnly();
    bool TerminateUniversalAgentProcess(std::string* name);
    bool TerminateProductProcesses(std::string* name);
    static bool RemoveServiceDependency(const char* service, const char* dependencies);
    std::string SearchBackintDirectory();

    const std::string& IcfPath() const { return m_strIcfPath; }

private:
    int IcfKey(const char* key, int defaultValue) const;
    void Status(const std::string& text);
    // Stops a service (waiting for it) and records it as stopped by this step.
    bool Stop(const char* service);
    // Ends the run after a process could not be ended.
    int Abandon(const std::string& processName);
    // Universal-agent termination; false when a process could not be ended.
    bool UniversalAgentTermination(std::string* failed);
    void NormalAttributes(const std::string& file, const std::string& traceLine);
    void StopOracleNotice();

    std::string m_strIcfPath;
};

// The SAP archive folder below ORACLE_HOME's drive, "" when ORACLE_HOME is not set.
std::string GetSaparcPath();

// The BACKINT folder dialog ("SAP Oracle"): a folder the user confirms. Returns false on Cancel.
bool AskBackintFolder(HWND owner, std::string* folder);
