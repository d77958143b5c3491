/*
 * Reads the setup description file through the Windows initialisation-file functions. FindFile,
 * run by the constructor and by SetNorvalesetupINFName, fixes an absolute path in m_sPath,
 * switches the process's current directory to its folder and sets m_bFileFound. ReadFlag,
 * GetProductSubType and GetProductType consult that flag; the text readers and
 * GetUpdateBuildNoRange do not, and simply read nothing when the file is absent. ReadFileName
 * resolves names against the current directory, so its results depend on FindFile having run
 * first.
 */
#include "tackle/setup_inf.h"

#include <windows.h>

#include <vector>

#include "tackle/build_range.h"

namespace {
const char kComponents[] = "Components";
const char kSupport[] = "Support";
const char kSetup[] = "Setup";
const unsigned kFileNameSize = MAX_PATH + 1;

// With no backslash in the program name, find_last_of gives npos, npos + 1 wraps to 0, and the
// result is an empty folder.
std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length <= MAX_PATH ? length : 0);
    return program.substr(0, program.find_last_of('\\') + 1);
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH + 1] = {};
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // A zero return is a failure, and a return at least the buffer size is the size needed; either
    // way the path comes back unchanged.
    if (length == 0 || length >= sizeof full) return path;
    return std::string(full, length);
}
}  // namespace

CSetupInf::CSetupInf() { FindFile(); }
CSetupInf::CSetupInf(const CSetupInf& other) = default;
CSetupInf& CSetupInf::operator=(const CSetupInf& other) = default;
CSetupInf::~CSetupInf() = default;

int CSetupInf::SetNorvalesetupINFName(const char* path) {
    m_sPath = path ? path : "";
    FindFile();
    return 1;
}

int CSetupInf::FindFile() {
    if (m_sPath.empty()) m_sPath = ProgramFolder() + "SETUP.INF";
    // A bare or relative name would send the initialisation-file functions to the Windows folder.
    m_sPath = FullPath(m_sPath);
    // Both separators count, so "D:/media/SETUP.INF" gives the folder "D:/media/".
    size_t slash = m_sPath.find_last_of("\\/");
    if (slash != std::string::npos) {
        std::string folder = m_sPath.substr(0, slash + 1);
        // The result is not checked, and this changes the directory for every thread of the
        // process.
        SetCurrentDirectoryA(folder.c_str());
    }
    DWORD attributes = GetFileAttributesA(m_sPath.c_str());
    // A directory with that name counts as not found.
    m_bFileFound = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    return m_bFileFound;
}

int CSetupInf::ReadFlag(const char* key, int* cache) {
    // With the file present, a missing key reads as its default 0 and overwrites the cached value;
    // without the file the cache is returned untouched.
    if (m_bFileFound) *cache = static_cast<int>(GetPrivateProfileIntA(kComponents, key, 0, m_sPath.c_str()));
    return *cache;
}

const char* CSetupInf::ReadText(const char* section, const char* key, unsigned size, std::string* cache) {
    std::vector<char> buffer(size + 1, '\0');
    // Only size bytes are offered, so at most size - 1 characters arrive; a zero length (no entry,
    // empty entry or no file) leaves the cached text.
    DWORD length = GetPrivateProfileStringA(section, key, "", buffer.data(), size, m_sPath.c_str());
    if (length > 0) cache->assign(buffer.data(), length);
    return cache->c_str();
}

const char* CSetupInf::ReadFileName(const char* section, const char* key, std::string* cache) {
    std::vector<char> buffer(kFileNameSize + 1, '\0');
    DWORD length = GetPrivateProfileStringA(section, key, "", buffer.data(), kFileNameSize, m_sPath.c_str());
    if (length > 0) {
        char full[MAX_PATH + 1] = {};
        // Relative names resolve against the current directory; a result that fails or would not
        // fit leaves the cached name.
        DWORD fullLength = GetFullPathNameA(buffer.data(), sizeof full, full, nullptr);
        if (fullLength > 0 && fullLength < sizeof full) cache->assign(full, fullLength);
    }
    return cache->c_str();
}

int CSetupInf::IsHSMAvailable() { return ReadFlag("DataMigration", &m_nHSMAvailable); }
int CSetupInf::IsNMXFWAvailable() { return ReadFlag("NMXFrameWork", &m_nNMXFWAvailable); }

const char* CSetupInf::GetNMXFWSetupFileName() {
    return ReadText(kComponents, "NMXFrameWorkSetupFileName", kFileNameSize, &m_sNMXFWSetupFileName);
}
const char* CSetupInf::GetSetupProductName() {
    // At most 254 characters of the product name are kept.
    return ReadText(kSupport, "ProductName", 255, &m_sSetupProductName);
}
const char* CSetupInf::GetSetupFileName() {
    return ReadText(kSupport, "SetupFileName", kFileNameSize, &m_sSetupFileName);
}
const char* CSetupInf::GetIE5InstallFileName() {
    return ReadFileName(kComponents, "OV_IE5InstallFileName", &m_sIE5InstallFileName);
}
const char* CSetupInf::GetConfigFileName() { return ReadFileName(kComponents, "ConfigFile", &m_sConfigFileName); }
const char* CSetupInf::GetMsiFileName() { return ReadFileName(kComponents, "MSISetup", &m_sMsiFileName); }
const char* CSetupInf::GetMsmFileName() { return ReadFileName(kComponents, "MSMSetup", &m_sMsmFileName); }
const char* CSetupInf::GetLicenseTextFileName() {
    return ReadFileName(kSetup, "LicenseTextFile", &m_sLicenseTextFileName);
}

int CSetupInf::GetProductSubType() {
    if (!m_bFileFound) return -1;
    int subType = static_cast<int>(GetPrivateProfileIntA(kSetup, "ProdSubType", -1, m_sPath.c_str()));
    // The default -1 marks a missing entry; an entry of 7 also yields -1.
    return subType >= 0 && subType <= 4 ? subType : -1;
}

int CSetupInf::GetProductType() {
    if (!m_bFileFound) return 0;
    // Unlike the sub type, any value is passed through unchecked.
    return static_cast<int>(GetPrivateProfileIntA(kSetup, "ProductType", -1, m_sPath.c_str()));
}

int CSetupInf::GetUpdateBuildNoRange(const char* product, int* low, int* high) {
    // Both bounds are zeroed first, so every early return leaves them 0.
    if (low) *low = 0;
    if (high) *high = 0;
    if (product == nullptr || *product == '\0') return 0;
    char entry[kBuildRangeMaxLength + 1] = {};
    DWORD length = GetPrivateProfileStringA("BuildNumber", product, "", entry, sizeof entry, m_sPath.c_str());
    if (length == 0) return 0;
    return ParseBuildRange(std::string(entry, length), low, high);
}
