/*
 * Reads and writes the backup suite's registry state: binary product records, the directories of
 * the server and its companion packages, component flags, and housekeeping values such as
 * shared-DLL counts, uninstall entries, environment variables and event-log sources. The suite's
 * root key strings live in shared strings (suite_keys::Branded() and m_sPellamarKey) that every
 * construction rewrites from the branding library, so the static methods use whatever roots the
 * latest object set. Lookups try the branded keys first and then the fixed keys of earlier product
 * generations, taking the first hit. An object holds a machine key, either the local
 * HKEY_LOCAL_MACHINE or a remote registry connection it owns, and caches each value last read
 * through it; static lookups take a root, where null means the local HKEY_LOCAL_MACHINE.
 */
#include "tackle/pell_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/registry_key.h"
#include "common/text_case.h"
#include "tackle/computer.h"
#include "tackle/log.h"
#include "tackle/settings.h"
#include "tackle/setup_inf.h"
#include "tackle/suite_keys.h"
#include "tackle/platform.h"
#include "tackle/text_util.h"

namespace {

using suite_keys::kAlertKey;
using suite_keys::kDefaultCompanyKey;
using suite_keys::kDefaultProductKey;
using suite_keys::kSnmpAgentsKey;
using suite_keys::kUninstallKey;

// Keys of the older product generations (fixed).
constexpr char kOldCompanyKey[] = "SOFTWARE\\Pellamar";
constexpr char kOldProductKey[] = "SOFTWARE\\Pellamar\\Norvale";
constexpr char kOldBaseKey[] = "SOFTWARE\\Pellamar\\Norvale\\CurrentVersion";
constexpr char kOldProductsKey[] = "SOFTWARE\\Pellamar\\Products";
constexpr char kOldAgentKey[] = "SOFTWARE\\Pellamar\\NorvaleAgent\\CurrentVersion\\Common";
constexpr char kOldDBAgentProductsKey[] = "SOFTWARE\\Pellamar\\DSAgent\\CurrentVersion\\Products";
constexpr char kOldAlertKey[] = "SOFTWARE\\Pellamar\\ALERT\\CurrentVersion";
// The product line's keys, tried after the branded ones.
constexpr char kLineKey[] = "SOFTWARE\\Orvindel\\NorvaleIT";
constexpr char kLineBaseKey[] = "SOFTWARE\\Orvindel\\NorvaleIT\\Base";
constexpr char kLineProductsKey[] = "SOFTWARE\\Orvindel\\NorvaleIT\\Products";
constexpr char kLineAgentKey[] = "SOFTWARE\\Orvindel\\NorvaleIT\\ClientAgent\\Common";
// The code-name generation; its products key stores the server record under the value name below.
constexpr char kCodeNameKey[] = "SOFTWARE\\Orvindel\\Quillon";
constexpr char kCodeNameBaseKey[] = "SOFTWARE\\Orvindel\\Quillon\\Base";
constexpr char kCodeNameProductsKey[] = "SOFTWARE\\Orvindel\\Quillon\\Products";
constexpr char kCodeNameProductName[] = "LumoraEB";

constexpr char kWindowsNTKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kSharedDllsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr char kSystemEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// The service whose ImagePath UpdateRPCImagePath rewrites.
constexpr char kRpcServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\DbxLinkService";

// The class-wide root strings.
std::string& g_productKey = suite_keys::Branded().productKey;
// These are references, not copies: Construct assigns through them, which changes the shared
// branded strings for every user of suite_keys::Branded().
std::string& g_baseKey = suite_keys::Branded().baseKey;
std::string& g_productsKey = suite_keys::Branded().productsKey;
std::string& g_agentKey = suite_keys::Branded().agentKey;
std::string& g_productKeyName = suite_keys::Branded().productKeyName;
std::string& g_productValueName = suite_keys::Branded().productValueName;

// Null stands for the local machine's HKEY_LOCAL_MACHINE in the static lookups.
HKEY Local(HKEY root) { return root ? root : HKEY_LOCAL_MACHINE; }

// Null (the local machine) or one of the registry's roots.
bool IsPredefinedKey(HKEY key) {
    // Used by DeleteSubKeys to refuse emptying a registry root.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG})
        if (key == root) return true;
    return key == nullptr;
}

// Joins two key paths with exactly one backslash (a leading backslash of the second is accepted).
std::string Join(const std::string& base, const std::string& sub) {
    // Leading backslashes of the sub path are dropped: Join("A\B", "\C") gives "A\B\C", Join("A\",
    // "C") gives "A\C", and a sub path of only backslashes gives the base unchanged, which callers
    // compare against to refuse paths that name nothing.
    size_t start = sub.find_first_not_of('\\');
    std::string tail = start == std::string::npos ? std::string() : sub.substr(start);
    if (tail.empty()) return base;
    if (base.empty()) return tail;
    return base.back() == '\\' ? base + tail : base + "\\" + tail;
}

// False when the key can't be opened or the value can't be read as a string.
bool ReadString(HKEY root, const std::string& key, const char* value, std::string* out) {
    RegistryKey k;
    return k.Open(root, key) == ERROR_SUCCESS && k.QueryString(value, out);
}

// The first of the keys whose value can be read.
bool ReadFirst(HKEY root, std::initializer_list<std::string> keys, const char* value, std::string* out) {
    for (const std::string& key : keys)
        if (ReadString(root, key, value, out)) return true;
    return false;
}

// 0 when nothing was found or when CopyOut does not accept the text for the caller's buffer.
int Out(bool found, const std::string& text, char* out, unsigned long* size) {
    return found && tackle::CopyOut(text, out, size) ? 1 : 0;
}

// A 49-byte record from a REG_BINARY value; a shorter value is not a record.
bool ReadRecord(HKEY root, const std::string& key, const std::string& name, tagProductStruct* out) {
    RegistryKey k;
    std::vector<uint8_t> data;
    // Longer values are accepted and only their first kSize bytes are kept; a null out turns this
    // into a presence check.
    if (k.Open(root, key) != ERROR_SUCCESS || !k.QueryBinary(name, &data) || data.size() < tagProductStruct::kSize)
        return false;
    if (out) memcpy(out->bytes, data.data(), tagProductStruct::kSize);
    return true;
}

int WriteString(HKEY root, const std::string& key, const char* value, const std::string& data,
                DWORD type = REG_SZ) {
    RegistryKey k;
    // The key is created when missing before the value is set.
    return k.Create(root, key) == ERROR_SUCCESS && k.SetString(value, data, type) == ERROR_SUCCESS ? 1 : 0;
}

// Splits "a\b\fragment" into its parent "a\b" and its last component.
void SplitLast(const std::string& path, std::string* parent, std::string* last) {
    // For example "a\b\agent" gives "a\b" and "agent"; a path without a backslash gives an empty
    // parent and the whole path as last component.
    size_t slash = path.find_last_of('\\');
    *parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    *last = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& file) {
    // "C:\Srv\agent.dll" gives "C:\Srv"; a bare file name gives an empty directory.
    size_t slash = file.find_last_of('\\');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// Deletes key\sub when it has no sub keys left.
int DeleteIfEmpty(HKEY root, const std::string& key) {
    RegistryKey k;
    // A missing key counts as already gone (1); values don't hold the key back, only sub keys do
    // (0).
    if (k.Open(root, key) != ERROR_SUCCESS) return 1;
    if (!k.SubKeyNames().empty()) return 0;
    // The handle is closed before the key is deleted by path.
    k.Close();
    return RegDeleteKeyA(root, key.c_str()) == ERROR_SUCCESS ? 1 : 0;
}

// What the backup server's set-up and the construction keep of a setup run's settings.
CPellRegistry::SetupValues ValuesOf(const CSettings& settings) {
    // Copies the values, so the object does not depend on the settings object after construction.
    CPellRegistry::SetupValues v;
    v.logFile = settings.LogFile();
    v.productType = settings.ProductType();
    v.productSubType = settings.ProductSubType();
    v.copyOnly = settings.IsCopyOnlyMode() ? 1 : 0;
    v.uninstall = settings.Uninstall() ? 1 : 0;
    v.uninstallNorvale = settings.UninstallNorvale() ? 1 : 0;
    v.registeredUser = settings.RegisteredUser();
    v.registeredCompany = settings.RegisteredCompany();
    v.norvalePath = settings.NorvalePath();
    v.alertPath = settings.AlertPath();
    v.installManager = settings.InstallManager() ? 1 : 0;
    v.installServer = settings.InstallServer() ? 1 : 0;
    v.installAdmin = settings.InstallAdmin() ? 1 : 0;
    v.databaseType = settings.InstallDBType();
    v.componentCode = settings.ComponentCode();
    v.productName = settings.ProductName();
    v.systemAccountServer = settings.SystemAccountServer();
    v.systemAccountDomain = settings.SystemAccountDomain();
    v.systemAccountName = settings.SystemAccountName();
    v.systemAccountPassword = settings.SystemAccountPassword();
    return v;
}

}  // namespace

// Shared by all objects: every Construct overwrites it with the branded company key or the
// default.
std::string CPellRegistry::m_sPellamarKey = kDefaultCompanyKey;

// ---- Construction ------------------------------------------------------------------------------------

CPellRegistry::CPellRegistry(int read, const char* machine) {
    Construct(machine, 0);
    if (read) Read();
}

// The settings are taken before the construction: it logs to their log file and names the backup
// server's record by their sub type.
CPellRegistry::CPellRegistry(CSettings& settings, int write, const char* machine) {
    m_settings = ValuesOf(settings);
    Construct(machine, 0);
    // Marks the settings as taken before Write runs.
    m_dwState = kStateSettings;
    if (write) Write();
}

CPellRegistry::CPellRegistry(const CPellRegistry& other) { CopyFrom(other); }

CPellRegistry& CPellRegistry::operator=(const CPellRegistry& other) {
    if (this != &other) {
        // Releases this object's own remote handle and connection before taking the other's state.
        CloseMachineKey();
        CopyFrom(other);
    }
    return *this;
}

CPellRegistry::~CPellRegistry() { CloseMachineKey(); }

void CPellRegistry::CopyFrom(const CPellRegistry& other) {
    m_dwState = other.m_dwState;
    m_sRegisteredOrganization = other.m_sRegisteredOrganization;
    m_sRegisteredOwner = other.m_sRegisteredOwner;
    m_sHomeDir = other.m_sHomeDir;
    m_sDBDir = other.m_sDBDir;
    m_sLogDir = other.m_sLogDir;
    m_sTempDir = other.m_sTempDir;
    m_sAlertHomeDir = other.m_sAlertHomeDir;
    m_sClientAgentHomeDir = other.m_sClientAgentHomeDir;
    m_dwUserLevel = other.m_dwUserLevel;
    m_dwProductCode = other.m_dwProductCode;
    m_wVersionNumber = other.m_wVersionNumber;
    m_wBuildNumber = other.m_wBuildNumber;
    m_dwLastProductCode = other.m_dwLastProductCode;
    m_wLastVersionNumber = other.m_wLastVersionNumber;
    m_wLastBuildNumber = other.m_wLastBuildNumber;
    m_wAlertBuildNumber = other.m_wAlertBuildNumber;
    m_settings = other.m_settings;
    m_product = other.m_product;
    m_bySubType = other.m_bySubType;
    m_byLastSubType = other.m_byLastSubType;
    m_sMachine = other.m_sMachine;
    // A remote registry handle belongs to one object: the copy connects on its own.
    m_hMachineKey = HKEY_LOCAL_MACHINE;
    m_bRemoteKey = false;
    if (other.m_bRemoteKey) {
        RegistryKey remote;
        // Null until the connection succeeds; a copy that can't connect has no machine key, so its
        // instance getters return the copied cached values.
        m_hMachineKey = nullptr;
        if (remote.Connect(m_sMachine) == ERROR_SUCCESS) {
            m_hMachineKey = remote.Release();
            m_bRemoteKey = true;
        }
    } else {
        // A local object shares the predefined HKEY_LOCAL_MACHINE, which needs no closing.
        m_hMachineKey = other.m_hMachineKey;
    }
}

void CPellRegistry::CloseMachineKey() {
    // Only a handle this object opened is closed; for a remote machine the ipc$ connection is
    // cancelled even when the registry connect had failed.
    if (m_bRemoteKey && m_hMachineKey) RegCloseKey(m_hMachineKey);
    if (!m_sMachine.empty() && !CComputer::IsLocalMachine(m_sMachine.c_str())) {
        // The connection the remote registry rode on.
        std::string ipc = "\\\\" + m_sMachine + "\\ipc$";
        Platform().WNetCancelConnection2A(ipc.c_str(), 0, TRUE);
    }
    m_hMachineKey = nullptr;
    m_bRemoteKey = false;
}

void CPellRegistry::AppendLog(const char* line) const {
    // Without a log file nothing is written.
    if (m_settings.logFile.empty()) return;
    CLog::WriteMessage(m_settings.logFile.c_str(), line);
}

void CPellRegistry::Construct(const char* machine, int flag) {
    // Every cache is reset, so a second Construct starts from nothing; 255 is what GetSubType
    // returns until a record is found.
    m_sRegisteredOrganization.clear();
    m_sRegisteredOwner.clear();
    m_sHomeDir.clear();
    m_sDBDir.clear();
    m_sLogDir.clear();
    m_sTempDir.clear();
    m_sAlertHomeDir.clear();
    m_sClientAgentHomeDir.clear();
    m_dwUserLevel = m_dwProductCode = m_dwLastProductCode = 0;
    m_wVersionNumber = m_wBuildNumber = m_wLastVersionNumber = m_wLastBuildNumber = m_wAlertBuildNumber = 0;
    m_bySubType = 0;
    m_byLastSubType = 255;
    m_product = tagProductStruct();

    // The branding library gives the root strings of a branded suite.
    HMODULE brander = LoadLibraryA(".\\BRANDER.DLL");
    // The current directory's copy is tried first, then the usual search.
    if (!brander) brander = LoadLibraryA("BRANDER.DLL");
    if (!brander) AppendLog("\tLoad BRANDER.DLL fail");
    // Each root string falls back to its default when the library, the export or a non-empty
    // answer is missing; the buffer holds 260 characters plus a forced terminator.
    auto brand = [brander](const char* exportName, const std::string& fallback) {
        if (!brander) return fallback;
        using Text = BOOL(WINAPI*)(char*, DWORD);
        auto get = reinterpret_cast<Text>(reinterpret_cast<void*>(GetProcAddress(brander, exportName)));
        if (!get) return fallback;
        char buffer[261] = {};
        get(buffer, 260);
        buffer[260] = '\0';
        // An empty answer would make HKEY_LOCAL_MACHINE itself the suite's key: keep the default.
        return buffer[0] ? std::string(buffer) : fallback;
    };
    // Order matters: the product key is set before the base key's default and the products key are
    // built from it.
    m_sPellamarKey = brand("BrdGetBrandNameStringA", kDefaultCompanyKey);
    g_productKey = brand("BrdGetRegRootStringA", kDefaultProductKey);
    g_baseKey = brand("BrdGetRegBaseStringA", g_productKey + "\\Base");
    // The products key is always derived from the product key, never taken from the library.
    g_productsKey = g_productKey + "\\Products";
    if (brander) FreeLibrary(brander);

    // A nonzero flag always gives LumoraAB; otherwise a settings sub type of 2 gives LumoraEB and
    // any other sub type LumoraAB.
    g_productValueName = flag ? "LumoraAB" : (m_settings.productSubType == 2 ? "LumoraEB" : "LumoraAB");
    std::string parent;
    // Only the last component is kept as the product key name: "SOFTWARE\X\Y" gives "Y".
    SplitLast(g_productKey, &parent, &g_productKeyName);
    g_agentKey = g_productKey + "\\ClientAgent\\Common";

    m_sMachine = tackle::BareMachineName(machine);
    m_hMachineKey = HKEY_LOCAL_MACHINE;
    m_bRemoteKey = false;
    // A remote machine starts with no machine key and gets one only when the connect succeeds; an
    // empty or local name keeps the local HKEY_LOCAL_MACHINE.
    if (!m_sMachine.empty() && !CComputer::IsLocalMachine(m_sMachine.c_str())) {
        RegistryKey remote;
        m_hMachineKey = nullptr;
        if (remote.Connect(m_sMachine) == ERROR_SUCCESS) {
            m_hMachineKey = remote.Release();
            m_bRemoteKey = true;
        }
    }
}

// Fills every cache through the instance getters; failed lookups keep their earlier values, and
// the answer is 1 either way.
int CPellRegistry::Read() {
    GetRegisteredOwner();
    GetRegisteredOrganization();
    GetNorvaleHomeDir();
    GetNorvaleDBDir();
    GetNorvaleLogDir();
    GetNorvaleTempDir();
    GetAlertHomeDir();
    GetClientAgentHomeDir();
    GetNorvaleProductInfo();
    m_dwState |= kStateRead;
    return 1;
}

// ---- Root strings -------------------------------------------------------------------------------------

const char* CPellRegistry::GetNorvaleKey() { return g_productKey.c_str(); }
const char* CPellRegistry::GetNorvaleBaseKey() { return g_baseKey.c_str(); }
const char* CPellRegistry::GetProductsKey() { return g_productsKey.c_str(); }
const char* CPellRegistry::GetAgentKey() { return g_agentKey.c_str(); }
const char* CPellRegistry::GetLumoraProdKey() { return g_productKeyName.c_str(); }
const char* CPellRegistry::GetLumoraProdRootKey() { return g_productKeyName.c_str(); }
// Chosen by Construct from the flag and the settings' sub type.
const char* CPellRegistry::GetLumoraProdName() { return g_productValueName.c_str(); }
const char* CPellRegistry::OldPellamarKey() { return kOldCompanyKey; }
const char* CPellRegistry::OldNorvaleKey() { return kOldProductKey; }
const char* CPellRegistry::OldNorvaleBaseKey() { return kOldBaseKey; }
const char* CPellRegistry::OldProductsKey() { return kOldProductsKey; }
const char* CPellRegistry::OldAgentKey() { return kOldAgentKey; }

// ---- Product records ----------------------------------------------------------------------------------

int CPellRegistry::GetProductInfo(const char* name, tagProductStruct* out, HKEY root) const {
    HKEY base = Root(root);
    if (!base || !name || !*name) return 0;
    // The keys are tried in this order and the first one holding the named record wins: branded,
    // product line, older company, code name, database agent.
    for (const char* key : {g_productsKey.c_str(), kLineProductsKey, kOldProductsKey, kCodeNameProductsKey,
                            kOldDBAgentProductsKey})
        if (ReadRecord(base, key, name, out)) return 1;
    return 0;
}

int CPellRegistry::IsProductInstalled(const char* name, HKEY root) const {
    // The record is read only to prove that it exists.
    tagProductStruct scratch;
    return GetProductInfo(name, &scratch, root);
}

int CPellRegistry::IsProductInstalled(const char* name) const { return IsProductInstalled(name, nullptr); }

int CPellRegistry::IsProductInstalled(const char* name, unsigned short major, unsigned short minor) const {
    tagProductStruct record;
    if (!GetProductInfo(name, &record)) return 0;
    // Compares the record's major and minor versions with the wanted ones; a missing record
    // answers 0.
    return record.MajorVersion() == major && record.MinorVersion() == minor ? 1 : 0;
}

unsigned short CPellRegistry::GetBuildNumber(const char* name) {
    tagProductStruct record;
    // Each of these getters keeps the last value found: when no record exists, the previous value
    // (0 at first) is returned again.
    if (GetProductInfo(name, &record)) m_wLastBuildNumber = record.BuildNumber();
    return m_wLastBuildNumber;
}

unsigned short CPellRegistry::GetVersionNumber(const char* name) {
    tagProductStruct record;
    if (GetProductInfo(name, &record)) m_wLastVersionNumber = record.Version();
    return m_wLastVersionNumber;
}

unsigned char CPellRegistry::GetSubType(const char* name) {
    tagProductStruct record;
    if (GetProductInfo(name, &record)) m_byLastSubType = record.ProductSubType();
    return m_byLastSubType;
}

unsigned long CPellRegistry::GetProductCode(const char* name) {
    tagProductStruct record;
    if (GetProductInfo(name, &record)) m_dwLastProductCode = record.ProductCode();
    return m_dwLastProductCode;
}

int CPellRegistry::GetNorvaleProductInfo(tagProductStruct* out, HKEY root) {
    // Each generation stores the server's record under its own value name, so key and name are
    // tried in pairs.
    HKEY base = Local(root);
    struct Place {
        const char* key;
        const char* name;
    } chain[] = {
        {g_productsKey.c_str(), g_productValueName.c_str()},
        {kLineProductsKey, "Norvale"},
        {kOldProductsKey, "Norvale"},
        {kOldProductsKey, "Veridane125Backup"},
        {kCodeNameProductsKey, kCodeNameProductName},
    };
    for (const Place& place : chain)
        if (ReadRecord(base, place.key, place.name, out)) return 1;
    return 0;
}

tagProductStruct CPellRegistry::GetNorvaleProductInfo() {
    // Without a machine key, or without a record, m_product keeps what it held.
    if (m_hMachineKey) GetNorvaleProductInfo(&m_product, m_hMachineKey);
    return m_product;
}

unsigned short CPellRegistry::GetNorvaleBuildNumber() {
    tagProductStruct record;
    if (m_hMachineKey && GetNorvaleProductInfo(&record, m_hMachineKey)) m_wBuildNumber = record.BuildNumber();
    return m_wBuildNumber;
}

unsigned short CPellRegistry::GetNorvaleVersionNumber() {
    tagProductStruct record;
    if (m_hMachineKey && GetNorvaleProductInfo(&record, m_hMachineKey)) m_wVersionNumber = record.Version();
    return m_wVersionNumber;
}

unsigned char CPellRegistry::GetNorvaleSubType() {
    tagProductStruct record;
    if (m_hMachineKey && GetNorvaleProductInfo(&record, m_hMachineKey)) m_bySubType = record.ProductSubType();
    return m_bySubType;
}

unsigned long CPellRegistry::GetNorvaleProductCode() {
    tagProductStruct record;
    if (m_hMachineKey && GetNorvaleProductInfo(&record, m_hMachineKey)) m_dwProductCode = record.ProductCode();
    return m_dwProductCode;
}

unsigned long CPellRegistry::GetNorvaleUserLevel() {
    tagProductStruct record;
    if (m_hMachineKey && GetNorvaleProductInfo(&record, m_hMachineKey)) m_dwUserLevel = record.UserLevel();
    return m_dwUserLevel;
}

int CPellRegistry::IsNorvaleInstalled() {
    tagProductStruct record;
    // A null machine key, as after a failed remote connect, answers 0.
    return m_hMachineKey && GetNorvaleProductInfo(&record, m_hMachineKey) ? 1 : 0;
}

int CPellRegistry::RegisterProduct(const char* name, const tagProductStruct* record) {
    if (!name || !*name || !record) return 0;
    RegistryKey key;
    // Always written to the local machine under the branded products key, which is created when
    // missing.
    return key.Create(HKEY_LOCAL_MACHINE, g_productsKey) == ERROR_SUCCESS &&
                   key.SetBinary(name, record->bytes, tagProductStruct::kSize) == ERROR_SUCCESS
               ? 1
               : 0;
}

namespace {
// Deletes the value and, when the key then holds no value and no sub key, the key itself.
void RemoveProductValue(const std::string& keyPath, const char* name) {
    if (!name || !*name) return;
    RegistryKey key;
    // A missing key leaves nothing to do; the result of deleting the value is not checked.
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
    key.DeleteValue(name);
    bool empty = key.ValueNames().empty();
    key.Close();
    // The key goes only when no value is left and DeleteIfEmpty finds no sub key.
    if (empty) DeleteIfEmpty(HKEY_LOCAL_MACHINE, keyPath);
}
}  // namespace

void CPellRegistry::UnregisterProduct(const char* name) { RemoveProductValue(g_productsKey, name); }

void CPellRegistry::UnregisterPellamarProduct(const char* name) { RemoveProductValue(kOldProductsKey, name); }

int CPellRegistry::SavePerviousRegisterProduct(const char* name, unsigned short major, unsigned short minor) {
    tagProductStruct record;
    if (!GetProductInfo(name, &record)) return 0;
    // Packs the wanted version with major in the high byte and minor in the low byte: 6 and 5 give
    // 0x0605; an installed version at or above that is not saved.
    unsigned short wanted = static_cast<unsigned short>((major & 0xFF) << 8 | (minor & 0xFF));
    unsigned short installed = record.Version();
    if (installed >= wanted) return 0;
    // Installed versions below 0x606 go to OldProducts and later ones to OVOldProducts, both below
    // the product key.
    std::string target = Join(g_productKey, installed < 0x606 ? "OldProducts" : "OVOldProducts");
    RegistryKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, target) != ERROR_SUCCESS ||
        key.SetBinary(name, record.bytes, tagProductStruct::kSize) != ERROR_SUCCESS)
        return 0;
    // The older company's record is dropped only after the copy was written.
    UnregisterPellamarProduct(name);
    return 1;
}

