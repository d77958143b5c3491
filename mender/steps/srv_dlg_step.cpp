/*
 * After the copy, updates the registry records of the product parts that are installed, then
 * restarts their services. UpdateRegistry goes through a fixed table of parts in order. UpdatePart
 * rewrites each part's product descriptor with a version word taken from the part's version
 * library. It also updates the agent subkeys and sets the uninstall command so it writes a verbose
 * log to the temp folder. Each registry value is recorded with the run journal before it changes.
 * If the registry update or the service start fails, the step goes to the quit step instead of the
 * done step.
 */
#include "mender/steps/srv_dlg_step.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/registry_key.h"
#include "common/sp_log.h"
#include "mender/engine_text.h"
#include "mender/host.h"
#include "mender/removal/run_journal.h"
#include "mender/resource.h"
#include "mender/run_switches.h"
#include "mender/service_restart.h"
#include "mender/srv_config.h"
#include "mender/srv_state.h"
#include "mender/update_component.h"
#include "tackle/pell_registry.h"
#include "tackle/product_struct.h"
#include "tackle/version_query.h"

namespace {

const char kProductKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\";
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kTrace[] = "CSrvDlgStep::UpdateRegistry() - ";

// Chooses which agent-key update, if any, follows the descriptor update of a part.
enum class Extra { None, Informix, Oracle, OracleServerless, Notes, OracleTimeFinder, Exchange, Sap };

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string TempFolder() {
    char folder[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(MAX_PATH, folder);
    return WithBackslash(length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string());
}

std::string ReadMachineString(const std::string& path, const char* name) {
    RegistryKey key;
    std::string value;
    if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) != ERROR_SUCCESS || !key.QueryString(name, &value))
        return std::string();
    return value;
}

// SETUP.INF of the patch: "1" in a key of section Setup.
bool SetupFlag(const char* key) {
    char value[16] = {};
    GetPrivateProfileStringA("Setup", key, "", value, sizeof value, host::FilePath("SETUP.INF").c_str());
    // Only the exact text "1" counts; a missing key or file reads as "", which is false.
    return std::strcmp(value, "1") == 0;
}

// The leading decimal number of a text (0 when it does not start with a digit).
unsigned long LeadingNumber(const char* text) {
    unsigned long value = 0;
    // For example, "12a" gives 12 and "x1" gives 0; no check is made for overflow.
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<unsigned long>(*text - '0');
    return value;
}

// The answer of one version-library export, into a buffer far larger than any answer (the libraries
// take no size), cut to the 31 characters of the suite's field.
std::string AskLibrary(HMODULE module, const char* exportName) {
    using Answer = DWORD(WINAPI*)(char*);
    auto answer = reinterpret_cast<Answer>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
    if (!answer) return std::string();
    std::vector<char> buffer(0x10000, '\0');
    answer(buffer.data());
    // Only up to 31 characters are kept; the answer stops at the first NUL within them.
    return std::string(buffer.data(), strnlen(buffer.data(), 31));
}

}  // namespace

// One row of the parts table. It links a component bit to its product record, its version library,
// its uninstall log and product code, and its extra agent work.
struct CSrvDlgStep::Part {
    unsigned long bit;
    const char* flagWord;      // in UpdateRegistry's trace
    const char* routine;       // "Update<routine>Registry"
    const char* registryName;  // the product record's name
    bool needsDescriptor;      // only a part whose record exists is updated
    bool alwaysStore;          // the version word is stored even when it is 0
    const char* versionLibrary;
    const char* uninstallLog;
    const char* productCode;
    Extra extra;
};

CSrvDlgStep::CSrvDlgStep(const CSettings& settings)
    : CInstallStep(settings, IDD_WAIT_PAGE, IDD_WAIT_PAGE, 0, IDD_DONE_STEP) {}

