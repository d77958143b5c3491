/*
 * Reads and writes an INI-style answer file through the Windows profile functions. Init fixes the
 * file's absolute path, or falls back to the default name beside the running executable, then
 * resets the member caches. Text getters read into fixed member buffers and return pointers to
 * them, trying several sections in order; flag getters store the value they read in a member.
 * While no file exists, getters return those cached values (empty texts, flags from ResetCache)
 * and no defaults are applied. Setters write to one fixed section, often Base, whatever order the
 * getters read.
 */
#include "tackle/setup_icf.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "common/files.h"
#include "tackle/icf_password.h"

namespace {

constexpr char kBase[] = "Base";
constexpr char kInstall[] = "Install";

// Only the client agent default depends on this: the 95-family platform takes DefaultAgent95Path,
// anything else the NT one.
bool IsWindows95Family() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

// Copies at most size - 1 characters and always terminates: "ABCDE" with size 4 gives "ABC"; size
// 0 writes nothing.
void CopyText(char* buf, size_t size, const char* text) {
    if (size == 0) return;
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buf, text, length);
    buf[length] = '\0';
}

}  // namespace

CSetupIcf::CSetupIcf(const char* file) { Init(file); }

// The caches are reset after the file is located, so values read from an earlier file never
// survive a new Init.
int CSetupIcf::Init(const char* file) {
    path_ = file ? file : "";
    exists_ = FindFile();
    ResetCache();
    return exists_;
}