int CPellRegistry::AllowProductUpdate(const char* name, const char* product) {
    // Uses a CSetupInf built by its default constructor.
    return AllowProductUpdate(name, product, CSetupInf());
}

int CPellRegistry::AllowProductUpdate(const char* name, const char* product, CSetupInf inf) {
    tagProductStruct record;
    if (!GetProductInfo(name, &record)) return 0;
    int low = 0, high = 0;
    if (!inf.GetUpdateBuildNoRange(product, &low, &high)) return 0;
    int build = record.BuildNumber();
    // A range of one build needs that exact build; otherwise both ends are inclusive, so 100..120
    // accepts 100 and 120 and refuses 121.
    if (low == high) return build == low ? 1 : 0;
    return build >= low && build <= high ? 1 : 0;
}

// ---- Directories and names ----------------------------------------------------------------------------

int CPellRegistry::GetNorvaleHomeDir(char* out, unsigned long* size, HKEY root) {
    std::string text;
    // The four generations are tried in order and the first HOME value found wins.
    bool found = ReadFirst(Local(root),
                           {g_baseKey + "\\Path", std::string(kLineBaseKey) + "\\Path",
                            std::string(kOldBaseKey) + "\\Path", std::string(kCodeNameBaseKey) + "\\Path"},
                           "HOME", &text);
    return Out(found, text, out, size);
}

