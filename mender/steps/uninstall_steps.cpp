/*
 * Runs a patch removal as a chain of wizard steps that share one CSettings and pass failures on
 * through its abort flag and the abort reason. The welcome step lets only an administrator go on
 * and opens the MIF status file. The removal step reads the installed-file log for the patch
 * product and stops at once when that product is not recorded. It then calls the removal
 * libraries, removes or puts back the files, removes the program items, puts back the recorded
 * registry values, and forgets the product only when nothing failed. The done step closes the MIF
 * file and may request a restart; the quit step closes the MIF file as uncompleted and writes the
 * abort reason to the error log and summary.
 */
#include "mender/steps/uninstall_steps.h"

#include "common/message_box.h"
#include "common/sp_log.h"
#include "mender/engine_text.h"
#include "mender/error_report.h"
#include "mender/host.h"
#include "mender/install/installed_file_log.h"
#include "mender/install/program_items.h"
#include "mender/module.h"
#include "mender/profile/install_profile.h"
#include "mender/removal/patch_removal.h"
#include "mender/removal/registry_record.h"
#include "mender/resource.h"
#include "mender/run_state.h"
#include "tackle/current_user.h"
#include "tackle/mif.h"

// ---- 1545 -------------------------------------------------------------------------------------------

CUninstallWelcomeStep::CUninstallWelcomeStep(const CSettings& settings)
    : CWelcomePageStep(settings, IDD_UNINSTALL_WELCOME_STEP, IDD_REMOVE_FILES_STEP, IDB_UNINSTALL) {}

// The busy scope lasts for the whole handler. A non-administrator is stopped before the MIF file
// is created, so a refused run leaves no status file behind.
void CUninstallWelcomeStep::OnOK() {
    BusyScope busy(this);
    if (!CCurrentUser::IsAdministrator()) {
        StopForNonAdministrator();
        return;
    }
    if (m_settings.MIF()) CMIF::Create(m_settings.MIFFile(), 2);
    GoTo(NextStep());
}

// Marks the run aborted and returns true, so the page closes without asking anything more.
bool CUninstallWelcomeStep::QueryCancel() {
    m_settings.Abort();
    return true;
}

// ---- 1558 -------------------------------------------------------------------------------------------

CRemoveFilesStep::CRemoveFilesStep(const CSettings& settings)
    : CInstallStep(settings, IDD_REMOVE_FILES_STEP, IDD_REMOVE_FILES_STEP, 0, IDD_UNINSTALL_DONE_STEP) {}

BOOL CRemoveFilesStep::OnInitDialog() { return CInstallStep::OnInitDialog(); }

// The removal cannot be stopped half way: what is half removed is worse than either end.
void CRemoveFilesStep::OnCancel() {}

