// The backup server's own set-up: what its setup writes into the registry (Write and the single-step
// members) and removes again (Delete). Members work only on an object constructed with settings.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/registry_key.h"
#include "tackle/computer.h"
#include "tackle/pell_registry.h"
#include "tackle/suite_config.h"
#include "tackle/suite_keys.h"
#include "tackle/text_util.h"

namespace {

using suite_keys::kAlertKey;
using suite_keys::kUninstallKey;
// Branch under the company key that holds the line product's key: SetOVITProduct writes
// DisplayName and ProductCode there, and Delete removes that key and then the branch itself if
// nothing else is left in it.
constexpr char kLineProductsBranch[] = "OV-InstalledITProducts";
// Opened under HKEY_LOCAL_MACHINE. SetNorvaleShellExtension adds one value here, named by the
// extension's CLSID. DeleteNorvaleShellExtension removes only that value and leaves the key in
// place.
constexpr char kApprovedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// Class registrations of the machine: what HKEY_CLASSES_ROOT shows for every user.
constexpr char kClassesKey[] = "SOFTWARE\\Classes";
// SetNorvaleShellExtension maps this extension to kScriptFileType under the machine's classes.
// DeleteNorvaleShellExtension deletes both trees outright.
constexpr char kScriptExtension[] = ".nvx";
constexpr char kScriptFileType[] = "NorvaleScriptFile";
// The event source name that SetAlertEventLog registers for the alert program.
constexpr char kAlertEventSource[] = "Alert Notification Server";
// Write does its work only for these two product types. Any other productType returns 1 with
// nothing written.
constexpr long kServerProductType = 133;
constexpr long kNetWareServerProductType = 105;

// Creates or opens key under HKEY_LOCAL_MACHINE for each call, and returns 1 only when both the
// create and the write succeed. Nothing is cached, so every value costs one open.
int WriteString(const std::string& key, const char* value, const std::string& data, DWORD type = REG_SZ) {
    RegistryKey k;
    return k.Create(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS && k.SetString(value, data, type) == ERROR_SUCCESS ? 1
                                                                                                                 : 0;
}

// DWORD counterpart of WriteString, with the same 1/0 rule.
int WriteDword(const std::string& key, const char* value, DWORD data) {
    RegistryKey k;
    return k.Create(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS && k.SetDword(value, data) == ERROR_SUCCESS ? 1 : 0;
}

// Prefixes the backup server's base key, so "User" becomes the base key followed by "\User".
std::string BasePath(const char* sub) { return std::string(CPellRegistry::GetNorvaleBaseKey()) + "\\" + sub; }

// Writes through this path are machine-wide, not per user.
std::string Classes(const std::string& sub) { return std::string(kClassesKey) + "\\" + sub; }

// The handler keys the shell extension registers itself under.
std::vector<std::string> ShellHandlerKeys() {
    // Set and delete walk this same list, so a handler added here is both registered and removed.
    const std::string clsid = suite_config::kShellExtensionClsid;
    return {
        Classes("*\\shellex\\ContextMenuHandlers\\" + clsid),
        Classes("Directory\\shellex\\ContextMenuHandlers\\" + clsid),
        Classes("Drive\\shellex\\ContextMenuHandlers\\" + clsid),
        Classes("Drive\\shellex\\PropertySheetHandlers\\" + clsid),
    };
}

// Deletes key (with everything under it), then its parents up to stop while they are empty.
void DeleteWithEmptyParents(HKEY root, const std::string& key, size_t levels) {
    // Example with levels 3 and the Drive context-menu key: the CLSID key goes first. Then
    // ContextMenuHandlers, shellex and Drive are each deleted while empty, and the walk stops at
    // the first parent that still holds a subkey or value.
    RegistryKey::DeleteTree(root, key);
    std::string path = key;
    for (size_t i = 0; i < levels; ++i) {
        size_t slash = path.find_last_of('\\');
        // No separator left means the top of the path is reached.
        if (slash == std::string::npos) return;
        path.resize(slash);
        RegistryKey k;
        // A parent that can't be opened is skipped, and the walk still goes on to the next one up.
        if (k.Open(root, path) != ERROR_SUCCESS) continue;
        if (!k.SubKeyNames().empty() || !k.ValueNames().empty()) return;
        k.Close();
        // RegDeleteKeyA removes only a key without subkeys, which the emptiness check above
        // guarantees.
        RegDeleteKeyA(root, path.c_str());
    }
}

// The build of a program file from its version resource (0 when it has none).
unsigned ProgramBuild(const std::string& file) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    // A size of 0 covers both a missing file and a file without a version resource.
    if (!size) return 0;
    std::vector<BYTE> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(file.c_str(), 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
        return 0;
    return LOWORD(fixed->dwFileVersionLS);
}

}  // namespace

// ---- Write and Delete ---------------------------------------------------------------------------------

int CPellRegistry::Write() {
    // CanWrite needs every bit of kStateSettings, so an object built only for reading returns 0
    // here.
    if (!CanWrite()) return 0;
    if (m_settings.productType != kServerProductType && m_settings.productType != kNetWareServerProductType) return 1;
    // Steps are combined with &=, so one failing step makes the result 0 while every later step
    // still runs.
    int result = 1;
    // A copy-only run keeps the user, company and home, log and temp paths as they are. The
    // database directory below is still written when the server is installed.
    if (!m_settings.copyOnly) {
        result &= SetNorvaleUser();
        result &= SetNorvaleCompany();
        result &= SetNorvaleHomeDir();
        result &= SetNorvaleLogDir();
        result &= SetNorvaleTempDir();
    }
    result &= SetNorvaleManager();
    result &= SetNorvaleServer();
    result &= SetNorvaleAdmin();
    result &= SetNorvaleEnvironmentVariables();
    result &= SetOVITProduct();
    // The database directory and type, OVTPATH, the shell extension and the SNMP key are written
    // only when the server is installed. Write never creates the uninstall key.
    if (m_settings.installServer) {
        result &= SetNorvaleDBDir();
        result &= SetNorvaleDatabase();
        result &= SetNorvaleShellExtension();
        result &= CreateNorvaleSNMPKey();
    }
    return result;
}

int CPellRegistry::Delete() {
    if (!CanWrite()) return 0;
    const std::string productKey = GetNorvaleKey();
    // The component mask names what a run installs or, in an uninstall run, what it removes: a run that
    // installs the server selects the same three bits and must not take it away.
    if (m_settings.uninstall && m_settings.uninstallNorvale) {
        // The full removal runs only when the run both uninstalls and selected the server's
        // components.
        DeleteNorvaleSNMPKey();
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, GetNorvaleBaseKey());
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, productKey + "\\OldProducts");
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, productKey + "\\OVOldProducts");
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, productKey + "\\SmartReaction");
        // Only the current user's copy of the product key is removed; other users' hives are left
        // alone.
        RegistryKey::DeleteTree(HKEY_CURRENT_USER, productKey);
        DeleteNorvaleShellExtension();
        DeleteWithEmptyParents(HKEY_LOCAL_MACHINE,
                               m_sPellamarKey + "\\" + kLineProductsBranch + "\\" + GetLumoraProdKey(), 1);
        DeleteEnvironmentVariable("OVTPATH");
        DeleteEnvironmentVariable("LNNAME");
    }
    // These two run on every call, whether or not the run uninstalls.
    DeleteNorvaleBranch(0);
    DeletePellamarBranch(0);
    // The company's branches under the user's key, where they are empty.
    RegistryKey user;
    // The product key is checked before the company key, so removing an empty product key can
    // leave the company key empty enough to go too.
    if (user.Open(HKEY_CURRENT_USER, productKey) == ERROR_SUCCESS) {
        bool empty = user.SubKeyNames().empty() && user.ValueNames().empty();
        user.Close();
        if (empty) RegDeleteKeyA(HKEY_CURRENT_USER, productKey.c_str());
    }
    if (user.Open(HKEY_CURRENT_USER, m_sPellamarKey) == ERROR_SUCCESS) {
        bool empty = user.SubKeyNames().empty() && user.ValueNames().empty();
        user.Close();
        if (empty) RegDeleteKeyA(HKEY_CURRENT_USER, m_sPellamarKey.c_str());
    }
    // Always 1: no removal step reports its failure.
    return 1;
}