int CSrvDlgStep::DoModelessWork() {
    WriteToOVSpLog("CSrvDlgStep::DoModelessWork() - Start.");
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (SetupFlag("Alert")) WriteToOVSpLog("CSrvDlgStep::DoModelessWork() - This is alert installation");
    if (SetupFlag("UnivAg")) {
        WriteToOVSpLog("CSrvDlgStep::DoModelessWork() - Installing Universal Agent.");
        if (ServiceRunState().m_bRemoveAdminDotExe) {
            WriteToOVSpLog("CSrvDlgStep::DoModelessWork() - Remove admin.exe.");
            RemoveAdminDotExe();
        }
    }
    bool ok = true;
    // A stand-alone patch skips the registry update but still starts the services.
    if (!StandAlonePatch()) ok = UpdateRegistry();
    // StartServices is evaluated first, so services are started even after a failed registry
    // update.
    ok = StartServices() && ok;
    // Any failure sends the chain to the quit step, which rolls the run back.
    if (!ok) m_nNextStep = kQuitStep;
    SetCursor(cursor);
    WriteToOVSpLog("CSrvDlgStep::DoModelessWork() - End.");
    return NextStep();
}

bool CSrvDlgStep::StartServices() {
    return ::StartServices(ComponentState().m_dwMask, ServiceRunState().m_dwRunningServices, SetupFlag("UnivAg"),
                           GetSafeHwnd());
}

