/*
 * Decides whether this patch fits the machine, and shows its page only when it does not.
 * IsEnvironmentOK takes the first setup code for which SETUP.INF gives an update build range and
 * copies that part's row into the process-wide ComponentState. IsProductBuildOK then checks, in
 * order, that the part is installed, that its build meets the row's minimum, that the range
 * exists, that the part's home folder can be found, and that the build lies in the range. Success
 * leaves the part's mask bit and home folder in ComponentState and its product type in the
 * settings. Each failure adds a condition line to the page and, in a batch run, to the error
 * summary.
 */
#include "mender/steps/check_environment_step.h"

#include <cstring>

#include "common/message_box.h"
#include "common/registry_key.h"
#include "common/sp_log.h"
#include "mender/engine_text.h"
#include "mender/error_report.h"
#include "mender/host.h"
#include "mender/resource.h"
#include "mender/step_runner.h"
#include "mender/update_component.h"
#include "tackle/pell_registry.h"
#include "tackle/setup_inf.h"

namespace {

// The open-files agent's product type, shared by both tables below; matching it also sets the
// state's open-files flag.
constexpr long kOpenFilesProductType = 268435456;

// The setup codes in the order they are tried: the first with an update range in SETUP.INF decides.
struct SetupKind {
    // The code looked up in SETUP.INF's update ranges.
    const char* code;
    // Goes into the trace and into m_strKindWord.
    const char* word;
    // Stored in the settings, then used to find the kComponents row and to choose the home-folder
    // lookup.
    long productType;
    // Copied to the state's database-agent flag, which makes presence depend on finding the
    // agent's folder.
    bool databaseAgent;
};
// The order decides when SETUP.INF holds several ranges. For example, with ranges for both NVNT
// and OPTDRO the kind is BASE. The disaster-recovery range is then checked separately by
// CheckDisasterRecovery.
const SetupKind kSetupKinds[] = {
    {"NVNT", "BASE", 133, false},
    {"NTAGENT", "NTagent", 36, false},
    {"OPTNLO", "NLO", 84, false},
    {"OPTIBM", "IBMO", 135, false},
    {"OPTTLO", "TLO", 35, false},
    {"OPTDRO", "DRO", 30, false},
    {"OPTIO", "IO", 33, false},
    {"OPTSBO", "SBO", 104, false},
    {"OPNF", "OPNF", kOpenFilesProductType, false},
    {"OPTSAN", "SAN", 65, false},
    {"NASAGENT", "NAS", 126, false},
    {"W95AGENT", "95agent", 62, false},
    {"DBASQL", "SQL agent", 37, true},
    {"DBAEXCH", "EXCHANGE agent", 40, true},
    {"DBANOTE", "NOTES agent", 41, true},
    {"DBAORACLE", "ORACLE agent", 38, true},
    {"DBAORACLESB", "ORACLE SERVERLESS agent", 124, true},
    {"DBAORACLEFT", "ORACLE FASTRAX agent", 125, true},
    {"DBAORACLETF", "ORACLE TIMEFINDER agent", 120, true},
    {"DBASAP", "SAP agent", 39, true},
    {"DBAIFMX", "INFORMIX agent", 58, true},
};

// The product part behind a product type. An exists value of -1 means: decided by the search for
// the part's folder (database agents) or by the open-files agent's records; -2: the settings' word.
struct ComponentRow {
    // Matched against the chosen kind's productType; each kind's type has exactly one row here.
    long productType;
    // The name under which CPellRegistry holds the installed build.
    const char* registryName;
    // The bit set in the state's mask, and the key for the home folder, when the check passes.
    unsigned long bit;
    const char* code;
    // The lowest installed build accepted; a lower one is reported as "not installed".
    int minBuild;
    // 1 means taken as present. -1 means false at first, with IsProductBuildOK deciding for
    // database agents and open files. -2 means taken from the settings' NorvaleExists.
    int exists;
};
// IsEnvironmentOK copies every field of the matching row into the component; rows for other types
// are skipped.
const ComponentRow kComponents[] = {
    {133, "LumoraAB", kBitBase, "NVNT", 1125, -2},
    {37, "SQL_DBagent", kBitSqlAgent, "DBASQL", 393, -1},
    {36, "ClientAgentNT", kBitNtAgent, "NTAGENT", 1068, 1},
    {126, "NAS_Agent", kBitNasAgent, "NASAGENT", 1068, 1},
    {62, "ClientAgent95", kBitW95Agent, "W95AGENT", 9999, 1},
    {40, "Exchange_DBagent", kBitExchangeAgent, "DBAEXCH", 509, -1},
    {41, "NOTES_DBagent", kBitNotesAgent, "DBANOTE", 352, -1},
    {38, "ORACLE_DBagent", kBitOracleAgent, "DBAORACLE", 515, -1},
    {124, "ORACLE_Serverless", kBitOracleServerless, "DBAORACLESB", 515, -1},
    {125, "ORACLE_Fastrax", kBitOracleFastrax, "DBAORACLEFT", 515, -1},
    {120, "ORACLE_TimeFinder", kBitOracleTimeFinder, "DBAORACLETF", 539, -1},
    {39, "SAPR3_DBagent", kBitSapAgent, "DBASAP", 393, -1},
    {84, "SILO_OPTION", kBitSiloOption, "OPTNLO", 259, 1},
    {30, "DisasterRecovery", kBitDisasterRecovery, "OPTDRO", 700, 1},
    {135, "IBM3494_Option", kBitIbm3494Option, "OPTIBM", 41, 1},
    {35, "ChangerOption", kBitChangerOption, "OPTTLO", 494, 1},
    {58, "Informix_DBagent", kBitInformixAgent, "DBAIFMX", 274, -1},
    {33, "ImageOption", kBitImageOption, "OPTIO", 391, 1},
    {104, "Serverless_Backup", kBitServerlessBackup, "OPTSBO", 391, 1},
    {kOpenFilesProductType, "", kBitOpenFiles, "OPNF", 820, -1},
    {65, "EnterpriseLibOption", kBitSanOption, "OPTSAN", 320, 1},
};

// Agent keys handed to CPellRegistry::GetDBAgentHomeDir, tried in list order. A SAP agent reuses
// the SQL or Oracle list, depending on the database SETUP.INF names.
const char* const kSqlKeys[] = {"DSAgent\\CurrentVersion\\Agent\\dbasql60", "DSAgent\\CurrentVersion\\Agent\\dbasql70",
                                "DSAgent\\CurrentVersion\\Agent\\dbasql"};
const char* const kOracleKeys[] = {"DSAgent\\CurrentVersion\\Agent\\dbaora7@", "DSAgent\\CurrentVersion\\Agent\\dbaora8@"};
const char* const kExchangeKeys[] = {"DSAgent\\CurrentVersion\\Agent\\dbaexch", "DSAgent\\CurrentVersion\\Agent\\dbaxchg2",
                                     "DSAgent\\CurrentVersion\\Agent\\dbaxchg3"};
const char* const kNotesKeys[] = {"DSAgent\\CurrentVersion\\Agent\\dbanotes"};
const char* const kInformixKeys[] = {"DSAgent\\CurrentVersion\\Agent\\dbaifmx@"};
const char* const kTimeFinderKeys[] = {"DSAgent\\CurrentVersion\\Agent\\dbatfdora@"};
const char* const kServerlessKeys[] = {"DSAgent\\CurrentVersion\\Agent\\dbasboora@"};
const char* const kFastraxKeys[] = {"DSAgent\\CurrentVersion\\Agent\\dbafboora@"};

// The open-files agent's product key; it holds BuildNumber and ConfigurationPath.
constexpr char kOpnfKey[] = "SOFTWARE\\Orvindel\\OV OPNF\\CurrentVersion";
// The open-files agent's service key; an ImagePath value there is required for the agent to count
// as installed.
constexpr char kOpnfServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\OpenFilesService";
// Its "Path" value is the NAS agent's home folder.
constexpr char kNasAgentKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\NASAgent\\Common";

// Trace prefixes for the two checking routines.
const char kEnvironment[] = "CCheckEnvironmentStep::IsEnvironmentOK () - ";
const char kBuild[] = "CCheckEnvironmentStep::IsProductBuildOK () - ";

// Lets file names be appended directly. An empty folder stays empty, so the later empty check
// still catches it.
std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string SetupInfPath() { return host::FilePath("SETUP.INF"); }

// A missing section or key gives an empty string; values are cut at 259 characters.
std::string ReadSetupInf(const char* section, const char* key) {
    char text[260] = {};
    GetPrivateProfileStringA(section, key, "", text, sizeof text, SetupInfPath().c_str());
    return text;
}

// Case-insensitive, so only the exact text "1" counts; "yes" or "2" do not.
bool SetupFlagIsOne(const char* key) { return _stricmp(ReadSetupInf("Setup", key).c_str(), "1") == 0; }

// True when SETUP.INF has an update build range for the code; low and high receive its bounds.
bool UpdateRange(const char* code, int* low, int* high) {
    CSetupInf inf;
    inf.SetNorvalesetupINFName(SetupInfPath().c_str());
    return inf.GetUpdateBuildNoRange(code, low, high) != 0;
}

// Reads the open-files agent's key and one of its values, with the trace lines of `routine`.
bool QueryOpnfValue(const char* routine, const char* path, const char* name, RegistryKey* key) {
    // The key is opened into the caller's object, so the caller can read the value afterwards.
    // Only the value's existence is checked here, not its type or contents.
    const std::string prefix = std::string("UISETUP - ") + routine + " - ";
    LONG status = key->Open(HKEY_LOCAL_MACHINE, path, KEY_READ);
    if (status != ERROR_SUCCESS) {
        WriteToOVSpLog(prefix + "Failed to open " + path + " registry key. REASON: " + GetLastErrorText(status));
        return false;
    }
    WriteToOVSpLog(prefix + "Successfully opened *" + path + "* registry key");
    DWORD type = 0;
    status = RegQueryValueExA(key->Handle(), name, nullptr, &type, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        WriteToOVSpLog(prefix + "Failed to query *" + name + "* registry value. REASON: " + GetLastErrorText(status));
        return false;
    }
    return true;
}

}  // namespace