// The settings are initialised before anything reads them. Each status line is written to the
// setup log, shown, and followed by a message pump so that it paints before the long work below.
int CRemoveFilesStep::DoModelessWork() {
    TraceScope trace("CRemoveFilesStep::DoModelessWork()");
    m_settings.Initialize();
    const std::string removing = LoadEngineString(IDS_REMOVING_FILES);
    WriteSetupLog(removing);
    SetDlgItemText(IDC_STATUS, removing);
    PumpMessages();

    const std::string product = PatchProductName(m_settings);
    // An empty profile setting falls back to the log's default path.
    CInstalledFileLog log(*m_settings.Profile() ? m_settings.Profile() : CInstalledFileLog::DefaultPath(), product);
    bool known = false;
    // The product name the log resolved must be among the products it records, compared without
    // case; a patch that was never recorded ends the run before anything is touched.
    for (const std::string& name : log.Products())
        if (lstrcmpiA(name.c_str(), log.Product().c_str()) == 0) known = true;
    if (!known) {
        SetAbortReason("no patch of '" + log.Product() + "' is recorded on this computer");
        m_settings.Abort();
        return kQuitStep;
    }

    // The removal libraries are called from the host's folder before any file is removed.
    CallRemovalLibraries(host::Folder());
    // The callback shows each path as it is handled and pumps messages, so the page stays
    // responsive during a long removal.
    CRemovalResult result = RemovePatchFiles(log, [this](const std::string& path) {
        SetDlgItemText(IDC_REMOVING_FILE, path);
        PumpMessages();
    });
    SetDlgItemText(IDC_REMOVING_FILE, "");

    // The program items the product's profile names, out of the run's group.
    CMenderRunState& state = MenderRunState();
    state.m_programItems.clear();
    std::string profile = host::ProgramPath();
    const size_t dot = profile.rfind('.');
    // Only a dot after the last backslash is cut, so "C:\kit.v2\PATCH.EXE" gives "C:\kit.v2\PATCH"
    // and then "C:\kit.v2\PATCH.INI", while the dot in the folder name is kept.
    if (dot != std::string::npos && dot > profile.rfind('\\')) profile.resize(dot);
    ReadTargets(profile + ".INI", state);
    // Program items are removed only when a program group name is set.
    if (*m_settings.ProgramGroupName()) RemoveProgramItems(state.m_programItems, m_settings.ProgramGroupName(), false);

    const std::string cleaning = LoadEngineString(IDS_CLEANING_REGISTRY);
    WriteSetupLog(cleaning);
    SetDlgItemText(IDC_STATUS, cleaning);
    PumpMessages();
    // The number of registry values that could not be put back is added to the file failures in
    // the trace line and in the test below.
    const int registryFailed = RestoreRecordedRegistryValues(log);

    WriteToOVSpLog("INFO: Removed " + std::to_string(result.m_nRemoved) + ", put back " +
                   std::to_string(result.m_nRestored) + ", left for other products " +
                   std::to_string(result.m_nKept) + ", failed " + std::to_string(result.m_nFailed + registryFailed));
    // A single failed file or registry value abandons the run. The product is forgotten only after
    // a fully successful removal, so a failed run returns before ForgetProduct.
    if (result.m_nFailed || registryFailed) {
        SetAbortReason("not every file or registry value of the patch could be removed or put back");
        m_settings.Abort();
        return kQuitStep;
    }
    log.ForgetProduct();
    return NextStep();
}

// ---- 1547 -------------------------------------------------------------------------------------------

CUninstallDoneStep::CUninstallDoneStep(const CSettings& settings)
    : CInstallStep(settings, IDD_UNINSTALL_DONE_STEP, IDD_UNINSTALL_DONE_STEP, 0, kStepDone) {}

// Restart later is the default choice.
BOOL CUninstallDoneStep::OnInitDialog() {
    BOOL result = CInstallStep::OnInitDialog();
    CheckDlgButton(m_hWnd, IDC_RESTART_NOW, BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_RESTART_LATER, BST_CHECKED);
    return result;
}

// The MIF status is written before the restart choice is read. A batch run never requests a
// restart from the checkbox.
void CUninstallDoneStep::OnOK() {
    BusyScope busy(this);
    if (m_settings.MIF()) {
        CMIF::WriteStatus(m_settings.MIFFile(), "Uninstallation Completed", 1);
        CMIF::WriteEndOfMIF(m_settings.MIFFile());
    }
    if (!m_settings.BatchOperation() && IsDlgButtonChecked(m_hWnd, IDC_RESTART_NOW) == BST_CHECKED) m_settings.Reboot(1);
    GoTo(NextStep());
}

// ---- 4309 -------------------------------------------------------------------------------------------

CUninstallQuitStep::CUninstallQuitStep(const CSettings& settings, int from)
    : CInstallStep(settings, IDD_UNINSTALL_QUIT_STEP, IDD_UNINSTALL_QUIT_STEP, from, kStepAborted) {
    // All reporting happens in the constructor, so it happens whenever the quit step is created.
    if (m_settings.MIF()) {
        CMIF::WriteStatus(m_settings.MIFFile(), "Uninstallation Uncompleted", 0);
        CMIF::WriteEndOfMIF(m_settings.MIFFile());
    }
    std::string reason = AbortReason();
    // An empty abort reason gets a generic one, so the error line always says why the run stopped.
    if (reason.empty()) reason = "the removal was abandoned";
    const std::string text = "Uninstall stopped: " + reason;
    WriteErrorLine(text);
    WriteErrorSummaryTo(ErrorSummaryPathFor(host::ProgramPath()), text);
}