bool CSrvDlgStep::UpdateRegistry() {
    namespace c = srv_config;
    // The order of the rows is the order of the updates; only rows whose bit is in the component
    // mask are run.
    static const Part kParts[] = {
        {1, "BASE installed", "BASE", "LumoraAB", false, false, c::kVersionServer, "LNV_UNINSTALL.LOG", c::kCodeServer, Extra::None},
        {4, "NTAGENT_INSTALLED", "NTAGENT", "ClientAgentNT", false, false, c::kVersionNtAgent, "LNV_NTagent_UNINSTALL.LOG", c::kCodeNtAgent, Extra::None},
        {16, "NASAGENT_INSTALLED", "NASAGENT", "NAS_Agent", false, false, c::kVersionNasAgent, "LNV_NASOPT_UNINSTALL.LOG", c::kCodeNasAgent, Extra::None},
        {8192, "NLO_INSTALLED", "NLO", "SILO_OPTION", true, true, c::kVersionSiloOption, "LNV_NLO_UNINSTALL.LOG", c::kCodeSiloOption, Extra::None},
        {32768, "IBMO_INSTALLED", "IBMO", "IBM3494_Option", true, true, c::kVersionLibraryOption, "LNV_IBMO_UNINSTALL.LOG", c::kCodeLibraryOption, Extra::None},
        {65536, "TLO_INSTALLED", "TLO", "ChangerOption", true, true, c::kVersionChangerOption, "LNV_TLO_UNINSTALL.LOG", c::kCodeChangerOption, Extra::None},
        {16384, "DROPTION_INSTALLED", "DRO", "DisasterRecovery", true, true, c::kVersionDisasterRecovery, "LNV_DRO_UNINSTALL.LOG", c::kCodeDisasterRecovery, Extra::None},
        {131072, "IFMXDBA_INSTALLED", "IFMXDBA", "Informix_DBagent", true, false, c::kVersionInformixAgent, "LNV_INFORMIXDBA_UNINSTALL.LOG", c::kCodeInformixAgent, Extra::Informix},
        {262144, "IO_INSTALLED", "IO", "ImageOption", true, true, c::kVersionImageOption, "LNV_IO_UNINSTALL.LOG", c::kCodeImageOption, Extra::None},
        {524288, "SBO_INSTALLED", "SBO", "Serverless_Backup", true, true, c::kVersionServerlessOption, "LNV_SBO_UNINSTALL.LOG", c::kCodeServerlessOption, Extra::None},
        {2097152, "SAN_INSTALLED", "SAN", "EnterpriseLibOption", true, true, c::kVersionSanOption, "LNV_SAN_UNINSTALL.LOG", c::kCodeSanOption, Extra::None},
        {2, "SQLDBA_INSTALLED", "SQLDBA", "SQL_DBagent", false, true, c::kVersionSqlAgent, "LNV_SQL_UNINSTALL.LOG", c::kCodeSqlAgent, Extra::None},
        {256, "ORADBA_INSTALLED", "ORADBA", "ORACLE_DBagent", true, false, c::kVersionOracleAgent, "LNV_ORADBA_UNINSTALL.LOG", c::kCodeOracleAgents, Extra::Oracle},
        {512, "ORASBDBA_INSTALLED", "ORASBDBA", "ORACLE_Serverless", true, false, c::kVersionOracleServerless, "LNV_ORAServerlessDBA_UNINSTALL.LOG", c::kCodeOracleAgents, Extra::OracleServerless},
        {128, "NOTESDBA_INSTALLED", "NOTESDBA", "NOTES_DBagent", true, false, c::kVersionNotesAgent, "LNV_NOTES_DBA_UNINSTALL.LOG", c::kCodeNotesAgent, Extra::Notes},
        {2048, "ORATFDBA_INSTALLED", "ORATFDBA", "ORACLE_TimeFinder", true, false, c::kVersionOracleTimeFinder, "LNV_ORATimefinderDBA_UNINSTALL.LOG", c::kCodeOracleAgents, Extra::OracleTimeFinder},
        {64, "EXCHDBA_INSTALLED", "EXCHDBA", "Exchange_DBagent", true, false, c::kVersionExchangeAgent, "LNV_EXCHANGE_UNINSTALL.LOG", c::kCodeExchangeAgent, Extra::Exchange},
        {4096, "SAPDBA_INSTALLED", "SAPDBA", "SAPR3_DBagent", true, true, c::kVersionSapAgent, nullptr, c::kCodeOracleAgents, Extra::Sap},
    };

    WriteToOVSpLog("CSrvDlgStep::UpdateRegistry() - Start.");
    SetDlgItemText(IDC_STATUS, LoadEngineString(IDS_UPDATING_REGISTRIES));
    const CComponentState& components = ComponentState();
    for (const Part& part : kParts) {
        if (!components.Has(part.bit)) continue;
        WriteToOVSpLog(std::string(kTrace) + part.flagWord + ".");
        // The SQL agent (bit 2) has its own routine because its keys depend on the installed SQL
        // Server version.
        if (part.bit == 2)
            UpdateSQLDBARegistry();
        else
            UpdatePart(part);
    }
    // Entries every run points at a log, whatever is installed.
    SetUninstallRegistryKeyForLog(srv_config::kCodeRemoteOption, "LNV_RO_UNINSTALL.LOG");
    SetUninstallRegistryKeyForLog(srv_config::kCodeSybaseAgent, "LNV_SYBASEDBA_UNINSTALL.LOG");
    WriteToOVSpLog("CSrvDlgStep::UpdateRegistry() - End.");
    // Always returns true: failures inside the parts are only logged.
    return true;
}