// Installed means that both the product key opens and the service key carries an ImagePath value.
bool IsOpnfInstalled() {
    TraceScope trace("UISETUP - IsOpnfInstalled()");
    RegistryKey product;
    LONG status = product.Open(HKEY_LOCAL_MACHINE, kOpnfKey, KEY_READ);
    if (status != ERROR_SUCCESS) {
        WriteToOVSpLog(std::string("UISETUP - IsOpnfInstalled() - Failed to open ") + kOpnfKey +
                       " registry key. REASON: " + GetLastErrorText(status));
        return false;
    }
    WriteToOVSpLog(std::string("UISETUP - IsOpnfInstalled() - Successfully opened *") + kOpnfKey + "* registry key");
    RegistryKey service;
    if (!QueryOpnfValue("IsOpnfInstalled()", kOpnfServiceKey, "ImagePath", &service)) return false;
    WriteToOVSpLog("UISETUP - IsOpnfInstalled() - Successfully queried *ImagePath* registry value");
    return true;
}

// Tries a DWORD first, then a decimal string. A non-numeric string yields 0, which then fails the
// minimum build of 820.
bool GetOpnfBuildNumber(unsigned long* build) {
    TraceScope trace("UISETUP - GetOpnfBuildNumber()");
    RegistryKey key;
    if (!QueryOpnfValue("GetOpnfBuildNumber()", kOpnfKey, "BuildNumber", &key)) return false;
    DWORD number = 0;
    std::string text;
    if (!key.QueryDword("BuildNumber", &number)) {
        if (!key.QueryString("BuildNumber", &text)) return false;
        number = strtoul(text.c_str(), nullptr, 10);
    }
    *build = number;
    WriteToOVSpLog("UISETUP - GetOpnfBuildNumber() - Successfully queried *BuildNumber* registry value. BuildNumber=" +
                   std::to_string(number));
    return true;
}

