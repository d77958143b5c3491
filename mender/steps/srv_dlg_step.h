#pragma once
// Step 1555, after the files are copied: the product records get the new version and build of every
// updated part, each part's uninstall entry writes a verbose log, the database agents' keys get the
// new build, a restart is requested where a driver was replaced, and the services the update step
// stopped run again. Shown on the wait page with its status line; it always ends at the done step.
#include <string>

#include "mender/install_step.h"

class CSrvDlgStep : public CInstallStep {
public:
    explicit CSrvDlgStep(const CSettings& settings);

    int DoModelessWork() override;

    // Every installed part of the component mask in its fixed order, then the two uninstall entries
    // every run updates. Failures are traced; true.
    bool UpdateRegistry();
    bool StartServices();

    // The version word of a version library in the host's folder: build << 16 | major << 8 | minor;
    // 0 when the library cannot be loaded or does not answer both questions.
    static unsigned long GetVersionInfo(const std::string& library);
    // The word from the two answers of a version library ("6.61" and "1234").
    static unsigned long VersionWord(const std::string& versionText, const std::string& buildText);

    // Points the uninstall entry of an installer product code at a verbose log in the temporary folder.
    // True when the entry carries the log switch afterwards.
    static bool SetUninstallRegistryKeyForLog(const std::string& productCode, const std::string& logName);
    // Records in the product key that the machine must restart ("MustReboot" = 1).
    static bool MustRebootSystem();
    // The SQL Server version text of the machine ("" when none is installed).
    static std::string GetSQLVersion();

    // Sets "BuildNumber" (and for SQL "Version" and "Max_vdi_wait_time") in every sub-key of the
    // agents key whose name begins with the prefix (any case). False when the agents key is missing.
    static bool UpdateAgentKeys(const char* routine, const char* pathValue, const char* prefix,
                                bool sqlAgent, const std::string& sqlVersion);

private:
    struct Part;
    void UpdatePart(const Part& part);
    void UpdateSQLDBARegistry();
    void AfterNotesAgent();
    void RemoveAdminDotExe();
};