void CSrvDlgStep::UpdatePart(const Part& part) {
    const std::string routine = std::string("CSrvDlgStep::Update") + part.routine + "Registry()";
    TraceScope trace(routine);
    CPellRegistry registry(1);
    tagProductStruct record;
    const bool found = registry.GetProductInfo(part.registryName, &record) != 0;
    const bool sapOnSql = ComponentState().m_bSapOnSql;
    // A part whose needsDescriptor is false is written even when no record was read, starting from
    // an empty record.
    if (found || !part.needsDescriptor) {
        const unsigned long word = GetVersionInfo(part.versionLibrary);
        // A version word of 0, meaning the library could not be read, keeps the old build unless
        // the part always stores it.
        if (word != 0 || part.alwaysStore) record.SetVersionBuild(word);
        record.UpdateCheckValue();
        // The old descriptor is recorded before it is overwritten, so the journal can restore it.
        RecordRegistryValueBeforeChange(HKEY_LOCAL_MACHINE, CPellRegistry::GetProductsKey(), part.registryName);
        if (!CPellRegistry::RegisterProduct(part.registryName, &record))
            WriteToOVSpLog(routine + " - Failed to update " + part.registryName + " product descriptor.");
        switch (part.extra) {
            case Extra::None: break;
            case Extra::Informix:
                UpdateAgentKeys("UpdateInformixRegistryKeys", "DbaIfxPath", "dbaifmx", false, std::string());
                break;
            case Extra::Oracle:
                UpdateAgentKeys("UpdateOracleRegistryKeys", "DbaOraPath", "dbaora", false, std::string());
                break;
            case Extra::OracleServerless:
                UpdateAgentKeys("UpdateOracleServerlessRegistryKeys", "DbaOraPath", "dbasboora", false, std::string());
                break;
            case Extra::OracleTimeFinder:
                UpdateAgentKeys("UpdateOracleTimefinderRegistryKeys", "DbaOraPath", "dbatfdora", false, std::string());
                break;
            case Extra::Exchange:
                UpdateAgentKeys("UpdateExchangeRegistryKeys", "DbaExchPath", "dbaexch", false, std::string());
                // Exchange agents are updated under two subkey prefixes, "dbaexch" and "dbaxchg".
                UpdateAgentKeys("UpdateExchangeRegistryKeys", "DbaExchPath", "dbaxchg", false, std::string());
                break;
            case Extra::Notes:
                UpdateAgentKeys("UpdateNotesRegistryKeys", "DbaNotesPath", "dbanotes", false, std::string());
                AfterNotesAgent();
                break;
            case Extra::Sap:
                // SAP's agent keys follow the database it runs on: the SQL keys with the SQL
                // Server version, otherwise the Oracle keys.
                if (sapOnSql)
                    UpdateAgentKeys("UpdateSQLagentRegistryKeys", "DbaSqlPath", "dbasql", true, GetSQLVersion());
                else
                    UpdateAgentKeys("UpdateOracleRegistryKeys", "DbaOraPath", "dbaora", false, std::string());
                break;
        }
    }
    // Only SAP has no log of its own in the table; its log name is chosen by whether SAP runs on
    // SQL.
    const char* log = part.uninstallLog ? part.uninstallLog
                                        : (sapOnSql ? "LNV_SAPSQL_UNINSTALL.LOG" : "LNV_SAPORA_UNINSTALL.LOG");
    // The uninstall key is set even when the descriptor step above was skipped.
    if (!SetUninstallRegistryKeyForLog(part.productCode, log))
        WriteToOVSpLog(routine + " - Didn't update " + part.routine + " uninstall registry key.");
}

void CSrvDlgStep::UpdateSQLDBARegistry() {
    const std::string prefix = "CSrvDlgStep::UpdateSQLDBARegistry() - ";
    TraceScope trace("CSrvDlgStep::UpdateSQLDBARegistry()");
    CPellRegistry registry(1);
    tagProductStruct record;
    if (registry.GetProductInfo("SQL_DBagent", &record))
        WriteToOVSpLog(prefix + "Successfully got SQL agent product information.");
    else
        WriteToOVSpLog(prefix + "Failed to get SQL agent product information.");

    WriteToOVSpLog(prefix + "Get SQL agent version from " + host::FilePath(srv_config::kVersionSqlAgent));
    const unsigned long word = GetVersionInfo(srv_config::kVersionSqlAgent);
    // The middle byte of the word is the major version; for example a word of 80872706 logs 5.
    WriteToOVSpLog(prefix + "Sql agent version = " + std::to_string((word >> 8) & 0xFF));
    // Unlike UpdatePart, the word is stored even when it is 0.
    record.SetVersionBuild(word);
    record.UpdateCheckValue();
    WriteToOVSpLog(prefix + "Create product descriptor for SQL agent");
    RecordRegistryValueBeforeChange(HKEY_LOCAL_MACHINE, CPellRegistry::GetProductsKey(), "SQL_DBagent");
    if (CPellRegistry::RegisterProduct("SQL_DBagent", &record))
        WriteToOVSpLog(prefix + "Successfully created SQL agent product descriptor");
    else
        WriteToOVSpLog(prefix + "Failed to creat SQL agent product descriptor");

    const std::string sqlVersion = GetSQLVersion();
    WriteToOVSpLog(prefix + "Sql server version = " + sqlVersion);
    // Any version not starting with "6", including an empty one when SQL Server is not found,
    // takes the branch for version 7 or above.
    if (sqlVersion.compare(0, 1, "6") != 0) {
        WriteToOVSpLog(prefix + "Sql server version 7 or above");
        WriteToOVSpLog(prefix + "Remove SQL 6 registry keys.");
        WriteToOVSpLog("CSrvDlgStep::UpdateSQLDBARegistry() ----->Successfully removed SQL 6 registry keys.");
        UpdateAgentKeys("UpdateSQLagentRegistryKeys", "DbaSqlPath", "dbasql", true, sqlVersion);
    } else {
        WriteToOVSpLog(prefix + "Sql server version 6");
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "DSAgent\\CurrentVersion\\Agent\\dbasql60",
                     KEY_ALL_ACCESS) == ERROR_SUCCESS)
            key.SetString("BuildNumber", std::to_string(word >> 16));
        CPellRegistry::DeleteAgentSubKeys("DSAgent\\CurrentVersion\\Agent\\dbasql70", 1);
    }
    if (!SetUninstallRegistryKeyForLog(srv_config::kCodeSqlAgent, "LNV_SQL_UNINSTALL.LOG"))
        WriteToOVSpLog(prefix + "Didn't update SQLDBA uninstall registry key.");
}