// The configuration path serves as the agent's home folder.
bool GetOpnfHomeDir(std::string* folder) {
    TraceScope trace("UISETUP - GetOpnfHomeDir()");
    RegistryKey key;
    if (!QueryOpnfValue("GetOpnfHomeDir()", kOpnfKey, "ConfigurationPath", &key)) return false;
    if (!key.QueryString("ConfigurationPath", folder)) return false;
    WriteToOVSpLog("UISETUP - GetOpnfHomeDir() - Successfully queried *ConfigurationPath* registry value");
    return true;
}

// The dialog template serves as both step and template identifier; the update step follows when
// the page is skipped.
CCheckEnvironmentStep::CCheckEnvironmentStep(const CSettings& settings)
    : CInstallStep(settings, IDD_CHECK_ENVIRONMENT_STEP, IDD_CHECK_ENVIRONMENT_STEP, 0, IDD_UPDATE_STEP) {}

// The whole check runs here, before the runner decides whether to show the page. Its results are
// therefore in ComponentState and the settings before the next step is built.
bool CCheckEnvironmentStep::QueryDisplayStep() {
    WriteToOVSpLog("CCheckEnvironmentStep::QueryDisplayStep()");
    return !IsEnvironmentOK();
}

// The page only appears after a failed check, so Continue ends the run with end result 0, or 2
// when the reboot flag is set.
BOOL CCheckEnvironmentStep::OnInitDialog() {
    CInstallStep::OnInitDialog();
    SetDlgItemText(IDC_CONDITIONS, m_strConditions);
    m_nNextStep = kStepDone;   // Continue ends the run; nothing has been changed
    // The focus on Continue, not in the text (which would show all selected).
    if (HWND button = GetDlgItem(IDOK)) ::SetFocus(button);
    // FALSE because the focus was set by hand; TRUE would let the dialog place the default focus.
    return FALSE;
}