namespace {
// DATABASE, LOG and TEMP are looked up under three generations only; the code-name key is not
// tried for them.
int ServerDirectory(const char* value, char* out, unsigned long* size, HKEY root) {
    std::string text;
    bool found = ReadFirst(Local(root),
                           {g_baseKey + "\\Path", std::string(kLineBaseKey) + "\\Path",
                            std::string(kOldBaseKey) + "\\Path"},
                           value, &text);
    return Out(found, text, out, size);
}
}  // namespace

int CPellRegistry::GetNorvaleDBDir(char* out, unsigned long* size, HKEY root) {
    return ServerDirectory("DATABASE", out, size, root);
}
int CPellRegistry::GetNorvaleLogDir(char* out, unsigned long* size, HKEY root) {
    return ServerDirectory("LOG", out, size, root);
}
int CPellRegistry::GetNorvaleTempDir(char* out, unsigned long* size, HKEY root) {
    return ServerDirectory("TEMP", out, size, root);
}

int CPellRegistry::GetAlertHomeDir(char* out, unsigned long* size, HKEY root) {
    std::string text;
    bool found = ReadFirst(Local(root), {std::string(kAlertKey) + "\\Path", std::string(kOldAlertKey) + "\\Path"},
                           "HOME", &text);
    return Out(found, text, out, size);
}