// Sets BuildNumber in each agent subkey whose name starts with the prefix. For SQL agents it also
// sets Version and Max_vdi_wait_time. It returns false only when the agent key cannot be opened.
bool CSrvDlgStep::UpdateAgentKeys(const char* routine, const char* pathValue, const char* prefix, bool sqlAgent,
                                  const std::string& sqlVersion) {
    const std::string trace = std::string("CSrvDlgStep::") + routine + "()";
    TraceScope scope(trace);
    const bool notes = std::strcmp(prefix, "dbanotes") == 0;
    RegistryKey agents;
    if (agents.Open(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "DSAgent\\CurrentVersion\\agent", KEY_READ) !=
        ERROR_SUCCESS) {
        WriteToOVSpLog(trace + " - Failed to open the agent registry key.");
        return false;
    }
    const std::string library =
        WithBackslash(ReadMachineString(std::string(kProductKey) + "DSAgent\\path", pathValue)) +
        srv_config::kAgentVersionLibrary;
    const std::string build = TackleGetBuildString(library);
    const std::string version = sqlAgent ? TackleGetVersionString(library) : std::string();
    const size_t length = std::strlen(prefix);
    for (const std::string& name : agents.SubKeyNames()) {
        if (notes) WriteToOVSpLog(trace + " - Enumerated subkey --> " + name);
        // Compares only the first length characters without regard to case; for example prefix
        // "dbaora" matches "DBAORA_inst1" and not "dbaor".
        if (name.size() < length || CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name.c_str(), static_cast<int>(length),
                                                   prefix, static_cast<int>(length)) != CSTR_EQUAL) {
            if (notes) WriteToOVSpLog(trace + " - *" + name + "* doesn't match with *dbanotes*");
            continue;
        }
        if (notes) WriteToOVSpLog(trace + " - Found *dbanotes*");
        RegistryKey agent;
        const bool opened = agent.Open(agents.Handle(), name, KEY_WRITE | KEY_READ) == ERROR_SUCCESS;
        const bool set = opened && agent.SetString("BuildNumber", build) == ERROR_SUCCESS;
        if (notes)
            WriteToOVSpLog(trace + (set ? " - Successfully set the value of *BuildNumber*"
                                        : " - Failed to set the value of *BuildNumber*"));
        // A subkey that could not be opened is skipped; non-SQL agents only get BuildNumber.
        if (!opened || !sqlAgent) continue;
        agent.SetString("Version", version);
        if (sqlVersion.compare(0, 1, "6") == 0) {
            WriteToOVSpLog(trace + " - SQL 6 agent doesn't have Max_vdi_wait_time registry value, so we don't need to update.");
        } else {
            WriteToOVSpLog(trace + " - Update Max_vdi_wait_time registry value");
            // Version-6 agents are left without this value; all others get 120000.
            if (agent.SetDword("Max_vdi_wait_time", 120000) == ERROR_SUCCESS)
                WriteToOVSpLog(trace + " - Successfullly updated Max_vdi_wait_time registry value");
            else
                WriteToOVSpLog(trace + " - Failed to update Max_vdi_wait_time registry value");
        }
    }
    return true;
}

