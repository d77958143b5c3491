/*
 * Prepares and runs the file copy of an update. PrepareCopy fills the install profile's
 * destination table from the component state and the registry, then marks each file group as
 * selected or not by name. CCopyFilesStep calls it when its page opens and keeps any exception, so
 * that DoModelessWork can raise it again. DoModelessWork then installs every selected source into
 * the installed-file record under the run journal. As the observer of each source, the step
 * receives byte counts and the current entry, and draws the progress line and bar from them. It
 * stops with the quit step once cancel or the run's abort is seen.
 */
#include "mender/steps/copy_files_step.h"

#include <cstring>

#include "common/registry_key.h"
#include "common/sp_log.h"
#include "common/stopwatch.h"
#include "mender/archive/exceptions.h"
#include "mender/engine_text.h"
#include "mender/install/install_multi_file.h"
#include "mender/install/installed_file_log.h"
#include "mender/removal/patch_removal.h"
#include "mender/removal/run_journal.h"
#include "mender/profile/destination.h"
#include "mender/profile/install_profile.h"
#include "mender/resource.h"
#include "mender/run_state.h"
#include "mender/update_component.h"
#include "mender/warning_dialog.h"
#include "tackle/log.h"
#include "tackle/pell_registry.h"
#include "tackle/remote_mailslot.h"

namespace {

// Adds a trailing backslash only to a non-empty folder, so an unknown folder stays "" instead of
// becoming the root-like "\".
std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// Gives "" both when the key cannot be opened and when the value is absent, so callers cannot tell
// the two apart.
std::string ReadMachineString(const std::string& path, const char* name) {
    RegistryKey key;
    std::string value;
    if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) != ERROR_SUCCESS) return std::string();
    if (!key.QueryString(name, &value)) return std::string();
    return value;
}

bool MachineValueExists(const std::string& path, const char* name) {
    RegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) == ERROR_SUCCESS && key.HasValue(name);
}

// GetTempPathA returns 0 on failure and a length of MAX_PATH or more when the buffer is too small;
// both cases give "".
std::string TempFolder() {
    char folder[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(MAX_PATH, folder);
    return WithBackslash(length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string());
}

// Compares group names without regard to case, so "common" and "COMMON" both select the Common
// group.
bool Is(const std::string& name, const char* group) { return lstrcmpiA(name.c_str(), group) == 0; }

// A new first destination for the groups that bring their own folder, and the table resolved again.
void SetFirstDestination(CMenderRunState& state, const std::string& folder) {
    // Resolving again right after the change is needed because later groups and the copy read the
    // resolved table.
    SetDestinationPath(state.m_destinations, 0, folder);
    ResolveDestinations(state.m_destinations);
}

}  // namespace

std::string DBagentCommonDir(bool removeProgram) {
    WriteToOVSpLog("UISETUP - DBagentCommonDir() - Start");
    // The service's ImagePath holds the full program path, for example "C:\dbx\link.exe", and
    // gives the folder "C:\dbx\".
    std::string program = ReadMachineString("SYSTEM\\CurrentControlSet\\Services\\DbxLinkService", "ImagePath");
    std::string folder;
    if (!program.empty()) {
        if (removeProgram) {
            // The program file is deleted before its folder is worked out; the folder is still
            // computed from the registry text, so it comes back even when the delete fails.
            if (DeleteFileA(program.c_str()))
                WriteToOVSpLog("Successfully deleted: " + program);
            else
                WriteToOVSpLog("Failed to delete: " + program + ". " + GetLastErrorText(GetLastError()));
        }
        size_t slash = program.rfind('\\');
        // A path with no backslash yields "" rather than a bare file name.
        folder = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
        WriteToOVSpLog("DBagent Common path location: " + folder);
    }
    WriteToOVSpLog("UISETUP - DBagentCommonDir() - End");
    return folder;
}