int CCheckEnvironmentStep::DoModelessWork() {
    // Nobody reads the page of an unattended run: the update program learns from the error summary
    // that this product was not updated.
    if (m_settings.BatchOperation())
        for (const std::string& condition : m_conditions) WriteErrorSummaryTo(ErrorSummaryPathFor(host::ProgramPath()), condition);
    return 0;
}

// Keeps the list for the error summary and the "- message" lines for the page's text.
void CCheckEnvironmentStep::AddCondition(const std::string& message) {
    m_conditions.push_back(message);
    m_strConditions += "- " + message + "\r\n";
}

bool CCheckEnvironmentStep::IsEnvironmentOK() {
    WriteToOVSpLog(std::string(kEnvironment) + "Start");
    CComponentState& state = ComponentState();
    // Stays null when no setup code has a range; that leads to the Discovery, universal agent and
    // alert check below.
    const SetupKind* kind = nullptr;
    for (const SetupKind& candidate : kSetupKinds) {
        int low = 0, high = 0;
        if (UpdateRange(candidate.code, &low, &high)) {
            kind = &candidate;
            break;
        }
    }
    bool ok = false;
    if (kind) {
        WriteToOVSpLog(std::string(kEnvironment) + "This is " + kind->word + " setup");
        m_strKindWord = kind->word;
        m_settings.ProductType(kind->productType);
        state.m_bDatabaseAgent = kind->databaseAgent;
        if (kind->productType == kOpenFilesProductType) state.m_bOpenFiles = true;
        // Any other SAP value leaves both flags as they were. If neither is set, GetDBAHomeDir has
        // no keys and the agent counts as not installed.
        if (std::strcmp(kind->code, "DBASAP") == 0) {
            const std::string sap = ReadSetupInf("ProductInfo", "SAP");
            if (_stricmp(sap.c_str(), "ORACLE") == 0) {
                state.m_bSapOnOracle = true;
                state.m_bSapOnSql = false;
            } else if (_stricmp(sap.c_str(), "SQL") == 0) {
                state.m_bSapOnSql = true;
                state.m_bSapOnOracle = false;
            }
        }
        CUpdateComponent& component = state.m_component;
        CSetupInf inf;
        inf.SetNorvalesetupINFName(SetupInfPath().c_str());
        component.m_strSetupProductName = inf.GetSetupProductName();
        for (const ComponentRow& row : kComponents) {
            if (row.productType != kind->productType) continue;
            component.m_strRegistryProductName = row.registryName;
            component.m_strSetupCode = row.code;
            component.m_nMinBuild = row.minBuild;
            component.m_dwComponentBit = row.bit;
            // For -1 this gives false; IsProductBuildOK replaces it for database agents and open
            // files.
            component.m_bExists = row.exists == -2 ? m_settings.NorvaleExists() != 0 : row.exists == 1;
        }
        ok = IsProductBuildOK();
        int low = 0, high = 0;
        // Checked only when the main part passed. Its outcome does not change ok; success only
        // adds the disaster-recovery bit and folder.
        if (ok && UpdateRange("OPTDRO", &low, &high)) CheckDisasterRecovery();
    } else if (SetupFlagIsOne("Discovery") || SetupFlagIsOne("UnivAg") || SetupFlagIsOne("Alert")) {
        ok = true;
    } else {
        const std::string message = LoadEngineString(IDS_NO_UPDATE_INFORMATION);
        AddCondition(message);
        WriteToOVSpLog(kEnvironment + message);
    }
    WriteToOVSpLog(std::string(kEnvironment) + "End");
    return ok;
}

