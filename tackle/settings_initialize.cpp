// CSettings::Initialize: completing the settings of a run from the machine it runs on.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/text_case.h"
#include "tackle/back_slash.h"
#include "tackle/command_line_map.h"
#include "tackle/computer.h"
#include "tackle/current_user.h"
#include "tackle/job_queue.h"
#include "tackle/machine_checks.h"
#include "tackle/pell_registry.h"
#include "tackle/settings.h"
#include "tackle/setup_icf.h"
#include "tackle/setup_inf.h"

namespace {

using ProductMapInfoFn = int(WINAPI*)(int productType, unsigned char* record);
using ComponentCodeFn = int(WINAPI*)(int productType, int subType, char* code);
using AlertBuildFn = int(WINAPI*)(char* build);

// The product map fills a record of this many bytes; the name starts at kProductMapNameOffset, so
// it has 24 bytes of room and may use all of them without a terminator.
constexpr size_t kProductMapRecordSize = 28;
constexpr size_t kProductMapNameOffset = 4;
constexpr size_t kComponentCodeSize = 260;
// HOST.INI names are read into a buffer one byte larger than this, so at most 16 characters of the
// name are kept.
constexpr size_t kHostNameSize = 16;

// Types here take the whole server branch of InitializeFromMachine, including the job-queue and
// database checks; the type in IsNetWareServerType shares the rest of that branch but skips those
// two checks.
bool IsServerType(long type) { return type == 133 || type == 24 || type == 25; }
bool IsNetWareServerType(long type) { return type == 105; }
bool IsClientAgentType(long type) { return type == 36 || type == 62; }

// A library loaded for one question.
class Library {
public:
    // Loads the module in the constructor and frees it in the destructor, so any pointer from Bind
    // is valid only while this object lives; copying is deleted so the module is freed exactly
    // once.
    explicit Library(const std::string& file) : module_(LoadLibraryA(file.c_str())) {}
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <typename Fn>
    Fn Bind(const char* name) const {
        // Returns null both when the module failed to load and when the export is missing; callers
        // test only the pointer. The cast goes through void* because GetProcAddress returns a
        // generic function pointer type.
        return module_ ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
    }

private:
    HMODULE module_;
};

// Loads the product map library for this one call; an empty result means the library or its export
// was not found. The settings code treats an empty name as "product unknown".
std::string ProductMapName(long productType) {
    Library library(CSettings::kProductMapLibrary);
    auto info = library.Bind<ProductMapInfoFn>("CPGetProductMapInfo");
    if (!info) return std::string();
    unsigned char record[kProductMapRecordSize] = {};
    // The call's return value is not checked: the record is zeroed first, so if the callee leaves
    // it untouched the name comes out empty.
    info(static_cast<int>(productType), record);
    const char* name = reinterpret_cast<const char*>(record + kProductMapNameOffset);
    const size_t room = kProductMapRecordSize - kProductMapNameOffset;
    // The search is bounded by the 24 bytes of room, so a name that fills them without a
    // terminator is taken whole rather than read past the record.
    const void* end = std::memchr(name, '\0', room);
    return std::string(name, end ? static_cast<const char*>(end) - name : room);
}

// Same library as ProductMapName, loaded again for this call; the code is returned upper-cased,
// empty when the export is missing.
std::string ProductMapComponentCode(long productType, int subType) {
    Library library(CSettings::kProductMapLibrary);
    auto code = library.Bind<ComponentCodeFn>("CPGetProductComponentCode2A");
    if (!code) return std::string();
    char text[kComponentCodeSize + 1] = {};
    code(static_cast<int>(productType), subType, text);
    // Forces a terminator in the extra byte, so the result is at most 260 characters even if the
    // callee fills the buffer.
    text[kComponentCodeSize] = '\0';
    return text_case::Upper(text);
}

std::string ProgramDirectory() {
    char module[MAX_PATH] = {};
    // GetModuleFileNameA returns the buffer size when it truncates, so a full-length result is
    // treated as no name and the directory comes out empty.
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    std::string directory(module, length < sizeof module ? length : 0);
    const size_t slash = directory.find_last_of('\\');
    // Keeps the trailing backslash: "C:\Setup\setup.exe" gives "C:\Setup\"; a name without any
    // backslash gives an empty directory.
    return directory.substr(0, slash == std::string::npos ? 0 : slash + 1);
}

// The alert build that comes with this setup; 0 when the library doesn't say.
unsigned long SetupAlertBuild() {
    // The library is looked up beside the running executable, not along the search path.
    Library library(ProgramDirectory() + CSettings::kAlertVersionLibrary);
    auto build = library.Bind<AlertBuildFn>("AlGetBuildNumberA");
    if (!build) return 0;
    char text[33] = {};
    build(text);
    text[32] = '\0';
    // Text that does not start with decimal digits converts to 0, which callers read the same as a
    // missing library.
    return std::strtoul(text, nullptr, 10);
}

std::string WindowsDirectory() {
    char directory[MAX_PATH] = {};
    // When the buffer is too small GetWindowsDirectoryA returns the size it needs, which fails
    // this check and leaves the text empty before the backslash is added.
    const UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    std::string text(directory, length < sizeof directory ? length : 0);
    AppendBackSlash(text);
    return text;
}

// An antivirus server leaves an alert file other than the backup server's own in the Windows directory.
bool AntivirusServerPresent() {
    WIN32_FIND_DATAA entry;
    // The pattern sits directly in the Windows directory; subdirectories are not searched.
    HANDLE find = FindFirstFileA((WindowsDirectory() + "*.ALT").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        // Directories are skipped, the comparison ignores case, and the loop stops at the first
        // other alert file.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && lstrcmpiA(entry.cFileName, "NORVALE.ALT") != 0)
            found = true;
    } while (!found && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

bool DatabaseExists(const std::string& directory) {
    // Only the presence of one file matching NV*.DBD is checked; an empty or missing directory
    // counts as no database.
    if (directory.empty() || !CComputer::DirectoryExists(directory.c_str())) return false;
    std::string pattern = directory;
    AppendBackSlash(pattern);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((pattern + "NV*.DBD").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

std::string ProgramFilesDirectory() {
    char path[MAX_PATH + 1] = {};
    unsigned long size = sizeof path;
    // A zero return is taken as success; an empty path also falls through to the drive fallback.
    if (NVSetGetProgramFilesPath(path, &size, nullptr) == 0 && path[0] != '\0') {
        path[MAX_PATH] = '\0';
        return path;
    }
    // The fallback is a bare drive such as "C:" with no backslash, so paths built below it read
    // like "C:\NORVALE".
    char drive[3] = {CComputer::FindFirstHardDrive(), ':', '\0'};
    return drive;
}

// Program files directory + the last component of path (which may end in backslashes).
std::string BelowProgramFiles(const std::string& programFiles, std::string path) {
    // Example: programFiles "C:\Program Files\" and path "D:\Apps\Norvale\" (trailing backslashes
    // trimmed) give "C:\Program Files\Norvale"; a path with no backslash is appended whole.
    TrimTailBackSlash(path);
    const size_t slash = path.find_last_of('\\');
    std::string result = programFiles;
    TrimTailBackSlash(result);
    return result + "\\" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// Program files directory + the part of a default path from its first backslash on.
std::string DefaultBelowProgramFiles(const std::string& programFiles, const std::string& defaultPath) {
    // Example: programFiles "C:\Program Files\" and default "C:\NORVALE" give "C:\Program
    // Files\NORVALE"; "\AGENT" keeps its leading backslash; a default without any backslash adds
    // nothing.
    const size_t slash = defaultPath.find('\\');
    std::string result = programFiles;
    TrimTailBackSlash(result);
    return result + (slash == std::string::npos ? std::string() : defaultPath.substr(slash));
}

}  // namespace

// Members set before an exception keep their values, so callers always get settings that are at
// least partly filled.
void CSettings::Initialize() {
    try {
        InitializeFromMachine();
    } catch (...) {
        // Nothing escapes (out of memory, say): what was found so far stays.
    }
}

void CSettings::InitializeFromMachine() {
    // Registry and answer-file objects are built once and shared by every step below; the answer
    // file comes from m_sBatchFile, which must be set before this runs.
    CComputer computer(nullptr);
    CSetupIcf icf(m_sBatchFile.c_str());
    CPellRegistry registry(1, nullptr);

    // The product name comes first because the uninstall lookup and the upgrade version check both
    // key on it; an empty name skips both.
    m_sProduct = ProductMapName(m_nProductType);

    m_sRegisteredUser = registry.GetRegisteredOwner();
    m_sRegisteredCompany = registry.GetRegisteredOrganization();
    // The m_sCurrent* copies keep what the registry reported before the answer file or defaults
    // can replace the working paths below.
    NorvalePath(registry.GetNorvaleHomeDir());
    m_sCurrentNorvalePath = m_sNorvalePath;
    m_bNorvaleExists = m_sNorvalePath.empty() ? 0 : 1;

    const bool serverType = IsServerType(m_nProductType) || IsNetWareServerType(m_nProductType);
    if (serverType) {
        AlertPath(registry.GetAlertHomeDir());
        m_sCurrentAlertPath = m_sAlertPath;
        m_bAlertExists = m_sAlertPath.empty() ? 0 : 1;
        m_bVaxtrelExists = AntivirusServerPresent() ? 1 : 0;
        if (IsServerType(m_nProductType)) {
            m_bQueueExists = CJobQueue::QueueExists();
            m_bDBExists = DatabaseExists(registry.GetNorvaleDBDir()) ? 1 : 0;
        }
        // Example: setup build 120 and registry build 150 set the flag; a setup build of 0
        // (library or export missing) never does.
        if (!m_bUninstall) {
            const unsigned long setupBuild = SetupAlertBuild();
            m_bNewAlertExists = setupBuild != 0 && setupBuild < registry.GetAlertBuildNumber() ? 1 : 0;
        }
    }
    if (IsClientAgentType(m_nProductType)) {
        ClientAgentPath(registry.GetClientAgentHomeDir());
        m_sCurrentClientAgentPath = m_sClientAgentPath;
        m_bClientAgentExists = m_sClientAgentPath.empty() ? 0 : 1;
    }

    // Uninstall stops here: none of the install choices, paths or sub-type lookups below run.
    if (m_bUninstall) {
        tagProductStruct record;
        // If the product is unknown or not in the registry, m_nProductSubType keeps the value it
        // had before this call.
        if (!m_sProduct.empty() && registry.GetProductInfo(m_sProduct.c_str(), &record))
            m_nProductSubType = record.ProductSubType();
        if (serverType) {
            const bool batch = m_bBatchOperation != 0;
            // Without batch both parts are uninstalled; the alert part is never uninstalled while
            // another antivirus alert file is present.
            UninstallNorvale(batch ? icf.UninstallNorvale() : 1);
            UninstallAlert((batch ? icf.UninstallAlert() : 1) && !m_bVaxtrelExists);
            UninstallSQL(0);
        }
        return;
    }

    // Needed only for install paths, so it is looked up after the uninstall return.
    const std::string programFiles = ProgramFilesDirectory();

    if (!m_sProduct.empty()) {
        const unsigned short version = registry.GetVersionNumber(m_sProduct.c_str());
        // Example: registry version 0x0500 marks an upgrade, 0x0606 or higher does not, and 0
        // never does.
        m_bUpgrade = version != 0 && version < 0x606 ? 1 : 0;
    }

    CSetupInf inf;
    // Without a source path the setup INF keeps whatever name CSetupInf chooses itself.
    if (!m_sSourcePath.empty()) {
        std::string file = m_sSourcePath;
        AppendBackSlash(file);
        inf.SetNorvalesetupINFName((file + "SETUP.INF").c_str());
    }
    // The sub type must be set before the component code is fetched, since the code is looked up
    // by type and sub type.
    m_nProductSubType = inf.GetProductSubType();
    m_sComponentCode = ProductMapComponentCode(m_nProductType, m_nProductSubType);

    // Whether the run is remote is settled before the answer file's choices, which depend on it.
    DetectRemoteSetup();

    if (serverType) {
        m_bHSMAvailable = inf.IsHSMAvailable() ? 1 : 0;
        m_bNMXFWAvailable = inf.IsNMXFWAvailable() ? 1 : 0;
        m_sNMXFWSetupFileName = inf.GetNMXFWSetupFileName();
        m_sLaunchSetupProductName = inf.GetSetupProductName();
        m_sLaunchSetupFileName = inf.GetSetupFileName();
        // The sub type overrides the INF's HSM answer, so this must run before the InstallHSM
        // choice below; other sub types, including the -1 an unreadable INF gives, leave the INF
        // flags alone.
        switch (m_nProductSubType) {
        case 1:
        case 2:
            m_bChangerAvailable = 1;
            m_bRAIDAvailable = 1;
            break;
        case 3:
        case 4:
            m_bChangerAvailable = 1;
            m_bHSMAvailable = 0;
            break;
        case 0:
            m_bHSMAvailable = 0;
            break;
        default:
            break;
        }
        // Defaults from the running machine and user; batch answers replace them only when the
        // answer file gives a non-empty value.
        m_sSystemAccountServer = computer.Name();
        CCurrentUser user;
        m_sSystemAccountDomain = user.GetDomain();
        m_sSystemAccountName = user.GetUser();
        InstallManager(1);
        InstallServer(1);
        InstallAdmin(1);
        InstallAlert(1);
        InstallAV(1);
        if (m_bHSMAvailable) InstallHSM(1);
        if (m_bNMXFWAvailable) InstallNMX(1);

        // A copy-only run ignores the answer file's paths and choices and gets only the defaults
        // below.
        if (icf.Exists() && !m_bCopyOnly) {
            const std::string icfServerPath = icf.NorvalePath();
            const std::string icfAlertPath = icf.AlertPath();
            // Outside batch the answer file only fills paths the registry left empty, moving its
            // last component under the program files directory.
            if (m_sNorvalePath.empty() && !icfServerPath.empty())
                NorvalePath(BelowProgramFiles(programFiles, icfServerPath).c_str());
            if (m_sAlertPath.empty() && !icfAlertPath.empty())
                AlertPath(BelowProgramFiles(programFiles, icfAlertPath).c_str());
            if (m_bBatchOperation) {
                // Batch takes the answer file's paths unchanged; since the reader falls back to
                // the default path when no entry exists, the default path itself may be used as
                // is.
                if (!icfServerPath.empty()) NorvalePath(icfServerPath.c_str());
                if (!icfAlertPath.empty()) AlertPath(icfAlertPath.c_str());
                const std::string user = icf.FullName();
                const std::string company = icf.CompanyName();
                if (!user.empty()) m_sRegisteredUser = user;
                if (!company.empty()) m_sRegisteredCompany = company;
                const std::string domain = icf.SystemAccountDomain();
                const std::string account = icf.SystemAccountUser();
                if (!domain.empty()) m_sSystemAccountDomain = domain;
                if (!account.empty()) m_sSystemAccountName = account;
                m_sSystemAccountPassword = icf.SystemAccountPassword();
                InstallManager(icf.InstallManager());
                InstallServer(icf.InstallServer());
                InstallAdmin(icf.InstallAdmin());
                InstallAlert(icf.InstallAlert());
                InstallAV(icf.InstallAV());
                // HSM is installed only when the answer asks for it, the run is local and the sub
                // type allows it, which is why DetectRemoteSetup runs first.
                InstallHSM(icf.InstallHSM() && !m_bRemoteSetup && m_bHSMAvailable);
                InstallNMX(icf.InstallNMX());
                const int sql = icf.SQLDB();
                InstallSQL(sql);
                // The two database choices are exclusive: any nonzero SQL answer turns RAIMA off.
                InstallRAIMA(!sql);
                OverwriteDB(icf.OverwriteDB());
                DeleteQueue(icf.OverwriteJobQueue());
                CustomSetup(1);
            }
        }
        // Last resort for each path, reached when neither registry nor answer file gave one.
        if (m_sNorvalePath.empty())
            NorvalePath(DefaultBelowProgramFiles(programFiles, CSetupIcf::DefaultNorvalePath()).c_str());
        if (m_sAlertPath.empty())
            AlertPath(DefaultBelowProgramFiles(programFiles, CSetupIcf::DefaultAlertPath()).c_str());
    } else {
        // Non-server products take only the client agent path from the answer file.
        if (icf.Exists() && !m_bCopyOnly) {
            const std::string icfAgentPath = icf.ClientAgentPath();
            // Batch uses the answer file's path verbatim; otherwise it only fills an empty path,
            // moved under program files.
            if (m_bBatchOperation && !icfAgentPath.empty())
                ClientAgentPath(icfAgentPath.c_str());
            else if (m_sClientAgentPath.empty() && !icfAgentPath.empty())
                ClientAgentPath(BelowProgramFiles(programFiles, icfAgentPath).c_str());
        }
        // Example: programFiles "C:\Program Files\" gives "C:\Program Files\AGENT".
        if (m_sClientAgentPath.empty()) ClientAgentPath(DefaultBelowProgramFiles(programFiles, "\\AGENT").c_str());
    }
}

// A "-r" switch on the process command line names the host to report to; otherwise a HOST.INI in the
// Windows directory does, once (the file is removed).
void CSettings::DetectRemoteSetup() {
    // Switches on the command line are introduced by '-'; the "-r" value wins over any HOST.INI,
    // which is then left in place.
    CCommandLineMap commandLine(GetCommandLineA(), '-');
    std::string host;
    if (commandLine.GetSwitch("r", host, nullptr)) {
        m_bRemoteSetup = 1;
        m_sRemoteHostServer = host;
        return;
    }
    const std::string hostIni = WindowsDirectory() + "HOST.INI";
    const DWORD attributes = GetFileAttributesA(hostIni.c_str());
    // A directory named HOST.INI does not count.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    m_bRemoteSetup = 1;
    // The file marks the run remote even when its name entry is empty, in which case
    // m_sRemoteHostServer keeps its earlier value.
    char name[kHostNameSize + 1] = {};
    GetPrivateProfileStringA("HostServer", "Name", "", name, sizeof name, hostIni.c_str());
    if (name[0] != '\0') m_sRemoteHostServer = name;
    // DeleteFileA fails on a read-only file, so the attribute is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(hostIni.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(hostIni.c_str());
}