void CSrvDlgStep::AfterNotesAgent() {
    RegistryKey feature;
    const bool openFiles = feature.Open(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "DSAgent\\feature", KEY_READ) ==
                               ERROR_SUCCESS &&
                           feature.HasValue("OVBACKUPAGENT");
    if (openFiles) {
        WriteToOVSpLog(std::string(kTrace) + "NOTES OPNF is installed. We need to reboot the system.");
        MustRebootSystem();
    } else {
        WriteToOVSpLog(std::string(kTrace) + "NOTES OPNF is not installed. We don't need to reboot the system.");
    }
}

// For example, version "5.2" with build "1234" gives (1234 << 16) + (5 << 8) + 2 = 80872706; an
// empty text gives 0, and a text without a dot gives minor 0.
unsigned long CSrvDlgStep::VersionWord(const std::string& versionText, const std::string& buildText) {
    if (versionText.empty() || buildText.empty()) return 0;
    const unsigned long build = LeadingNumber(buildText.c_str());
    const unsigned long major = LeadingNumber(versionText.c_str());
    const size_t dot = versionText.find('.');
    const unsigned long minor = dot == std::string::npos || dot == 0 ? 0 : LeadingNumber(versionText.c_str() + dot + 1);
    return (build << 16) + ((major & 0xFF) << 8) + (minor & 0xFF);
}

unsigned long CSrvDlgStep::GetVersionInfo(const std::string& library) {
    TraceScope trace("GetVersionInfo()");
    HMODULE module = LoadLibraryExA(host::FilePath(library).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return 0;
    const std::string build = AskLibrary(module, "NvvGetBuildNumberA");
    const std::string version = AskLibrary(module, "NvvGetVersionA");
    // The library is freed only after both answers have been copied into strings.
    FreeLibrary(module);
    return VersionWord(version, build);
}

bool CSrvDlgStep::SetUninstallRegistryKeyForLog(const std::string& productCode, const std::string& logName) {
    const std::string prefix = "UISETUP - SetUninstallRegistryKeyForLog() - ";
    const std::string path = kUninstallKey + productCode;
    WriteToOVSpLog(prefix + path);
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        WriteToOVSpLog(prefix + "Failed to open - " + path);
        return false;
    }
    WriteToOVSpLog(prefix + "Successfully opened - " + path);
    std::string command;
    if (!key.QueryString("UninstallString", &command)) {
        WriteToOVSpLog(prefix + "Failed to read the Uninstall String");
        return false;
    }
    if (command.empty()) {
        WriteToOVSpLog(prefix + "Uninstall String is empty!");
        return false;
    }
    // The search is case-sensitive, so only the lowercase "/l*v" counts as already present.
    if (command.find("/l*v") != std::string::npos) {
        WriteToOVSpLog(prefix + "found /L*V. No need to update.");
        return true;
    }
    // Everything after the first '}' is dropped, so "msiexec /x{code} /q" becomes "msiexec
    // /x{code}" followed by the log switch.
    const size_t brace = command.find('}');
    if (brace == std::string::npos) {
        WriteToOVSpLog(prefix + "Failed to get } in the Uninstall String");
        return false;
    }
    // The log goes to the temp folder; when no temp folder is found, only the bare log name is
    // written.
    const std::string value = command.substr(0, brace + 1) + " /l*v \"" + TempFolder() + logName + "\"";
    // Stored with its own length (and terminator), nothing beyond it. The old string is recorded first,
    // for a run that stops and for the removal of the patch.
    RecordRegistryValueBeforeChange(HKEY_LOCAL_MACHINE, path, "UninstallString");
    if (key.SetString("UninstallString", value) != ERROR_SUCCESS) {
        WriteToOVSpLog(prefix + "Failed to update the Uninstall String - " + value);
        return false;
    }
    WriteToOVSpLog(prefix + "Successfully updated the Uninstall String - " + value);
    return true;
}