// ---- Single steps (members) ---------------------------------------------------------------------------

int CPellRegistry::SetNorvaleUser() {
    // Without settings, neither the account nor the registered user is written.
    if (!CanWrite()) return 0;
    if (!m_settings.systemAccountName.empty()) {
        // The service account is created by the branding library.
        HMODULE brander = LoadLibraryA(".\\BRANDER.DLL");
        if (!brander) brander = LoadLibraryA("BRANDER.DLL");
        if (!brander) {
            // A missing library is only logged; the registered user is still written below.
            AppendLog("\tFailed to load BRANDER.DLL to create system user account.");
        } else {
            using SetAccount = BOOL(WINAPI*)(const char*, const char*, const char*);
            auto set = reinterpret_cast<SetAccount>(
                reinterpret_cast<void*>(GetProcAddress(brander, "BrdSetUserAccountA")));
            std::string domain = m_settings.systemAccountDomain;
            std::string user = m_settings.systemAccountName;
            // A "DOM\svc" style name overrides systemAccountDomain: it gives domain "DOM" and user
            // "svc".
            size_t slash = user.find('\\');
            if (slash != std::string::npos) {
                domain = user.substr(0, slash);
                user = user.substr(slash + 1);
            }
            // Four fields of 64 characters: domain, user, password, server.
            char record[4 * 64] = {};
            const std::string* fields[] = {&domain, &user, &m_settings.systemAccountPassword,
                                           &m_settings.systemAccountServer};
            // The record is zero-filled and at most 63 characters are copied into each
            // 64-character field, so every field stays terminated; longer values are cut.
            for (int i = 0; i < 4; ++i) strncpy(record + 64 * i, fields[i]->c_str(), 63);
            const char* server = m_settings.systemAccountServer.c_str();
            // Both server arguments are the account server. A missing export and a FALSE return
            // are logged alike.
            if (!set || !set(server, server, record)) AppendLog("\tFailed to add a user account");
            FreeLibrary(brander);
        }
    }
    // The return reflects only this registry write, not the account step.
    return SetNorvaleUser(m_settings.registeredUser.c_str());
}