// Example: BASE, minimum 1125, range 1130–1140. Installed 1100 fails as "not installed". Installed
// 1128 passes the minimum but fails the range with the wrong-service-pack text. Installed 1135
// passes if the home folder is found.
bool CCheckEnvironmentStep::IsProductBuildOK() {
    WriteToOVSpLog(std::string(kBuild) + "Start");
    CComponentState& state = ComponentState();
    // A copy, so the checks read the row chosen in IsEnvironmentOK.
    const CUpdateComponent component = state.m_component;
    const std::string notInstalled =
        InsertArguments(LoadEngineString(IDS_CONDITION_NOT_INSTALLED), component.m_strSetupProductName);
    // Every failure ends the trace section. An empty message adds no condition.
    auto fail = [&](const std::string& message) {
        if (!message.empty()) AddCondition(message);
        WriteToOVSpLog(std::string(kBuild) + "End");
        return false;
    };

    bool exists = component.m_bExists;
    char dbaHome[MAX_PATH + 1] = {};
    if (state.m_bDatabaseAgent) {
        WriteToOVSpLog(std::string(kBuild) + "This is dbagent installation");
        // For database agents, presence means a home folder was found; that folder is reused
        // below.
        exists = GetDBAHomeDir(dbaHome, sizeof dbaHome);
    } else if (state.m_bOpenFiles) {
        WriteToOVSpLog(std::string(kBuild) + "This is OPNF installation");
        exists = IsOpnfInstalled();
    }
    if (!exists) {
        WriteToOVSpLog(kBuild + notInstalled);
        return fail(notInstalled);
    }

    unsigned long existing = 0;
    // GetOpnfBuildNumber's result is not checked: on failure existing stays 0 and fails the
    // minimum of 820.
    if (state.m_bOpenFiles) {
        GetOpnfBuildNumber(&existing);
    } else {
        CPellRegistry registry;
        existing = registry.GetBuildNumber(component.m_strRegistryProductName.c_str());
    }
    // A part the registry has no build for gives 0 here and fails any positive minimum.
    if (existing < static_cast<unsigned long>(component.m_nMinBuild)) {
        WriteToOVSpLog(kBuild + notInstalled +
                       ", Existing build number is less than the build number we allow for update with Service Pack");
        return fail(notInstalled);
    }

    int low = 0, high = 0;
    if (!UpdateRange(component.m_strSetupCode.c_str(), &low, &high)) {
        WriteToOVSpLog(std::string(kBuild) + "Could not get proper update build number range");
        return fail(LoadEngineString(IDS_NO_UPDATE_INFORMATION));
    }

    std::string home;
    const long type = m_settings.ProductType();
    char buffer[MAX_PATH + 1] = {};
    unsigned long size = sizeof buffer;
    // The base server and its options (the types listed) live in the base product's home folder;
    // agents have their own folders.
    switch (type) {
        case 30: case 33: case 35: case 65: case 84: case 104: case 133: case 135:
            WriteToOVSpLog(std::string(kBuild) + "Get Base home directory");
            if (CPellRegistry::GetNorvaleHomeDir(buffer, &size)) home = buffer;
            break;
        default:
            if (state.m_bOpenFiles) {
                WriteToOVSpLog(std::string(kBuild) + "Get OPNF home directory");
                GetOpnfHomeDir(&home);
            } else if (state.m_bDatabaseAgent) {
                WriteToOVSpLog(std::string(kBuild) + "Get DBagent home directory");
                home = dbaHome;
            } else if (component.m_strSetupCode == "NASAGENT") {
                WriteToOVSpLog(std::string(kBuild) + "Get NAS agent home directory");
                RegistryKey key;
                if (key.Open(HKEY_LOCAL_MACHINE, kNasAgentKey, KEY_READ) == ERROR_SUCCESS) key.QueryString("Path", &home);
            } else {
                WriteToOVSpLog(std::string(kBuild) + "Get Client agent home directory");
                if (CPellRegistry::GetAgentHomeDir(buffer, &size)) home = buffer;
            }
            break;
    }

    // Both bounds are inclusive. A build out of range is reported even when no home folder was
    // found.
    if (existing < static_cast<unsigned long>(low) || existing > static_cast<unsigned long>(high)) {
        WriteToOVSpLog(std::string(kBuild) + "Existing build number does not match with update range");
        return fail(LoadEngineString(IDS_WRONG_SERVICE_PACK));
    }
    WriteToOVSpLog(std::string(kBuild) + "Existing build number is within the range");
    if (home.empty()) {
        WriteToOVSpLog(std::string(kBuild) + "Could not get home directory");
        return fail(LoadEngineString(IDS_NO_UPDATE_INFORMATION));
    }
    home = WithBackslash(home);
    WriteToOVSpLog(std::string(kBuild) + "Successfully received existing home directory");
    // Only a full pass records the part, so later steps see a mask bit only when a home folder
    // goes with it.
    state.m_dwMask |= component.m_dwComponentBit;
    state.SetHomeDirectory(component.m_dwComponentBit, home);
    WriteToOVSpLog(home);
    WriteToOVSpLog(std::string(kBuild) + "End");
    return true;
}

