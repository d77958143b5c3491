#include "update/diruzeva_app.h"

#include <commctrl.h>

#include "common/files.h"
#include "common/registry_key.h"
#include "common/sp_log.h"
#include "common/text_case.h"
#include "tackle/command_line_map.h"
#include "update/catalogue.h"
#include "update/update_current_user.h"
#include "update/resource.h"
#include "update/unattended_road.h"
#include "update/update_plan.h"
#include "update/update_text.h"
#include "update/wizard_road.h"

namespace {

bool CreateEmptyFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The program's command line without the program name, as the framework hands it to an application.
std::string ArgumentsOf(const char* line) {
    if (!line) return std::string();
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

std::string OwnModulePath() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

// The folder of a file path, with its trailing backslash.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StripLeadingColons(std::string value) {
    size_t first = value.find_first_not_of(':');
    return first == std::string::npos ? std::string() : value.substr(first);
}

}  // namespace

CDiruzevaApp::CDiruzevaApp() {
    commandLine_ = ArgumentsOf(GetCommandLineA());
    modulePath_ = OwnModulePath();
}

CDiruzevaApp::~CDiruzevaApp() {
    if (instanceMutex_) CloseHandle(instanceMutex_);
}

namespace {

// Opens a file for reading (and writing) as the profile functions do; the system's error when it
// cannot be opened, 0 when it can.
DWORD OpenError(const std::string& path, DWORD access) {
    HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
    CloseHandle(file);
    return 0;
}

}  // namespace