int CPellRegistry::GetAgentHomeDir(char* out, unsigned long* size, HKEY root) {
    std::string text;
    // Here the value is "Path" in the agent key itself, not in a Path sub key.
    bool found = ReadFirst(Local(root), {g_agentKey, std::string(kLineAgentKey)}, "Path", &text);
    return Out(found, text, out, size);
}

int CPellRegistry::GetRegisteredOwner(char* out, unsigned long* size, HKEY root) {
    std::string text;
    // The owner and organization come from the Windows NT key of the given root.
    return Out(ReadString(Local(root), kWindowsNTKey, "RegisteredOwner", &text), text, out, size);
}

int CPellRegistry::GetRegisteredOrganization(char* out, unsigned long* size, HKEY root) {
    std::string text;
    return Out(ReadString(Local(root), kWindowsNTKey, "RegisteredOrganization", &text), text, out, size);
}

int CPellRegistry::GetNorvaleUserName(char* out, unsigned long* size, HKEY root) {
    std::string text;
    return Out(ReadString(Local(root), g_baseKey + "\\User", "Name", &text), text, out, size);
}

int CPellRegistry::GetNorvaleOrganization(char* out, unsigned long* size, HKEY root) {
    std::string text;
    return Out(ReadString(Local(root), g_baseKey + "\\User", "Org", &text), text, out, size);
}