// Returns true with the first non-empty folder found. Every key is tried with the fifth argument
// 1, then all again with 0.
bool CCheckEnvironmentStep::GetDBAHomeDir(char* buffer, unsigned long size) {
    if (!buffer || size == 0) return false;
    buffer[0] = '\0';
    const CComponentState& state = ComponentState();
    std::vector<const char*> keys;
    auto add = [&](auto& list) { keys.insert(keys.end(), std::begin(list), std::end(list)); };
    const long type = m_settings.ProductType();
    bool sql = type == 37;
    switch (type) {
        case 37: add(kSqlKeys); break;
        case 38: add(kOracleKeys); break;
        case 39:
            if (state.m_bSapOnSql) {
                add(kSqlKeys);
                sql = true;
            } else if (state.m_bSapOnOracle) {
                add(kOracleKeys);
            }
            break;
        case 40: add(kExchangeKeys); break;
        case 41: add(kNotesKeys); break;
        case 58: add(kInformixKeys); break;
        case 120: add(kTimeFinderKeys); break;
        case 124: add(kServerlessKeys); break;
        case 125: add(kFastraxKeys); break;
        default: break;
    }
    // Types without a key list, including SAP with no database named, are not installed.
    if (keys.empty()) return false;
    if (type == 58) WriteToOVSpLog("CCheckEnvironmentStep::GetDBAHomeDir() - Get Informix home directory");
    for (int current : {1, 0}) {
        for (const char* key : keys) {
            // Reset for each try, since the call receives the length by pointer.
            unsigned long length = size;
            if (CPellRegistry::GetDBAgentHomeDir(key, buffer, &length, current) && buffer[0] != '\0') {
                if (type == 58)
                    WriteToOVSpLog("CCheckEnvironmentStep::GetDBAHomeDir() - Successfully received Informix home directory");
                return true;
            }
            // Clears any partial text so a failed or empty lookup leaves the buffer empty.
            buffer[0] = '\0';
        }
    }
    // With no folder found, an SQL agent (or SAP on SQL) that the registry still lists as
    // installed is reported as having damaged keys. DbaSqlPath names its folder in the message.
    if (sql) {
        CPellRegistry registry;
        if (registry.IsProductInstalled("SQL_DBagent")) {
            std::string folder;
            RegistryKey key;
            if (key.Open(HKEY_LOCAL_MACHINE, std::string(CPellRegistry::GetNorvaleKey()) + "\\DSAgent\\path", KEY_READ) ==
                ERROR_SUCCESS)
                key.QueryString("DbaSqlPath", &folder);
            const std::string message = InsertArguments(LoadEngineString(IDS_DAMAGED_SQL_KEYS), WithBackslash(folder));
            WriteErrorSummaryTo(ErrorSummaryPathFor(host::ProgramPath()), message);
            WriteToOVSpLog("CCheckEnvironmentStep::GetDBAHomeDir() - " + message);
            // Nobody answers a box in an unattended run: the trace log and the error summary hold it.
            ShowMessageBox(nullptr, message, "Setup", MB_OK | MB_ICONSTOP,
                           m_settings.IsCopyOnlyMode() != 0 || m_settings.BatchOperation() != 0);
        }
    }
    return false;
}

// Uses the same minimum, 700, as the disaster-recovery row.
void CCheckEnvironmentStep::CheckDisasterRecovery() {
    CComponentState& state = ComponentState();
    CPellRegistry registry;
    const unsigned long existing = registry.GetBuildNumber("DisasterRecovery");
    if (existing < 700) {
        AddCondition(InsertArguments(LoadEngineString(IDS_CONDITION_NOT_INSTALLED),
                                     state.m_component.m_strSetupProductName));
        return;
    }
    int low = 0, high = 0;
    if (!UpdateRange("OPTDRO", &low, &high)) {
        AddCondition(LoadEngineString(IDS_NO_UPDATE_INFORMATION));
        return;
    }
    // An installed build outside the range is skipped silently; no condition is added and no bit
    // is set.
    if (existing < static_cast<unsigned long>(low) || existing > static_cast<unsigned long>(high)) return;
    char buffer[MAX_PATH + 1] = {};
    unsigned long size = sizeof buffer;
    if (CPellRegistry::GetNorvaleHomeDir(buffer, &size) && buffer[0]) {
        state.m_dwMask |= kBitDisasterRecovery;
        state.SetHomeDirectory(kBitDisasterRecovery, WithBackslash(buffer));
    }
}