int CPellRegistry::SetNorvaleCompany() { return CanWrite() ? SetNorvaleCompany(m_settings.registeredCompany.c_str()) : 0; }
int CPellRegistry::SetNorvaleHomeDir() { return CanWrite() ? SetNorvaleHomeDir(m_settings.norvalePath.c_str()) : 0; }
// norvalePath ends in a backslash, so "C:\Srv\" becomes "C:\Srv\DATABASE"; LOG and TEMP below are
// built the same way.
int CPellRegistry::SetNorvaleDBDir() {
    return CanWrite() ? SetNorvaleDBDir((m_settings.norvalePath + "DATABASE").c_str()) : 0;
}
int CPellRegistry::SetNorvaleLogDir() {
    return CanWrite() ? SetNorvaleLogDir((m_settings.norvalePath + "LOG").c_str()) : 0;
}
int CPellRegistry::SetNorvaleTempDir() {
    return CanWrite() ? SetNorvaleTempDir((m_settings.norvalePath + "TEMP").c_str()) : 0;
}
int CPellRegistry::SetNorvaleManager() { return CanWrite() ? SetNorvaleManager(m_settings.installManager) : 0; }
int CPellRegistry::SetNorvaleServer() { return CanWrite() ? SetNorvaleServer(m_settings.installServer) : 0; }
int CPellRegistry::SetNorvaleAdmin() { return CanWrite() ? SetNorvaleAdmin(m_settings.installAdmin) : 0; }

// LNNAME gets a fixed value and RNNAME the local computer name. The result is 1 only if both are
// set.
int CPellRegistry::SetNorvaleEnvironmentVariables() {
    if (!CanWrite()) return 0;
    int result = SetEnvironmentVariableA("LNNAME", "NORVALE");
    return result & SetEnvironmentVariableA("RNNAME", tackle::LocalComputerName().c_str());
}

int CPellRegistry::SetOVITProduct() {
    if (!CanWrite()) return 0;
    // Sub types 0 and 1 write nothing here. The results of the two writes are ignored, so with
    // settings this returns 1.
    if (m_settings.productSubType != 0 && m_settings.productSubType != 1) {
        std::string key = m_sPellamarKey + "\\" + kLineProductsBranch + "\\" + GetLumoraProdKey();
        WriteString(key, "DisplayName", GetLumoraProdKey());
        WriteString(key, "ProductCode", m_settings.componentCode);
    }
    return 1;
}

int CPellRegistry::SetNorvaleDatabase() {
    if (!CanWrite()) return 0;
    // OVTPATH points at the same DATABASE directory that SetNorvaleDBDir records.
    return SetNorvaleDatabase(m_settings.databaseType, (m_settings.norvalePath + "DATABASE").c_str());
}

int CPellRegistry::CreateNorvaleSNMPKey() {
    return CanWrite() ? CreateNorvaleSNMPKey(m_settings.norvalePath.c_str()) : 0;
}

// Not part of Write; a caller that wants the uninstall entry calls this itself.
int CPellRegistry::CreateNorvaleUninstallKey() {
    if (!CanWrite()) return 0;
    return CreateNorvaleUninstallKey(m_settings.productName.c_str(), m_settings.norvalePath.c_str());
}