// Fills the cache only through the object's machine key and only when the lookup succeeds;
// otherwise the previous text stays. The returned pointer stays valid until the same cache is
// filled again.
const char* CPellRegistry::CacheDirectory(int (*lookup)(char*, unsigned long*, HKEY), std::string* cache) {
    char buffer[MAX_PATH + 1];
    unsigned long size = sizeof buffer;
    if (m_hMachineKey && lookup(buffer, &size, m_hMachineKey)) cache->assign(buffer, size);
    return cache->c_str();
}

// The object forms read through the machine key and cache the answer; the static forms fill the
// caller's buffer.
const char* CPellRegistry::GetNorvaleHomeDir() { return CacheDirectory(&CPellRegistry::GetNorvaleHomeDir, &m_sHomeDir); }
const char* CPellRegistry::GetNorvaleDBDir() { return CacheDirectory(&CPellRegistry::GetNorvaleDBDir, &m_sDBDir); }
const char* CPellRegistry::GetNorvaleLogDir() { return CacheDirectory(&CPellRegistry::GetNorvaleLogDir, &m_sLogDir); }
const char* CPellRegistry::GetNorvaleTempDir() {
    return CacheDirectory(&CPellRegistry::GetNorvaleTempDir, &m_sTempDir);
}
const char* CPellRegistry::GetAlertHomeDir() {
    return CacheDirectory(&CPellRegistry::GetAlertHomeDir, &m_sAlertHomeDir);
}
const char* CPellRegistry::GetClientAgentHomeDir() {
    return CacheDirectory(&CPellRegistry::GetAgentHomeDir, &m_sClientAgentHomeDir);
}
const char* CPellRegistry::GetRegisteredOwner() {
    return CacheDirectory(&CPellRegistry::GetRegisteredOwner, &m_sRegisteredOwner);
}
const char* CPellRegistry::GetRegisteredOrganization() {
    return CacheDirectory(&CPellRegistry::GetRegisteredOrganization, &m_sRegisteredOrganization);
}