bool CDiruzevaApp::PrepareResultFiles() {
    const std::string errorFile = GetSpErrortxt();
    // A name that the system's code page cannot represent comes with '?' in its place, which no path
    // may hold: the program's folder (and every file in it) cannot be opened by that name.
    const bool folderUnusable = modulePath_.find('?') != std::string::npos;
    if (folderUnusable) {
        // Nothing to prepare there.
    } else if (GetFileAttributesA(errorFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (SetFileAttributesA(errorFile.c_str(), FILE_ATTRIBUTE_NORMAL)) {
            DeleteFileA(errorFile.c_str());
            CreateEmptyFile(errorFile);
        }
    } else {
        CreateEmptyFile(errorFile);
    }

    const std::string folder = SpLogFolder();
    if (folder.empty()) return false;
    if (FolderExists(folder)) {
        const std::string log = folder + "OVSPsetup.LOG";
        if (FileExists(log)) DeleteFileA(log.c_str());
        CreateEmptyFile(log);
    } else {
        CreateFolderWithParents(folder);
    }
    if (folderUnusable) {
        const std::string text = "Setup can not use the folder \"" + FolderOf(modulePath_) +
                                 "\": its name holds characters that this system's code page cannot "
                                 "represent. Copy the service pack to a folder whose name uses none of them.";
        WriteToOVSpLog("CDiruzevaApp::InitInstance - Start Update");
        WriteErrorToOVSpLog(text);
        completelySilent_ = text_case::Upper(commandLine_).find("/QC") != std::string::npos;
        ShowBox(text, MB_ICONERROR);
        return false;
    }
    // The setups' errors are collected in the error file: a run that could not read them would pass
    // for a success.
    if (DWORD error = OpenError(errorFile, GENERIC_READ | GENERIC_WRITE)) {
        WriteToOVSpLog("CDiruzevaApp::InitInstance - Start Update");
        WriteErrorToOVSpLog("Setup can not use its error file \"" + errorFile + "\". " + GetLastErrorText(error));
        return false;
    }
    return true;
}

// ---- start-up ----

BOOL CDiruzevaApp::InitInstance() {
    exitCode_ = kExitFailure;
    // With the plan switch the program only tells what the run would do: it takes no part in the
    // run's machinery (instance mutex, result files), and the rest of its command line (without the
    // plan's file) tells which run.
    std::string planFile;
    if (TakePlanSwitch(&commandLine_, &planFile)) return RunPlan(planFile);
    // "/?" alone: the switches, on standard output (or in a box when there is none).
    if (commandLine_.find_first_not_of(" \t") != std::string::npos &&
        commandLine_.substr(commandLine_.find_first_not_of(" \t"), 2) == "/?") {
        const std::string usage = LoadText(IDS_USAGE);
        if (!WriteToStandardOutput(usage)) ShowBox(usage, MB_ICONINFORMATION);
        exitCode_ = kExitSuccess;
        return FALSE;
    }
    // A second copy must not empty the result files of the copy that runs: it is refused before it
    // touches them, and writes nothing.
    if (IsSecondInstance()) {
        completelySilent_ = text_case::Upper(commandLine_).find("/QC") != std::string::npos;
        ShowBox(LoadText(IDS_SECOND_INSTANCE), MB_ICONERROR);
        exitCode_ = kExitAlreadyRunning;
        return FALSE;
    }
    if (!PrepareResultFiles()) return FALSE;
    WriteToOVSpLog("CDiruzevaApp::InitInstance - Start Update");
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    ProcessCommandLine();
    if (!IsAdministrator()) return FALSE;
    if (!SetAndCheckSettings()) return FALSE;
    productNum_ = SetUpdateStruct(&records_);
    if (IsIEversionOK()) return CWizardRoad(*this).Run();
    return CUnattendedRoad(*this).Run();
}

BOOL CDiruzevaApp::RunPlan(const std::string& file) {
    plan_ = TRUE;
    exitCode_ = kExitFailure;
    // The trace log is not emptied: the plan adds its lines to what the last run left.
    WriteToOVSpLog("CDiruzevaApp::InitInstance - Start Plan");
    ProcessCommandLine();
    CUpdatePlan plan(*this);
    bool made = false;
    bool ready = SetAndCheckSettings() != FALSE;
    if (ready) {
        productNum_ = SetUpdateStruct(&records_);
        if (productNum_ < 0) {
            if (planErrors_.empty()) WriteErrors("Setup can not read the catalogue \"" + cataloguePath_ + "\".");
            ready = false;
        }
    }
    if (!ready) {
        plan.Fail();
    } else {
        CUpdatePlan::Setting setting;
        setting.wizardRoad = IsIEversionOK() != FALSE;
        setting.administrator = CUpdateCurrentUser::IsAdministrator() != FALSE;
        made = plan.Make(setting);
    }
    if (!plan.Write(file)) {
        WriteErrorToOVSpLog("The plan could not be written to " + (file.empty() ? std::string("standard output") : file) +
                            ". " + GetLastErrorText(GetLastError()));
        made = false;
    }
    WriteToOVSpLog(made ? "CDiruzevaApp::InitInstance - Plan made" : "CDiruzevaApp::InitInstance - Plan not made");
    WriteToOVSpLog("CDiruzevaApp::InitInstance - End");
    exitCode_ = made ? kExitSuccess : kExitFailure;
    return FALSE;
}

void CDiruzevaApp::ProcessCommandLine() {
    TraceScope trace("CDiruzevaApp::ProcessCommandLine");
    icfGiven_ = FALSE;
    CCommandLineMap map(commandLine_.c_str(), '/', CCommandLineMap::kUpdateVariant);
    if (map.GetSwitch('u')) install_ = FALSE;

    const std::string upper = text_case::Upper(commandLine_);
    if (upper.find("/QC") != std::string::npos) {
        silent_ = completelySilent_ = TRUE;
        WriteToOVSpLog("CDiruzevaApp::ProcessCommandLine - Completely silent install detected");
    } else if (upper.find("/Q") != std::string::npos) {
        silent_ = TRUE;
        WriteToOVSpLog("CDiruzevaApp::ProcessCommandLine - Silent install with limited error handling detected");
    }

    std::string value;
    // "/i:path", "/i"quoted path"" and "/i:"quoted path"" (whose switch name the map ends at the quote).
    if (silent_ && (map.GetSwitch('i', value, nullptr) || map.GetSwitch("i:", value, nullptr))) {
        WriteToOVSpLog("CDiruzevaApp::ProcessCommandLine - Alternate ICF file specified by user");
        value = StripLeadingColons(value);
        icfGiven_ = TRUE;
        WriteToOVSpLog("INFO: ICF file specified - " + value);
        if (value.empty())
            WriteErrorToOVSpLog("Blank or invalid ICF file name specified");
        else
            userIcfPath_ = value;
    }

    value.clear();
    if (map.GetSwitch('r', value, nullptr)) {
        WriteToOVSpLog("CDiruzevaApp::ProcessCommandLine - Remote install detected");
        remoteSetup_ = TRUE;
        value = StripLeadingColons(value);
        if (value.empty()) {
            remoteHostServer_.clear();
            WriteWarningToOVSpLog("Remote host server name is not set");
        } else {
            remoteHostServer_ = value;
            WriteToOVSpLog("Remote host server: " + value);
        }
    } else {
        remoteSetup_ = FALSE;
    }
}

BOOL CDiruzevaApp::IsSecondInstance() {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName_.c_str());
    DWORD error = GetLastError();
    if (mutex) {
        // Ownership is given up at once; the open handle keeps the name taken for the whole run.
        ReleaseMutex(mutex);
        if (instanceMutex_) CloseHandle(instanceMutex_);
        instanceMutex_ = mutex;
    }
    // A copy started by another user may be refused the mutex that the running copy holds: the name
    // is taken all the same.
    return error == ERROR_ALREADY_EXISTS || (!mutex && error == ERROR_ACCESS_DENIED);
}

BOOL CDiruzevaApp::IsAdministrator() {
    BOOL administrator = CUpdateCurrentUser::IsAdministrator();
    if (administrator) return TRUE;
    const std::string text = LoadText(IDS_NOT_ADMINISTRATOR);
    WriteErrors(text);
    ShowBox(text, MB_ICONERROR);
    return FALSE;
}