int CPellRegistry::SetNorvaleShellExtension() {
    return CanWrite() ? SetNorvaleShellExtension(m_settings.norvalePath.c_str()) : 0;
}

// The alert package: its build from the alert program's version resource, the rest from the settings.
int CPellRegistry::SetAlertCurrentBuild() {
    if (!CanWrite()) return 0;
    char text[16];
    // Stored as hex text: build 300 becomes "12c", while CurrentBuildNumber stores "300". A
    // missing alert program gives "0".
    snprintf(text, sizeof text, "%x", ProgramBuild(m_settings.alertPath + suite_config::kAlertProgram));
    return SetAlertValue("CurrentBuild", text);
}
int CPellRegistry::SetAlertCurrentBuildNumber() {
    if (!CanWrite()) return 0;
    return SetAlertValue("CurrentBuildNumber",
                         std::to_string(ProgramBuild(m_settings.alertPath + suite_config::kAlertProgram)).c_str());
}
int CPellRegistry::SetAlertInstallDate() {
    // Seconds since the epoch, stored as a DWORD.
    return CanWrite() ? SetAlertValue("InstallDate", static_cast<unsigned long>(time(nullptr))) : 0;
}
int CPellRegistry::SetAlertRegisteredOwner() {
    return CanWrite() ? SetAlertValue("RegisteredOwner", m_settings.registeredUser.c_str()) : 0;
}
int CPellRegistry::SetAlertRegisteredOrganization() {
    return CanWrite() ? SetAlertValue("RegisteredOrganization", m_settings.registeredCompany.c_str()) : 0;
}
int CPellRegistry::SetAlertHomeDir() {
    return CanWrite() ? SetAlertPathValue("HOME", m_settings.alertPath.c_str()) : 0;
}
int CPellRegistry::SetAlertLogDir() {
    // LOG, CONTROL and EVENTLOG are appended to alertPath with no separator added.
    return CanWrite() ? SetAlertPathValue("LOG", (m_settings.alertPath + "LOG").c_str()) : 0;
}
int CPellRegistry::SetAlertControlDir() {
    return CanWrite() ? SetAlertPathValue("CONTROL", (m_settings.alertPath + "CONTROL").c_str()) : 0;
}
int CPellRegistry::SetAlertEventLogDir() {
    return CanWrite() ? SetAlertPathValue("EVENTLOG", (m_settings.alertPath + "EVENTLOG").c_str()) : 0;
}
int CPellRegistry::SetAlertCompany() {
    return CanWrite() ? SetAlertValue("Company", m_settings.registeredCompany.c_str()) : 0;
}
int CPellRegistry::SetAlertLocation() {
    // Location is the local computer name at the time of the write.
    return CanWrite() ? SetAlertValue("Location", tackle::LocalComputerName().c_str()) : 0;
}
int CPellRegistry::SetAlertEventLog() {
    return CanWrite() ? SetAlertEventLog((m_settings.alertPath + suite_config::kAlertProgram).c_str()) : 0;
}

// ---- Single steps (statics) ---------------------------------------------------------------------------

int CPellRegistry::SetNorvaleUser(const char* name) { return WriteString(BasePath("User"), "Name", name ? name : ""); }
// Every static writer writes an empty string for a null argument instead of failing.
int CPellRegistry::SetNorvaleCompany(const char* company) {
    return WriteString(BasePath("User"), "Org", company ? company : "");
}
int CPellRegistry::SetNorvaleHomeDir(const char* path) { return WriteString(BasePath("Path"), "HOME", path ? path : ""); }
int CPellRegistry::SetNorvaleDBDir(const char* path) {
    return WriteString(BasePath("Path"), "DATABASE", path ? path : "");
}
int CPellRegistry::SetNorvaleLogDir(const char* path) { return WriteString(BasePath("Path"), "LOG", path ? path : ""); }
int CPellRegistry::SetNorvaleTempDir(const char* path) { return WriteString(BasePath("Path"), "TEMP", path ? path : ""); }
int CPellRegistry::SetNorvaleManager(int installed) {
    // Any nonzero flag is stored as 1, so readers of Components see only 0 or 1.
    return WriteDword(BasePath("Components"), "MANAGER", installed ? 1 : 0);
}
int CPellRegistry::SetNorvaleServer(int installed) {
    return WriteDword(BasePath("Components"), "SERVER", installed ? 1 : 0);
}
int CPellRegistry::SetNorvaleAdmin(int installed) { return WriteDword(BasePath("Components"), "ADMIN", installed ? 1 : 0); }