int CPellRegistry::GetDBAgentHomeDir(const std::string& path, char* out, unsigned long* size, int current,
                                     HKEY root) {
    std::string keyPart, fragment;
    // The path's last component is a fragment matched inside sub key names, and the rest is the
    // key to search: "Agents\sql" searches "Agents" for names containing "sql".
    SplitLast(path, &keyPart, &fragment);
    HKEY base = Local(root);
    RegistryKey key;
    bool opened = false;
    if (current) {
        opened = key.Open(base, Join(g_productKey, keyPart)) == ERROR_SUCCESS;
    } else {
        // Without current, the first generation key under which the key part opens is searched.
        for (const char* company : {kLineKey, kOldCompanyKey, kCodeNameKey})
            if ((opened = key.Open(base, Join(company, keyPart)) == ERROR_SUCCESS)) break;
    }
    if (!opened) return 0;
    for (const std::string& name : key.SubKeyNames()) {
        if (name.find(fragment) == std::string::npos) continue;
        RegistryKey agent;
        std::string dll;
        // Only the first matching sub key is examined; if it has no dll value the answer is 0,
        // without trying later matches.
        if (agent.Open(key.Handle(), name) != ERROR_SUCCESS || !agent.QueryString("dll", &dll)) return 0;
        return tackle::CopyOut(DirectoryOf(dll), out, size) ? 1 : 0;
    }
    return 0;
}

int CPellRegistry::GetAlertBuildNumber(unsigned short* out, HKEY root) {
    std::string text;
    // The value must start with a digit; strtoul reads up to the first non-digit, so "612a" gives
    // 612.
    if (!ReadString(Local(root), kAlertKey, "CurrentBuildNumber", &text) || text.empty() || !isdigit(static_cast<unsigned char>(text[0])))
        return 0;
    if (out) *out = static_cast<unsigned short>(strtoul(text.c_str(), nullptr, 10));
    return 1;
}

unsigned long CPellRegistry::GetAlertBuildNumber() {
    unsigned short build = 0;
    // Cached like the other getters: a failed read returns the previous number.
    if (m_hMachineKey && GetAlertBuildNumber(&build, m_hMachineKey)) m_wAlertBuildNumber = build;
    return m_wAlertBuildNumber;
}

// ---- Keys and values under the product key and the company key ---------------------------------------

namespace {
int AddKey(const std::string& base, const std::string& sub) {
    RegistryKey key;
    // Creates the whole path on the local machine; an existing key counts as success.
    return key.Create(HKEY_LOCAL_MACHINE, Join(base, sub)) == ERROR_SUCCESS ? 1 : 0;
}
int DeleteKey(const std::string& base, const std::string& sub) {
    std::string path = Join(base, sub);
    if (path == base) return 0;   // never the whole product or company key through this door
    return RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, path) == ERROR_SUCCESS ? 1 : 0;
}
int SetKeyValue(const std::string& base, const std::string& sub, const std::string& value, unsigned long type,
                const unsigned char* data, unsigned long size) {
    RegistryKey key;
    // The key must already exist; only value-setting access is requested.
    if (key.Open(HKEY_LOCAL_MACHINE, Join(base, sub), KEY_SET_VALUE) != ERROR_SUCCESS) return 0;
    return key.SetValue(value, type, data, size) == ERROR_SUCCESS ? 1 : 0;
}
int QueryKeyValue(const std::string& base, const std::string& sub, const std::string& value, unsigned long* type,
                  unsigned char* data, unsigned long* size, HKEY root) {
    RegistryKey key;
    DWORD found = 0;
    std::vector<uint8_t> bytes;
    if (key.Open(Local(root), Join(base, sub)) != ERROR_SUCCESS || !key.QueryValue(value, &found, &bytes)) return 0;
    if (type) *type = found;
    // A null size reports only the type.
    if (!size) return 1;
    // With a size but no data, the needed size is reported and the answer is 1; with a buffer too
    // small, say a 10-byte value into 8, nothing is copied, *size becomes 10 and the answer is 0.
    bool fits = data && bytes.size() <= *size;
    if (fits) memcpy(data, bytes.data(), bytes.size());
    *size = static_cast<unsigned long>(bytes.size());
    return fits || !data ? 1 : 0;
}
}  // namespace

// The product-key forms work under the branded product key on the local machine; only the query
// takes a root.
int CPellRegistry::AddNorvaleKey(const std::string& sub) { return AddKey(g_productKey, sub); }
int CPellRegistry::DeleteNorvaleKey(const std::string& sub) { return DeleteKey(g_productKey, sub); }
int CPellRegistry::SetNorvaleKeyValue(const std::string& sub, const std::string& value, unsigned long type,
                                      const unsigned char* data, unsigned long size) {
    return SetKeyValue(g_productKey, sub, value, type, data, size);
}
int CPellRegistry::QueryNorvaleKeyValue(const std::string& sub, const std::string& value, unsigned long* type,
                                        unsigned char* data, unsigned long* size, HKEY root) {
    return QueryKeyValue(g_productKey, sub, value, type, data, size, root);
}
// The company-key forms work the same way under m_sPellamarKey.
int CPellRegistry::AddPellamarKey(const std::string& sub) { return AddKey(m_sPellamarKey, sub); }
int CPellRegistry::DeletePellamarKey(const std::string& sub) { return DeleteKey(m_sPellamarKey, sub); }
int CPellRegistry::SetPellamarKeyValue(const std::string& sub, const std::string& value, unsigned long type,
                                       const unsigned char* data, unsigned long size) {
    return SetKeyValue(m_sPellamarKey, sub, value, type, data, size);
}
int CPellRegistry::QueryPellamarKeyValue(const std::string& sub, const std::string& value, unsigned long* type,
                                         unsigned char* data, unsigned long* size, HKEY root) {
    return QueryKeyValue(m_sPellamarKey, sub, value, type, data, size, root);
}