// Destination 0 is the product's home, 1 is the SAP backint folder when SAP runs on Oracle, and
// the database-agent common folder takes 2 in that case and 1 otherwise.
void PrepareCopy(CMenderRunState& state, CPellRegistry& registry, bool changeMachine) {
    const CComponentState& components = ComponentState();
    const unsigned long bit = components.m_component.m_dwComponentBit;
    // A product folder that was not found leaves the profile's own destination as it is.
    const std::string home = components.HomeDirectory(bit);
    if (!home.empty()) SetDestinationPath(state.m_destinations, 0, home);
    // The backint folder falls back to the SAP agent's home folder, and if both are empty
    // destination 1 is left as the profile set it.
    const bool sapOnOracle = components.Has(kBitSapAgent) && components.m_bSapOnOracle;
    if (sapOnOracle) {
        std::string backint = components.m_strSapBackintDirectory;
        if (backint.empty()) backint = components.HomeDirectory(kBitSapAgent);
        if (!backint.empty()) SetDestinationPath(state.m_destinations, 1, backint);
    }
    ResolveDestinations(state.m_destinations);

    const std::string productKey = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
    // The product's record is read only for a profile with a changer or RAID group.
    bool subTypeRead = false;
    unsigned subType = 0;
    // The lambda caches the sub type after its first call, so the RAID test below, which calls it
    // twice, reads the registry at most once.
    auto productSubType = [&] {
        if (!subTypeRead) subType = registry.GetNorvaleSubType();
        subTypeRead = true;
        return subType;
    };
    for (auto& entry : state.m_groups) {
        CFileGroup& group = entry.second;
        const std::string& name = group.m_strName.empty() ? entry.first : group.m_strName;
        bool selected = true;
        // Groups not named in this chain keep selected = true and are always copied.
        if (Is(name, "Common")) {
            selected = components.Has(kBitBase);
        } else if (Is(name, "Manager")) {
            selected = registry.IsNorvaleManagerInstalled() != 0;
        } else if (Is(name, "Admin")) {
            selected = registry.IsNorvaleAdminInstalled() != 0;
        } else if (Is(name, "Server") || Is(name, "Database")) {
            selected = registry.IsNorvaleServerInstalled() != 0;
        } else if (Is(name, "Changer")) {
            selected = productSubType() != 0;
        } else if (Is(name, "RAID")) {
            // Only sub types 1 and 2 select RAID, while Changer takes any non-zero sub type, so
            // sub type 3 gets Changer without RAID.
            selected = productSubType() == 1 || productSubType() == 2;
        } else if (Is(name, "NTagent")) {
            selected = components.Has(kBitNtAgent);
        } else if (Is(name, "NasAg")) {
            selected = components.Has(kBitNasAgent);
        } else if (Is(name, "Discovery")) {
            // These three groups only move destination 0 and stay selected; a missing registry
            // value gives "" as their destination.
            SetFirstDestination(state, WithBackslash(ReadMachineString(
                productKey + "\\DiscoveryImplementationList\\NVBRDCST", "HomePath")));
        } else if (Is(name, "UnivAg")) {
            SetFirstDestination(state, WithBackslash(ReadMachineString(
                productKey + "\\UniversalClientAgent\\Common", "Path")));
        } else if (Is(name, "Alert")) {
            SetFirstDestination(state, TempFolder());
        } else if (Is(name, "DbaCommon")) {
            selected = (components.m_dwMask & kDatabaseAgentBits) != 0;
            if (selected) {
                // Without changeMachine, DBagentCommonDir is called with false, so the service
                // program is left in place.
                SetDestinationPath(state.m_destinations, sapOnOracle ? 2 : 1, DBagentCommonDir(changeMachine));
                ResolveDestinations(state.m_destinations);
            }
        } else if (Is(name, "Device")) {
            selected = components.Has(kBitBase);
        } else if (Is(name, "Bootdisk") || Is(name, "BootdiskW2K") || Is(name, "DRPatch") || Is(name, "Dr")) {
            selected = components.Has(kBitDisasterRecovery);
        } else if (Is(name, "TLO")) {
            selected = registry.IsProductInstalled("ChangerOption") != 0;
        } else if (Is(name, "OPNF")) {
            selected = components.Has(kBitOpenFiles);
        } else if (Is(name, "NOTESOPNF")) {
            selected = MachineValueExists(productKey + "\\DSAgent\\feature", "OVBACKUPAGENT");
        } else if (Is(name, "NOTESNA")) {
            selected = MachineValueExists(productKey + "\\DSAgent\\feature", "NOTESBACKUPAGENT");
        }
        // The flag is written for every group, so a second call fully replaces the previous
        // selection.
        group.m_bSelected = selected;
    }
}

// ---------------------------------------------------------------------------------------------------

CCopyFilesStep::CCopyFilesStep(const CSettings& settings)
    : CInstallStep(settings, IDD_COPY_FILES_STEP, IDD_WAIT_PAGE, 0, IDD_WAIT_PAGE) {}

CCopyFilesStep::~CCopyFilesStep() = default;

BOOL CCopyFilesStep::OnInitDialog() {
    // The base dialog is initialised first so the progress bar exists before its range of 0 to 100
    // is set.
    BOOL result = CInstallStep::OnInitDialog();
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    // Nothing raised here may leave the window procedure: the work raises it again, inside the guard.
    const CStopwatch preparation;
    try {
        CPellRegistry registry(1);
        PrepareCopy(MenderRunState(), registry);
    } catch (...) {
        // The exception is only stored here; DoModelessWork raises it again at its start, so the
        // failure ends the step through the work path.
        m_preparationError = std::current_exception();
    }
    m_preparationMs = preparation.Milliseconds();
    return result;
}