// A given file counts even if GetFullPathNameA fails, in which case the relative path is kept.
int CSetupIcf::FindFile() {
    if (!path_.empty() && FileExists(path_)) {
        // The profile functions look for a name without a folder in the Windows directory: keep the
        // file that was found, wherever the current directory moves later.
        char full[MAX_PATH];
        const DWORD length = GetFullPathNameA(path_.c_str(), sizeof full, full, nullptr);
        if (length > 0 && length < sizeof full) path_ = full;
        return 1;
    }
    char module[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    std::string directory(module, length < sizeof module ? length : 0);
    const size_t slash = directory.find_last_of('\\');
    directory.erase(slash == std::string::npos ? 0 : slash + 1);
    // A truncated module name leaves the directory empty, so the default name is then relative to
    // the current directory.
    path_ = directory + DefaultICFFileName();
    const DWORD attributes = GetFileAttributesA(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path_.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return 1;
}

void CSetupIcf::ResetCache() {
    for (char* text : {fullName_, companyName_, norvalePath_, alertPath_, agentPath_, systemDomain_,
                       systemServer_, systemUser_, systemPassword_, nvDomainName_, priNVDomainName_,
                       secNVDomainName_, nvDomainUserName_, nvDomainPassword_, siteName_, systemID_,
                       localLUAlias_, partnerLUAlias_, languageID_})
        text[0] = '\0';
    // Flag caches start at the values getters return while no file exists; text buffers start
    // empty.
    installManager_ = installServer_ = installAdmin_ = installAlert_ = installiHerald_ = 1;
    installCPM_ = 0;
    installAV_ = installHSM_ = installDRWiz_ = installSANWiz_ = 1;
    overwriteDB_ = overwriteJobQueue_ = sqlDB_ = upgradeIE_ = 0;
    uninstallNorvale_ = uninstallAlert_ = createNVDomain_ = saveNVDomainPWD_ = 1;
}

// Reads the sections in order while nothing was found; the default stands in only when no section
// holds a text, so that a default never hides an entry of a later section.
const char* CSetupIcf::ReadText(char* buf, size_t size, std::initializer_list<Source> sources,
                                const char* fallback) {
    // Without a file the buffer is returned untouched: empty after ResetCache, or what an earlier
    // call left.
    if (!exists_) return buf;
    buf[0] = '\0';
    for (const Source& source : sources) {
        // An entry present but empty counts as missing: with [NorvaleInstall] InstallPath= empty
        // and [Base] ProductPath=D:\NV, NorvalePath gives "D:\NV".
        GetPrivateProfileStringA(source.section, source.key, "", buf, static_cast<DWORD>(size),
                                 path_.c_str());
        if (buf[0] != '\0') return buf;
    }
    CopyText(buf, size, fallback);
    return buf;
}

// Plain entries win over the scrambled Base entry, which is read into its own buffer, unscrambled
// and then cut to kPasswordSize.
const char* CSetupIcf::ReadPassword(char* buf, std::initializer_list<Source> plain, Source scrambled) {
    if (!exists_) return buf;
    ReadText(buf, kShortSize, plain, "");
    if (buf[0] != '\0') return buf;
    char text[icf_password::kMaxScrambled + 1] = {};
    GetPrivateProfileStringA(scrambled.section, scrambled.key, "", text, sizeof text, path_.c_str());
    CopyText(buf, kPasswordSize, icf_password::Unscramble(text).c_str());
    return buf;
}

// A flag whose default is 1 reads on while it stays nonzero (a 0 in any section switches it off); one
// whose default is 0 reads on while it stays 0.
int CSetupIcf::ReadFlag(int* cache, std::initializer_list<Source> sources, int fallback) {
    // Without a file the cached value is returned and nothing is stored.
    if (!exists_) return *cache;
    int value = fallback;
    for (const Source& source : sources) {
        // A missing key yields the fallback itself, so only an explicit opposite value stops the
        // search.
        value = static_cast<int>(GetPrivateProfileIntA(source.section, source.key, fallback, path_.c_str()));
        // Example: default 1, [Install] ManagerFeature missing reads 1, [Base] ManagerFeature=0
        // reads 0 and stops, giving 0; if no section differs, the last value read stands.
        if ((fallback != 0) != (value != 0)) break;
    }
    *cache = value;
    return value;
}

// Unlike ReadText there is no fallback: 1 and the text of the first non-empty entry, otherwise 0
// and an empty buffer.
int CSetupIcf::ReadRawText(char* buf, unsigned long size, std::initializer_list<Source> sources) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (!exists_) return 0;
    for (const Source& source : sources) {
        if (GetPrivateProfileStringA(source.section, source.key, "", buf, size, path_.c_str()) > 0) return 1;
    }
    return 0;
}

// A null text writes the key with an empty value. Writing does not update exists_, so getters keep
// their cached values until Init runs again.
int CSetupIcf::Write(const char* section, const char* key, const char* text) {
    return WritePrivateProfileStringA(section, key, text ? text : "", path_.c_str()) ? 1 : 0;
}

// Any nonzero value is stored as "1".
int CSetupIcf::WriteFlag(const char* section, const char* key, int value) {
    return Write(section, key, value ? "1" : "0");
}

// Passwords are always written scrambled, so they are found through the scrambled source of
// ReadPassword.
int CSetupIcf::WritePassword(const char* section, const char* key, const char* text) {
    return Write(section, key, icf_password::Scramble(text ? text : "").c_str());
}

// --- text entries ------------------------------------------------------------------------------------

const char* CSetupIcf::FullName() { return ReadText(fullName_, kNameSize, {{"UserInfo", "FullName"}}, ""); }
int CSetupIcf::FullName(const char* text) { return Write("UserInfo", "FullName", text); }

const char* CSetupIcf::CompanyName() {
    return ReadText(companyName_, kNameSize, {{"UserInfo", "CompanyName"}}, "");
}
int CSetupIcf::CompanyName(const char* text) { return Write("UserInfo", "CompanyName", text); }

const char* CSetupIcf::NorvalePath() {
    // Written only to Base, the last section read, so an entry in either earlier section still
    // hides a value written here.
    return ReadText(norvalePath_, kPathSize,
                    {{"NorvaleInstall", "InstallPath"}, {"InstallPath", "ProductPath"}, {kBase, "ProductPath"}},
                    DefaultNorvalePath());
}
int CSetupIcf::NorvalePath(const char* text) { return Write(kBase, "ProductPath", text); }

const char* CSetupIcf::AlertPath() {
    return ReadText(alertPath_, kPathSize,
                    {{"NorvaleInstall", "AlertPath"}, {"InstallPath", "AlertPath"}, {kBase, "AlertPath"}},
                    DefaultAlertPath());
}
int CSetupIcf::AlertPath(const char* text) { return Write(kBase, "AlertPath", text); }

const char* CSetupIcf::ClientAgentPath() {
    // The setter writes to ClientAgent, the second section read, so an [InstallPath] AgentPath
    // entry takes precedence over it.
    return ReadText(agentPath_, kPathSize, {{"InstallPath", "AgentPath"}, {"ClientAgent", "AgentPath"}},
                    IsWindows95Family() ? DefaultAgent95Path() : DefaultAgentNTPath());
}
int CSetupIcf::ClientAgentPath(const char* text) { return AgentPath(text); }
int CSetupIcf::AgentPath(const char* text) { return Write("ClientAgent", "AgentPath", text); }

// Each getter reads its own section but into the shared agentPath_ buffer, so the returned text
// changes on the next call of any of them or of ClientAgentPath.
#define TACKLE_ICF_DBA_PATH(Name, Section)                                                     \
    const char* CSetupIcf::Name() {                                                             \
        return ReadText(agentPath_, kPathSize, {{Section, "AgentPath"}}, DefaultAgentNTPath()); \
    }                                                                                           \
    int CSetupIcf::Name(const char* text) { return Write(Section, "AgentPath", text); }

TACKLE_ICF_DBA_PATH(DBAOraPath, "DBAORA")
TACKLE_ICF_DBA_PATH(DBASqlPath, "DBASQL")
TACKLE_ICF_DBA_PATH(DBAExchPath, "DBAEXCH")
TACKLE_ICF_DBA_PATH(DBANotePath, "DBANOTE")
TACKLE_ICF_DBA_PATH(DBAInfoPath, "DBAINFO")
TACKLE_ICF_DBA_PATH(DBASybasePath, "DBASYBASE")
TACKLE_ICF_DBA_PATH(DBAIngresPath, "DBAINGRES")
TACKLE_ICF_DBA_PATH(DBASapSqlPath, "DBASAPSQL")
TACKLE_ICF_DBA_PATH(DBASapOraPath, "DBASAPORA")
#undef TACKLE_ICF_DBA_PATH

const char* CSetupIcf::SystemAccountDomain() {
    return ReadText(systemDomain_, kShortSize,
                    {{"System Account", "SystemDomainName"}, {"SystemAccount", "SystemDomainName"},
                     {kBase, "SystemDomainName"}},
                    "");
}
int CSetupIcf::SystemAccountDomain(const char* text) { return Write(kBase, "SystemDomainName", text); }

const char* CSetupIcf::SystemAccountServer() {
    return ReadText(systemServer_, kShortSize, {{kBase, "SystemServerName"}}, "");
}
int CSetupIcf::SystemAccountServer(const char* text) { return Write(kBase, "SystemServerName", text); }

const char* CSetupIcf::SystemAccountUser() {
    return ReadText(systemUser_, kShortSize,
                    {{"System Account", "SystemUserName"}, {"SystemAccount", "SystemUserName"},
                     {kBase, "SystemUserName"}},
                    "");
}
int CSetupIcf::SystemAccountUser(const char* text) { return Write(kBase, "SystemUserName", text); }

const char* CSetupIcf::SystemAccountPassword() {
    // Plain entries live in the two account sections; the scrambled form is in Base, which is also
    // where the setter writes.
    return ReadPassword(systemPassword_,
                        {{"System Account", "SystemPassword"}, {"SystemAccount", "SystemPassword"}},
                        {kBase, "SystemPassword"});
}
int CSetupIcf::SystemAccountPassword(const char* text) { return WritePassword(kBase, "SystemPassword", text); }

const char* CSetupIcf::NVDomainName() {
    return ReadText(nvDomainName_, kShortSize,
                    {{"LumoraDomain", "LumoraDomainName"}, {kBase, "LumoraDomainName"}}, "");
}
int CSetupIcf::NVDomainName(const char* text) { return Write(kBase, "LumoraDomainName", text); }

const char* CSetupIcf::PriNVDomainName() {
    return ReadText(priNVDomainName_, kShortSize,
                    {{"LumoraDomain", "PrimaryServerName"}, {kBase, "PrimaryServerName"}}, "");
}
int CSetupIcf::PriNVDomainName(const char* text) { return Write(kBase, "PrimaryServerName", text); }

const char* CSetupIcf::SecNVDomainName() {
    return ReadText(secNVDomainName_, kShortSize,
                    {{"LumoraDomain", "SecondaryServerName"}, {kBase, "SecondaryServerName"}}, "");
}
int CSetupIcf::SecNVDomainName(const char* text) { return Write(kBase, "SecondaryServerName", text); }

const char* CSetupIcf::NVDomainUserName() {
    return ReadText(nvDomainUserName_, kShortSize,
                    {{"LumoraDomain", "LumoraDomainUserName"}, {kBase, "LumoraDomainUserName"}}, "");
}
int CSetupIcf::NVDomainUserName(const char* text) { return Write(kBase, "LumoraDomainUserName", text); }

const char* CSetupIcf::NVDomainPassword() {
    return ReadPassword(nvDomainPassword_, {{"LumoraDomain", "LumoraDomainPassword"}},
                        {kBase, "LumoraDomainPassword"});
}
int CSetupIcf::NVDomainPassword(const char* text) {
    return WritePassword(kBase, "LumoraDomainPassword", text);
}

const char* CSetupIcf::SiteName() { return ReadText(siteName_, kShortSize, {{"MVSConfig", "SITENAME"}}, ""); }
int CSetupIcf::SiteName(const char* text) { return Write("MVSConfig", "SITENAME", text); }

const char* CSetupIcf::SystemID() { return ReadText(systemID_, kShortSize, {{"MVSConfig", "SYSTEMID"}}, ""); }
int CSetupIcf::SystemID(const char* text) { return Write("MVSConfig", "SYSTEMID", text); }

const char* CSetupIcf::LocalLUAlias() {
    return ReadText(localLUAlias_, kShortSize, {{"MVSConfig", "LOCALLUALIAS"}}, "");
}
int CSetupIcf::LocalLUAlias(const char* text) { return Write("MVSConfig", "LOCALLUALIAS", text); }

const char* CSetupIcf::PartnerLUAlias() {
    return ReadText(partnerLUAlias_, kShortSize, {{"MVSConfig", "PARTNERLUALIAS"}}, "");
}
int CSetupIcf::PartnerLUAlias(const char* text) { return Write("MVSConfig", "PARTNERLUALIAS", text); }

const char* CSetupIcf::LanguageID() {
    // "1033" is used only when the file exists and has no entry.
    return ReadText(languageID_, kLanguageSize, {{kInstall, "LanguageID"}}, "1033");
}
int CSetupIcf::LanguageID(const char* text) { return Write(kInstall, "LanguageID", text); }

// --- flags -------------------------------------------------------------------------------------------

int CSetupIcf::InstallManager() {
    // Default 1: a 0 in either section turns the feature off.
    return ReadFlag(&installManager_, {{kInstall, "ManagerFeature"}, {kBase, "ManagerFeature"}}, 1);
}
int CSetupIcf::InstallManager(int value) { return WriteFlag(kBase, "ManagerFeature", value); }

int CSetupIcf::InstallServer() {
    return ReadFlag(&installServer_, {{kInstall, "SeverFeature"}, {kBase, "SeverFeature"}}, 1);
}
int CSetupIcf::InstallServer(int value) { return WriteFlag(kBase, "SeverFeature", value); }

int CSetupIcf::InstallAdmin() {
    return ReadFlag(&installAdmin_, {{kInstall, "AdminFeature"}, {kBase, "AdminFeature"}}, 1);
}
int CSetupIcf::InstallAdmin(int value) { return WriteFlag(kBase, "AdminFeature", value); }

int CSetupIcf::InstallAlert() {
    return ReadFlag(&installAlert_, {{kInstall, "AlertFeature"}, {kBase, "AlertFeature"}}, 1);
}
int CSetupIcf::InstallAlert(int value) { return WriteFlag(kBase, "AlertFeature", value); }

int CSetupIcf::InstalliHerald() { return ReadFlag(&installiHerald_, {{kBase, "iHeraldFeature"}}, 1); }
int CSetupIcf::InstalliHerald(int value) { return WriteFlag(kBase, "iHeraldFeature", value); }

int CSetupIcf::InstallCPM() { return ReadFlag(&installCPM_, {{kBase, "CPMFeature"}}, 0); }
int CSetupIcf::InstallCPM(int value) { return WriteFlag(kBase, "CPMFeature", value); }

int CSetupIcf::InstallAV() { return ReadFlag(&installAV_, {{kBase, "AVFeature"}}, 1); }
int CSetupIcf::InstallAV(int value) { return WriteFlag(kBase, "AVFeature", value); }

// Read and written in the Install section only, unlike most features.
int CSetupIcf::InstallHSM() { return ReadFlag(&installHSM_, {{kInstall, "DataMigration"}}, 1); }
int CSetupIcf::InstallHSM(int value) { return WriteFlag(kInstall, "DataMigration", value); }

int CSetupIcf::InstallDRWiz() { return ReadFlag(&installDRWiz_, {{kBase, "DRWIZFeature"}}, 0); }
int CSetupIcf::InstallDRWiz(int value) { return WriteFlag(kBase, "DRWIZFeature", value); }

int CSetupIcf::InstallSANWiz() { return ReadFlag(&installSANWiz_, {{kBase, "SANWIZFeature"}}, 0); }
int CSetupIcf::InstallSANWiz(int value) { return WriteFlag(kBase, "SANWIZFeature", value); }

int CSetupIcf::OverwriteDB() { return ReadFlag(&overwriteDB_, {{kInstall, "OverwriteDB"}}, 1); }
int CSetupIcf::OverwriteDB(int value) { return WriteFlag(kInstall, "OverwriteDB", value); }

int CSetupIcf::OverwriteJobQueue() {
    return ReadFlag(&overwriteJobQueue_, {{kInstall, "OverwriteJobQueue"}}, 1);
}
int CSetupIcf::OverwriteJobQueue(int value) { return WriteFlag(kInstall, "OverwriteJobQueue", value); }

// Default 0: the first nonzero value in either section turns SQL on.
int CSetupIcf::SQLDB() { return ReadFlag(&sqlDB_, {{"DatabaseOption", "SQL"}, {kBase, "SQL"}}, 0); }
int CSetupIcf::SQLDB(int value) { return WriteFlag(kBase, "SQL", value); }

int CSetupIcf::UpgradeIE() { return ReadFlag(&upgradeIE_, {{kInstall, "UpgradeIE"}}, 0); }
int CSetupIcf::UpgradeIE(int value) { return WriteFlag(kInstall, "UpgradeIE", value); }

// Both uninstall flags default to 1, so a missing entry means uninstall.
int CSetupIcf::UninstallNorvale() { return ReadFlag(&uninstallNorvale_, {{"Uninstall", "SeverFeature"}}, 1); }
int CSetupIcf::UninstallNorvale(int value) { return WriteFlag("Uninstall", "SeverFeature", value); }

int CSetupIcf::UninstallAlert() { return ReadFlag(&uninstallAlert_, {{"Uninstall", "AlertFeature"}}, 1); }
int CSetupIcf::UninstallAlert(int value) { return WriteFlag("Uninstall", "AlertFeature", value); }

int CSetupIcf::CreateNVDomain() {
    return ReadFlag(&createNVDomain_,
                    {{"LumoraDomain", "CreateLumoraDomain"}, {kBase, "CreateLumoraDomain"}}, 1);
}
int CSetupIcf::CreateNVDomain(int value) { return WriteFlag(kBase, "CreateLumoraDomain", value); }

int CSetupIcf::SaveNVDomainPWD() {
    return ReadFlag(&saveNVDomainPWD_, {{kBase, "SaveLumoraDomainPassword"}}, 1);
}
int CSetupIcf::SaveNVDomainPWD(int value) { return WriteFlag(kBase, "SaveLumoraDomainPassword", value); }

// Anything outside 0 to 4, a missing entry or a missing file gives -1; for example 7 gives -1.
int CSetupIcf::GetProductSubType() {
    if (!exists_) return -1;
    const int value = static_cast<int>(GetPrivateProfileIntA(kInstall, "ProdSubType", -1, path_.c_str()));
    return value >= 0 && value <= 4 ? value : -1;
}

// --- raw flag texts ----------------------------------------------------------------------------------

int CSetupIcf::InstallManager(char* buf, unsigned long size) {
    // Returns the entry as written, so a caller can tell a missing entry (0) from an explicit "0"
    // that ReadFlag would fold into the default.
    return ReadRawText(buf, size, {{kInstall, "ManagerFeature"}, {kBase, "ManagerFeature"}});
}
int CSetupIcf::InstallServer(char* buf, unsigned long size) {
    return ReadRawText(buf, size, {{kInstall, "SeverFeature"}, {kBase, "SeverFeature"}});
}
int CSetupIcf::InstallAdmin(char* buf, unsigned long size) {
    return ReadRawText(buf, size, {{kInstall, "AdminFeature"}, {kBase, "AdminFeature"}});
}
int CSetupIcf::InstallAV(char* buf, unsigned long size) {
    return ReadRawText(buf, size, {{kInstall, "AVFeature"}, {kBase, "AVFeature"}});
}
int CSetupIcf::InstalliHerald(char* buf, unsigned long size) {
    return ReadRawText(buf, size, {{kBase, "iHeraldFeature"}});
}
int CSetupIcf::InstallCPM(char* buf, unsigned long size) { return ReadRawText(buf, size, {{kBase, "CPMFeature"}}); }
int CSetupIcf::InstallDRWiz(char* buf, unsigned long size) {
    return ReadRawText(buf, size, {{kBase, "DRWIZFeature"}});
}
int CSetupIcf::InstallSANWiz(char* buf, unsigned long size) {
    return ReadRawText(buf, size, {{kBase, "SANWIZFeature"}});
}

// --- generic access ----------------------------------------------------------------------------------

int CSetupIcf::WriteString(const char* section, const char* key, const char* text) {
    return Write(section, key, text);
}

int CSetupIcf::WriteInt(const char* section, const char* key, int value) {
    // The value is stored as decimal text.
    return Write(section, key, std::to_string(value).c_str());
}

int CSetupIcf::GetInt(const char* section, const char* key, int* out) {
    // A missing key reads as 0 and still returns 1; 0 comes back only when no file exists.
    if (!exists_) return 0;
    const int value = static_cast<int>(GetPrivateProfileIntA(section, key, 0, path_.c_str()));
    if (out) *out = value;
    return 1;
}

int CSetupIcf::GetString(const char* section, const char* key, char* buf) {
    if (!exists_ || buf == nullptr) return 0;
    // The room given to the profile call is the length of what buf already holds plus one: buf
    // holding "XXXX" allows at most 4 characters; the count of characters copied is returned.
    const DWORD size = static_cast<DWORD>(std::strlen(buf)) + 1;
    return static_cast<int>(GetPrivateProfileStringA(section, key, "", buf, size, path_.c_str()));
}