// ---- Housekeeping -------------------------------------------------------------------------------------

int CPellRegistry::IncrementSharedDLLCount(const char* path, int keep) {
    if (!path || !*path) return 0;
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kSharedDllsKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    // A path not yet counted starts at 1; keep leaves an existing count as it is, otherwise 3
    // becomes 4.
    if (!key.QueryDword(path, &count))
        count = 1;
    else if (!keep)
        ++count;
    return key.SetDword(path, count) == ERROR_SUCCESS ? 1 : 0;
}

long CPellRegistry::DecrementSharedDLLCount(const char* path) {
    if (!path || !*path) return 0;
    RegistryKey key;
    DWORD count = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, kSharedDllsKey, KEY_ALL_ACCESS) != ERROR_SUCCESS || !key.QueryDword(path, &count))
        return 0;
    // A count of 1 (or a broken 0) is the last user: the value goes, nothing wraps round.
    if (count <= 1) {
        key.DeleteValue(path);
        return 0;
    }
    --count;
    key.SetDword(path, count);
    // Returns the count left: 3 becomes 2 and 2 is returned.
    return static_cast<long>(count);
}

// A name that is nothing but backslashes would name the Uninstall key itself, every program's entry.
int CPellRegistry::DeleteUninstallKey(const char* name) {
    // When CComputer::IsNT4xOrLater() is false, nothing is deleted and the answer is 1.
    if (!CComputer::IsNT4xOrLater()) return 1;
    if (!name || Join(kUninstallKey, name) == kUninstallKey) return 0;
    return RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, Join(kUninstallKey, name)) == ERROR_SUCCESS ? 1 : 0;
}

int CPellRegistry::CreateUninstallKey(const char* name, const char* display, const char* command) {
    // Refuses a null name or one that names the Uninstall key itself; null texts are written as
    // empty strings.
    if (!name || Join(kUninstallKey, name) == kUninstallKey) return 0;
    RegistryKey key;
    return key.Create(HKEY_LOCAL_MACHINE, Join(kUninstallKey, name)) == ERROR_SUCCESS &&
                   key.SetString("DisplayName", display ? display : "") == ERROR_SUCCESS &&
                   key.SetString("UninstallString", command ? command : "") == ERROR_SUCCESS
               ? 1
               : 0;
}

namespace {
// The parent key and the name fragment of an agent path below the product key (current) or the
// earlier company key. A path that names nothing below that base would make the base itself the
// fragment (and its siblings the candidates): refused.
bool AgentBranch(const std::string& path, int current, std::string* parent, std::string* fragment) {
    const std::string base = current ? g_productKey : std::string(kOldCompanyKey);
    const std::string full = Join(base, path);
    if (full == base) return false;
    SplitLast(full, parent, fragment);
    // A path ending in a backslash leaves an empty fragment and is refused as well.
    return !fragment->empty();
}
}  // namespace

int CPellRegistry::DeleteAgentSubKeys(const std::string& path, int current) {
    std::string parent, fragment;
    if (!AgentBranch(path, current, &parent, &fragment)) return 0;
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, parent, KEY_ALL_ACCESS) != ERROR_SUCCESS) return 0;
    // Matches are collected first, so deleting does not disturb the enumeration.
    std::vector<std::string> matches;
    for (const std::string& name : key.SubKeyNames())
        if (name.find(fragment) != std::string::npos) matches.push_back(name);
    int result = 1;
    for (const std::string& name : matches) {
        if (RegistryKey::DeleteTree(key.Handle(), name) != ERROR_SUCCESS) result = 0;
        // Removing dbaxchg2 also removes its sibling key dbaexch, whose result is ignored.
        if (text_case::EqualsNoCaseAnsi(name, "dbaxchg2")) RegistryKey::DeleteTree(key.Handle(), "dbaexch");
    }
    return result;
}

int CPellRegistry::ExistOther_DBAgents(const std::string& path, int current, std::string& found) {
    std::string parent, fragment;
    if (!AgentBranch(path, current, &parent, &fragment)) return 0;
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, parent) != ERROR_SUCCESS) return 0;
    for (const std::string& name : key.SubKeyNames()) {
        // The first sub key that neither contains the fragment nor is dbaxchg2 counts as another
        // agent.
        if (name.find(fragment) != std::string::npos || text_case::EqualsNoCaseAnsi(name, "dbaxchg2")) continue;
        RegistryKey agent;
        std::string dll;
        found.clear();
        // found gets that agent's dll directory, or stays empty when the dll value is missing, and
        // the answer is 1 either way.
        if (agent.Open(key.Handle(), name) == ERROR_SUCCESS && agent.QueryString("dll", &dll)) found = DirectoryOf(dll);
        return 1;
    }
    return 0;
}

int CPellRegistry::DeleteSubKeys(HKEY key, const char* sub) {
    // Without a sub key a root of the registry would be emptied: only a key the caller opened is.
    if ((!sub || !*sub) && IsPredefinedKey(key)) return 0;
    RegistryKey parent;
    if (parent.Open(key ? key : HKEY_LOCAL_MACHINE, sub ? sub : "", KEY_ALL_ACCESS) != ERROR_SUCCESS) return 0;
    // The list is read again after each deletion, and the loop stops at the first failure with 0.
    for (;;) {
        std::vector<std::string> names = parent.SubKeyNames();
        if (names.empty()) return 1;
        if (RegistryKey::DeleteTree(parent.Handle(), names.front()) != ERROR_SUCCESS) return 0;
    }
}

int CPellRegistry::SetEnvironmentVariableA(const char* name, const char* value) {
    if (!name || !*name) return 0;
    // Written to the local machine's system environment; a null value becomes empty.
    return WriteString(HKEY_LOCAL_MACHINE, kSystemEnvironmentKey, name, value ? value : "");
}