BOOL CDiruzevaApp::SetAndCheckSettings() {
    // Only a successful check writes its end line.
    TraceScope trace("CDiruzevaApp::SetAndCheckSettings");
    trace.EndWith("");
    size_t slash = modulePath_.rfind('\\');
    size_t colon = modulePath_.find(':');
    drive_ = colon == 1 ? modulePath_.substr(0, 2) : std::string();
    folder_ = slash == std::string::npos ? std::string() : modulePath_.substr(drive_.size(), slash + 1 - drive_.size());
    programFolder_ = drive_ + folder_;
    cataloguePath_ = programFolder_ + "catalog.ini";

    if (icfGiven_) {
        icfPath_ = userIcfPath_;
        if (!FileExists(icfPath_)) {
            const std::string text = InsertText(LoadText(IDS_CANNOT_FIND_FILE), icfPath_);
            WriteErrors(text);
            ShowBox(text, MB_ICONERROR);
            return FALSE;
        }
        // A name without a folder would be looked up in the Windows folder by the profile reader (and
        // by the setups that get it): the ICF selections would silently not apply. The file found here
        // is the one meant, so its full path is used from now on.
        char full[MAX_PATH + 1] = {};
        DWORD length = GetFullPathNameA(icfPath_.c_str(), sizeof full, full, nullptr);
        if (length > 0 && length < sizeof full) icfPath_.assign(full, length);
    } else {
        icfPath_ = programFolder_ + "update.icf";
    }
    if (silent_) WriteToOVSpLog("INFO: using ICF file - " + icfPath_);
    // An ICF that is there but cannot be read would select every product, the deselected ones too.
    if (GetFileAttributesA(icfPath_.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (DWORD error = OpenError(icfPath_, GENERIC_READ)) {
            const std::string text = "Setup can not read file \"" + icfPath_ + "\". " + GetLastErrorText(error);
            WriteErrors(text);
            ShowBox(text, MB_ICONERROR);
            return FALSE;
        }
    }
    if (!FileExists(cataloguePath_)) {
        const std::string text = InsertText(LoadText(IDS_CANNOT_FIND_FILE), cataloguePath_);
        WriteErrors(text);
        ShowBox(text, MB_ICONERROR);
        return FALSE;
    }
    trace.EndWith("CDiruzevaApp::SetAndCheckSettings - End");
    return TRUE;
}

// ---- catalogue ----

int CDiruzevaApp::SetUpdateStruct(std::vector<_UpdateStruct>* records) {
    TraceScope trace("CDiruzevaApp::SetUpdateStruct");
    records->clear();
    HANDLE file = CreateFileA(cataloguePath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const std::string text = "Handle error! Failed to open INI file.";
        WriteErrors(text);
        ShowBox(text, MB_ICONERROR);
        return -1;
    }
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    bool failed = false;
    for (;;) {
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
            failed = true;
            break;
        }
        if (read == 0) break;
        text.append(buffer, read);
    }
    CloseHandle(file);
    if (failed || text.empty()) return -1;

    CatalogueOptions options;
    // A plan keeps the products unselected in the ICF, to say so of each.
    options.silent = silent_ && !plan_;
    options.completelySilent = completelySilent_ != FALSE;
    options.isSelected = [this](const std::string& product) {
        if (IsSelectedInIcf(product)) return true;
        WriteToOVSpLog("INFO: " + product + " is unselected in ICF file");
        return false;
    };
    // The catalogue's own texts are checked first, in the order the boxes appear.
    Catalogue catalogue = ParseCatalogue(text, options);
    if (catalogue.hasGroup)
        productGroup_ = catalogue.productGroup;
    else
        ShowBox(LoadText(IDS_NO_PRODUCT_GROUP), MB_ICONINFORMATION);
    if (catalogue.hasTitle)
        productTitle_ = catalogue.productTitle;
    else
        ShowBox(LoadText(IDS_NO_PRODUCT_TITLE), MB_ICONINFORMATION);
    *records = std::move(catalogue.records);
    return static_cast<int>(records->size());
}

// ---- the browser ----

BOOL CDiruzevaApp::GetCurrentIEVersion(unsigned short* major, unsigned short* minor) {
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", KEY_ALL_ACCESS) != ERROR_SUCCESS) return FALSE;
    std::string version;
    if (!key.QueryString("Version", &version)) return FALSE;
    ParseBrowserVersion(version.substr(0, 259), major, minor);
    return TRUE;
}

BOOL CDiruzevaApp::IsIEversionOK() {
    unsigned short major = 0, minor = 0;
    if (!GetCurrentIEVersion(&major, &minor) || major < 5) return FALSE;
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    const std::string file = Format("%s\\Shdocvw.dll", system);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (size == 0) return FALSE;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(file.c_str(), 0, size, data.data())) return FALSE;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info) return FALSE;
    return HIWORD(info->dwFileVersionMS) >= 5;
}