int CPellRegistry::SetNorvaleDatabase(unsigned long type, const char* databaseDir) {
    // Both the type and OVTPATH are attempted, and the result is 1 only if both succeed.
    int result = WriteDword(BasePath("Database"), "DatabaseType", type);
    return result & SetEnvironmentVariableA("OVTPATH", databaseDir ? databaseDir : "");
}

int CPellRegistry::CreateNorvaleUninstallKey(const char* productName, const char* serverPath) {
    // Before NT 4 nothing is written, and the call still reports success.
    if (!CComputer::IsNT4xOrLater()) return 1;
    std::string path = serverPath ? serverPath : "";
    if (!path.empty() && path.back() != '\\') path += '\\';
    // Path "C:\Srv" gives the quoted uninstall program in "C:\Srv\" with -U, then -d and the
    // quoted setup UI library from the same directory.
    std::string command = "\"" + path + suite_config::kUninstallProgram + "\" -U -d \"" + path +
                          suite_config::kSetupUiLibrary + "\"";
    return CreateUninstallKey("NorvaleNT", productName ? productName : "", command.c_str());
}

int CPellRegistry::SetNorvaleShellExtension(const char* serverPath) {
    std::string path = serverPath ? serverPath : "";
    if (!path.empty() && path.back() != '\\') path += '\\';
    const std::string clsid = suite_config::kShellExtensionClsid;
    const std::string server = path + suite_config::kShellExtensionLibrary;
    // Registration order: approval, CLSID name, in-process server and apartment threading, the
    // handler keys, then the script file type. Each write is attempted even after a failure.
    int result = WriteString(kApprovedKey, clsid.c_str(), suite_config::kShellExtensionName);
    result &= WriteString(Classes("CLSID\\" + clsid), "", suite_config::kShellExtensionName);
    result &= WriteString(Classes("CLSID\\" + clsid + "\\InprocServer32"), "", server);
    result &= WriteString(Classes("CLSID\\" + clsid + "\\InprocServer32"), "ThreadingModel", "Apartment");
    for (const std::string& handler : ShellHandlerKeys()) result &= WriteString(handler, "", clsid);
    // The script file type, drawn and handled by the extension.
    result &= WriteString(Classes(kScriptExtension), "", kScriptFileType);
    const std::string type = kScriptFileType;
    result &= WriteString(Classes(type), "", "Norvale Script File");
    // "%1" as DefaultIcon makes the shell ask the icon handler registered below for each file's
    // icon.
    result &= WriteString(Classes(type + "\\DefaultIcon"), "", "%1");
    result &= WriteString(Classes(type + "\\shellex\\IconHandler"), "", clsid);
    // These handler keys carry an empty default value; the key name is the CLSID.
    result &= WriteString(Classes(type + "\\shellex\\PropertySheetHandlers\\" + clsid), "", "");
    result &= WriteString(Classes(type + "\\shellex\\ContextMenuHandlers\\" + clsid), "", "");
    return result;
}

int CPellRegistry::DeleteNorvaleShellExtension() {
    const std::string clsid = suite_config::kShellExtensionClsid;
    RegistryKey approved;
    // Full access is requested because a value is deleted.
    if (approved.Open(HKEY_LOCAL_MACHINE, kApprovedKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) approved.DeleteValue(clsid);
    RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, Classes("CLSID\\" + clsid));
    // Three levels lets an emptied Directory or Drive branch go with its handler key. A parent
    // still in use stops the walk.
    for (const std::string& handler : ShellHandlerKeys()) DeleteWithEmptyParents(HKEY_LOCAL_MACHINE, handler, 3);
    RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, Classes(kScriptExtension));
    RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, Classes(kScriptFileType));
    // Always 1: no removal step reports its failure.
    return 1;
}

int CPellRegistry::SetAlertValue(const char* name, const char* value) {
    // Plain alert values go directly under kAlertKey, while SetAlertPathValue writes into its Path
    // subkey.
    return WriteString(kAlertKey, name, value ? value : "");
}
int CPellRegistry::SetAlertValue(const char* name, unsigned long value) { return WriteDword(kAlertKey, name, value); }
int CPellRegistry::SetAlertPathValue(const char* name, const char* path) {
    return WriteString(std::string(kAlertKey) + "\\Path", name, path ? path : "");
}
int CPellRegistry::SetAlertEventLog(const char* alertProgram) {
    return SetEventLogApplication(kAlertEventSource, alertProgram, 7);
}