bool CSrvDlgStep::MustRebootSystem() {
    const std::string prefix = "UISETUP - MustRebootSystem() - ";
    const std::string path = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
    WriteToOVSpLog(prefix + "Start");
    RegistryKey key;
    LONG status = key.Open(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS);
    bool ok = false;
    if (status != ERROR_SUCCESS) {
        WriteToOVSpLog(prefix + "Failed to open " + path + " registry key. Reason:  " +
                       GetLastErrorText(static_cast<DWORD>(status)));
    } else {
        WriteToOVSpLog(prefix + "Successfully opened " + path + " registry key");
        // The value 1 is written to MustReboot in the product key; the method returns false if the
        // key cannot be opened or the value cannot be set.
        status = key.SetDword("MustReboot", 1);
        ok = status == ERROR_SUCCESS;
        if (ok)
            WriteToOVSpLog(prefix + "Successfully created *MustReboot* registry value");
        else
            WriteToOVSpLog(prefix + "Failed to create *MustReboot* registry value. Reason:  " +
                           GetLastErrorText(static_cast<DWORD>(status)));
    }
    WriteToOVSpLog(prefix + "End");
    return ok;
}

std::string CSrvDlgStep::GetSQLVersion() {
    RegistryKey key;
    std::string version;
    // Three places are tried in turn: the default instance's key, then the first name in
    // InstalledInstances, then nothing. "" comes back when none of them has a version.
    if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\CurrentVersion", KEY_READ) ==
        ERROR_SUCCESS) {
        key.QueryString("CurrentVersion", &version);
        return version;
    }
    const std::string server = "SOFTWARE\\Microsoft\\Microsoft SQL Server";
    RegistryKey instances;
    std::vector<std::string> names;
    if (instances.Open(HKEY_LOCAL_MACHINE, server, KEY_READ) == ERROR_SUCCESS &&
        instances.QueryMultiString("InstalledInstances", &names) && !names.empty()) {
        RegistryKey instance;
        if (instance.Open(HKEY_LOCAL_MACHINE, server + "\\" + names.front() + "\\MSSQLServer\\CurrentVersion",
                          KEY_READ) == ERROR_SUCCESS)
            instance.QueryString("CurrentVersion", &version);
        return version;
    }
    RegistryKey cluster;
    if (cluster.Open(HKEY_LOCAL_MACHINE, "Cluster", KEY_READ) == ERROR_SUCCESS)
        WriteToOVSpLog("UISETUP - GetSQLVersion() - Cluster server with no SQL");
    return version;
}

void CSrvDlgStep::RemoveAdminDotExe() {
    WriteToOVSpLog("CSrvDlgStep - RemoveAdminDotExe() - Start.");
    const std::string home =
        WithBackslash(ReadMachineString(std::string(kProductKey) + "UniversalClientAgent\\Common", "Path"));
    const std::string file = home + "admin.exe";
    WriteToOVSpLog("CSrvDlgStep - RemoveAdminDotExe() - Delete the following file:");
    WriteToOVSpLog(file);
    // With no agent home folder, nothing is deleted and the failure line is written.
    if (!home.empty() && DeleteFileA(file.c_str()))
        WriteToOVSpLog("CSrvDlgStep - RemoveAdminDotExe() - Successfully removed admin.exe");
    else
        WriteToOVSpLog("CSrvDlgStep - RemoveAdminDotExe() - Failed to remove admin.exe");
    WriteToOVSpLog("CSrvDlgStep - RemoveAdminDotExe() - End.");
}