int CPellRegistry::GetEnvironmentVariableA(const char* name, char* out, unsigned long* size) {
    std::string text;
    // Reads the current user's Environment key, not the system key the setter writes.
    return Out(name && ReadString(HKEY_CURRENT_USER, "Environment", name, &text), text, out, size);
}

int CPellRegistry::DeleteEnvironmentVariable(const char* name) {
    if (!name || !*name) return 0;
    RegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, kSystemEnvironmentKey, KEY_ALL_ACCESS) == ERROR_SUCCESS &&
                   key.DeleteValue(name) == ERROR_SUCCESS
               ? 1
               : 0;
}

int CPellRegistry::SetEventLogApplication(const char* name, const char* file, unsigned long types) {
    if (!name || !*name) return 0;
    RegistryKey key;
    // Registers the event-log source; the message file is stored as REG_EXPAND_SZ, so environment
    // references in it are expanded.
    return key.Create(HKEY_LOCAL_MACHINE, Join(kEventLogKey, name)) == ERROR_SUCCESS &&
                   key.SetString("EventMessageFile", file ? file : "", REG_EXPAND_SZ) == ERROR_SUCCESS &&
                   key.SetDword("TypesSupported", types) == ERROR_SUCCESS
               ? 1
               : 0;
}

int CPellRegistry::UpdateRPCImagePath(const std::string& path) {
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kRpcServiceKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) return 0;
    std::string current;
    key.QueryString("ImagePath", &current);
    // Nothing is written when the path equals the current one (ignoring case) or names no existing
    // file; both cases answer 0.
    if (text_case::EqualsNoCaseAnsi(current, path) || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
    return key.SetString("ImagePath", path, REG_EXPAND_SZ) == ERROR_SUCCESS ? 1 : 0;
}

int CPellRegistry::DeleteNorvaleBranch(int all) {
    // With all set, every sub key is removed first; the product key itself goes only when no sub
    // key is left.
    if (all) DeleteSubKeys(HKEY_LOCAL_MACHINE, g_productKey.c_str());
    return DeleteIfEmpty(HKEY_LOCAL_MACHINE, g_productKey);
}

int CPellRegistry::DeletePellamarBranch(int all) {
    if (all) DeleteSubKeys(HKEY_LOCAL_MACHINE, m_sPellamarKey.c_str());
    return DeleteIfEmpty(HKEY_LOCAL_MACHINE, m_sPellamarKey);
}

int CPellRegistry::DeleteDynamicKey() {
    static const char* const kDynamic[] = {
        "Admin",          "AsMgr",           "TapeEngine", "User",         "Database",          "DBAdmin",
        "SNMP",           "Log",             "Task",       "LastFullBackup", "LastImageBackup", "ServerRecord",
        "SystemSetting",  "DBReport",        "OldPath",    "OldDatabase",  "OldComponents",     "NWDiscoveryServer",
        "mediapool",      "QueueSystem"};
    // Deletions are not checked; the answer is 1 whatever existed.
    for (const char* name : kDynamic) RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, Join(g_baseKey, name));
    // The central database configuration program keeps its window settings with the user.
    RegistryKey::DeleteTree(HKEY_CURRENT_USER, "Software\\Local AppWizard-Generated Applications\\NVRCentralDBConfig");
    for (const char* name : {"OldProducts", "OVOldProducts", "ProductsConfigInfo"})
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, Join(g_productKey, name));
    return 1;
}

// ---- Components ---------------------------------------------------------------------------------------

int CPellRegistry::ComponentInstalled(HKEY root, const char* value) {
    if (!root) return 0;
    // The first base key whose Components key holds the value decides: a DWORD 1 or a string that
    // reads as 1 (for example "1") means installed, while "2", any other value or any other type
    // means not installed.
    for (const std::string& base : {g_baseKey, std::string(kLineBaseKey)}) {
        RegistryKey key;
        if (key.Open(root, base + "\\Components") != ERROR_SUCCESS || !key.HasValue(value)) continue;
        DWORD number = 0;
        std::string text;
        if (key.QueryDword(value, &number)) return number == 1 ? 1 : 0;
        if (key.QueryString(value, &text)) return atoi(text.c_str()) == 1 ? 1 : 0;
        return 0;
    }
    return 0;
}

// The static checks take a null root as this machine, as every other static does (a local CNVRemote
// gives null for its machine key); an object without a machine key answers "not installed".
int CPellRegistry::IsNorvaleServerInstalled(HKEY root) { return ComponentInstalled(Local(root), "SERVER"); }
int CPellRegistry::IsNorvaleManagerInstalled(HKEY root) { return ComponentInstalled(Local(root), "MANAGER"); }
int CPellRegistry::IsNorvaleAdminInstalled(HKEY root) { return ComponentInstalled(Local(root), "ADMIN"); }
int CPellRegistry::IsNorvaleHeraldInstalled(HKEY root) { return ComponentInstalled(Local(root), "HERALD"); }
int CPellRegistry::IsNorvaleCPMInstalled(HKEY root) { return ComponentInstalled(Local(root), "CPM"); }
int CPellRegistry::IsDRWizInstalled(HKEY root) { return ComponentInstalled(Local(root), "DRWIZ"); }
int CPellRegistry::IsSANWizInstalled(HKEY root) { return ComponentInstalled(Local(root), "SANWIZ"); }
int CPellRegistry::IsNorvaleServerInstalled() const { return ComponentInstalled(m_hMachineKey, "SERVER"); }
int CPellRegistry::IsNorvaleManagerInstalled() const { return ComponentInstalled(m_hMachineKey, "MANAGER"); }
int CPellRegistry::IsNorvaleAdminInstalled() const { return ComponentInstalled(m_hMachineKey, "ADMIN"); }
int CPellRegistry::IsNorvaleHeraldInstalled() const { return ComponentInstalled(m_hMachineKey, "HERALD"); }
int CPellRegistry::IsNorvaleCPMInstalled() const { return ComponentInstalled(m_hMachineKey, "CPM"); }
int CPellRegistry::IsDRWizInstalled() const { return ComponentInstalled(m_hMachineKey, "DRWIZ"); }
int CPellRegistry::IsSANWizInstalled() const { return ComponentInstalled(m_hMachineKey, "SANWIZ"); }