int CCopyFilesStep::DoModelessWork() {
    TraceScope trace("CCopyFilesStep::DoModelessWork()");
    const CStopwatch work;
    // A failed preparation stops the step before the remote status is sent or anything is copied.
    if (m_preparationError) std::rethrow_exception(m_preparationError);
    if (m_settings.RemoteSetup()) CRemoteMailslot::SendStatus(m_settings.RemoteHostServer(), 2, 1);
    CMenderRunState& state = MenderRunState();
    m_nTotal = 0;
    // m_nTotal counts only selected sources, matching the loop below, so a full copy reaches 100
    // percent.
    for (const auto& source : state.m_sources)
        if (source->IsSelected()) m_nTotal += source->m_nSize;
    const std::string copying = LoadEngineString(IDS_COPYING_FILES);
    WriteSetupLog(copying);
    SetDlgItemText(IDC_STATUS, copying);
    // What the run installs goes into the record of installed files, and what it replaces is kept, so
    // that the patch can be removed and a run that stops puts everything back.
    CInstalledFileLog record(CInstalledFileLog::DefaultPath(), PatchProductName(m_settings));
    // The journal starts before any source is installed, so every change after this point can be
    // rolled back.
    RunJournal().Begin(record);
    const CStopwatch files;
    for (const auto& source : state.m_sources) {
        // Abort is checked both before and after each source, so a cancel during one source skips
        // all the sources that follow.
        if (IsAborted()) return kQuitStep;
        if (!source->IsSelected()) continue;
        source->InstallSource(*this, &record);
        if (IsAborted()) return kQuitStep;
    }
    const double filesMs = files.Milliseconds();
    // The step's whole work: its selection (made when its page opened), the record and the files.
    const double stepMs = m_preparationMs + work.Milliseconds();
    WriteToOVSpLog(FormatCut(255, "CCopyFilesStep::DoModelessWork() - files copied in %.3f ms", filesMs));
    WriteToOVSpLog(FormatCut(255, "CCopyFilesStep::DoModelessWork() - the copy step took %.3f ms", stepMs));
    return NextStep();
}

void CCopyFilesStep::OnCancel() { m_bCancelRequested = true; }

void CCopyFilesStep::SetCurrentEntry(CMultiFileEntry* entry) {
    m_pEntry = entry;
    ShowProgress();
}

// Bytes of finished entries build up in m_nDone, and ShowProgress adds the bytes of the current
// entry on top.
void CCopyFilesStep::AddDone(uint64_t bytes) {
    m_nDone += bytes;
    ShowProgress();
}

void CCopyFilesStep::RefreshProgress() {
    ShowProgress();
    PumpMessages();
}

// Either the page's cancel or an abort set elsewhere in the run settings stops the copy.
bool CCopyFilesStep::IsAborted() const { return m_bCancelRequested || m_settings.Aborted(); }

void CCopyFilesStep::Abort() {
    // The reason depends on whether the user cancelled, and it is recorded before the settings are
    // aborted.
    SetAbortReason(m_bCancelRequested ? "setup was cancelled by the user" : "the files could not be copied");
    m_settings.Abort();
}

bool CCopyFilesStep::WarningContinue(unsigned messageId, const std::exception& error, const std::string& argument) {
    // The installation has already written the error to the trace log and the error summary.
    if (m_settings.BatchOperation()) return m_settings.IgnoreErrors() != 0;
    const CException* base = dynamic_cast<const CException*>(&error);
    // An exception that is not a CException is reported through a CXException built with 1.
    CXException generic(1);
    return EngineWarningContinue(messageId, base ? base : &generic, argument.c_str()) != 0;
}

// A null owner in batch runs keeps dialogs off any window.
HWND CCopyFilesStep::OwnerWindow() const { return m_settings.BatchOperation() ? nullptr : m_hWnd; }

bool CCopyFilesStep::IsBatch() const { return m_settings.BatchOperation() != 0; }

std::string CCopyFilesStep::ProgressText(const std::string& name, uint64_t done, uint64_t size) {
    // For example, 512 of 2048 bytes gives "name (25%)"; a size of 0 gives 100 percent, and the
    // result is held between 0 and 100.
    long long percent = size == 0 ? 100 : static_cast<long long>(done * 100 / size);
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    return FormatCut(511, "%s (%d%%)", name.c_str(), static_cast<int>(percent));
}

void CCopyFilesStep::ShowProgress() {
    // Does nothing before the page's window exists.
    if (!m_hWnd) return;
    if (m_pEntry)
        SetDlgItemText(IDC_PROGRESS_TEXT,
                       ProgressText(m_pEntry->Name(), m_pEntry->m_nBytesWritten, m_pEntry->OriginalSize()));
    uint64_t done = m_nDone + (m_pEntry ? m_pEntry->m_nBytesWritten : 0);
    // For example, m_nDone 300 plus 200 written of the current entry, with a total of 1000, sets
    // the bar to 50; done is capped at the total, and a total of 0 leaves the bar at 0.
    int whole = m_nTotal == 0 ? 0 : static_cast<int>((done > m_nTotal ? m_nTotal : done) * 100 / m_nTotal);
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(whole), 0);
}
