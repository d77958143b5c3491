#include "mender/step_runner.h"

#include <string>
#include <vector>

#include "common/sp_log.h"
#include "mender/archive/exceptions.h"
#include "mender/error_report.h"
#include "mender/host.h"
#include "mender/install_step.h"
#include "mender/steps/check_environment_step.h"
#include "mender/steps/copy_files_step.h"
#include "mender/steps/update_step.h"
#include "mender/steps/done_step.h"
#include "mender/steps/pass_step.h"
#include "mender/steps/quit_step.h"
#include "mender/steps/read_profile_step.h"
#include "mender/steps/uninstall_steps.h"
#include "mender/steps/srv_dlg_step.h"
#include "mender/steps/welcome_step.h"
#include "mender/removal/run_journal.h"

namespace {

std::unique_ptr<CInstallStep> g_current;
std::unique_ptr<CInstallStep> g_previous;
// Steps the chain has left. A step may still be inside one of its own handlers when the chain moves
// on (GoToStep is called from there), so it is deleted later, once it is no longer busy.
std::vector<std::unique_ptr<CInstallStep>> g_retired;
bool g_active = false;
int g_leftStepId = 0;
HANDLE g_mutex = nullptr;
StepFactoryHook g_hook = nullptr;

void Retire(std::unique_ptr<CInstallStep> step) {
    if (!step) return;
    step->MarkLeft();
    step->DestroyWindow();
    g_retired.push_back(std::move(step));
}

void DropIdleRetired() {
    for (size_t i = 0; i < g_retired.size();) {
        if (g_retired[i]->Busy()) {
            ++i;
        } else {
            g_retired.erase(g_retired.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void Finish(int result) {
    Retire(std::move(g_previous));
    Retire(std::move(g_current));
    if (g_mutex) {
        // Initial ownership and the wait: two holds.
        for (int i = 0; i < 2 && ReleaseMutex(g_mutex); ++i) {
        }
        g_mutex = nullptr;
    }
    g_active = false;
    host::PostEndMessage(result);
}

// The runner as the steps see it, in force from the library's start.
class RunnerChain final : public CStepChain {
public:
    RunnerChain() { SetStepChain(this); }
    void GoTo(const CSettings& settings, int id) override { GoToStep(settings, id); }
    void End(int result) override { EndRun(result); }
    int LeftStepId() const override { return ::LeftStepId(); }
    CInstallStep* Current() const override { return CurrentStep(); }
};
RunnerChain g_chain;

}  // namespace

std::unique_ptr<CInstallStep> CreateStep(const CSettings& settings, int id, int from) {
    if (g_hook)
        if (auto step = g_hook(settings, id, from)) return step;
    switch (id) {
        case 102: return std::make_unique<CWelcomeStep>(settings);
        case 114: return std::make_unique<CReadProfileStep>(settings);
        case 1537: return std::make_unique<CCheckEnvironmentStep>(settings);
        case 1559: return std::make_unique<CUpdateStep>(settings);
        case 108: return std::make_unique<CCopyFilesStep>(settings);
        case 1555: return std::make_unique<CSrvDlgStep>(settings);
        case 115: return std::make_unique<CDoneStep>(settings);
        case 116:
            // A removal that cannot go on ends on the page of its own chain.
            if (settings.Uninstall()) return std::make_unique<CUninstallQuitStep>(settings, from);
            return std::make_unique<CQuitStep>(settings, from);
        case 1545: return std::make_unique<CUninstallWelcomeStep>(settings);
        case 1558: return std::make_unique<CRemoveFilesStep>(settings);
        case 1547: return std::make_unique<CUninstallDoneStep>(settings);
        case 4309: return std::make_unique<CUninstallQuitStep>(settings, from);
        default: return nullptr;
    }
}

void GoToStep(const CSettings& settings, int id) {
    // The settings may be the leaving step's own copy: take them before the step is moved.
    const CSettings run = settings;
    DropIdleRetired();
    int from = 0;
    if (g_current) {
        from = static_cast<int>(g_current->TemplateId());
        g_leftStepId = g_current->StepId();
        g_current->MarkLeft();
        Retire(std::move(g_previous));
        g_previous = std::move(g_current);
    }
    if (id == kStepDone) {
        const bool reboot = g_previous ? g_previous->Settings().Reboot() != 0 : run.Reboot() != 0;
        Finish(reboot ? 2 : 0);
        return;
    }
    if (id == kStepAborted) {
        int code = g_previous ? g_previous->ExitCode() : 0;
        Finish(code != 0 ? code : 1);
        return;
    }
    std::unique_ptr<CInstallStep> step = CreateStep(run, id, from);
    if (!step) {
        const std::string text = "Setup cannot continue: the patch engine has no setup step " + std::to_string(id) + ".";
        WriteErrorLine(text);
        WriteErrorSummaryTo(ErrorSummaryPathFor(host::ProgramPath()), text);
        Finish(1);
        return;
    }
    g_current = std::move(step);
    if (!g_current->QueryDisplayStep()) {
        const int next = g_current->NextStep();
        const CSettings passed = g_current->Settings();
        g_current.reset();
        GoToStep(passed, next);
        return;
    }
    if (HWND main = host::FindMainWindow(host::ThreadId())) UpdateWindow(main);
    // The new page is up before the old one goes: the activation passes from page to page and never
    // to another program's window, which would then cover the engine's pages.
    const bool created = g_current->Create(nullptr);
    Retire(std::move(g_previous));
    if (!created) throw CResourceException();
    UpdateWindow(g_current->GetSafeHwnd());
}

void EndRun(int result) {
    if (g_current) g_current->MarkLeft();
    Finish(result);
}

int LeftStepId() { return g_leftStepId; }

CInstallStep* CurrentStep() { return g_current.get(); }

bool RunActive() { return g_active; }

void BeginRun(HANDLE mutex) {
    g_mutex = mutex;
    g_active = true;
    g_leftStepId = 0;
    CInstallStep::ClearAbortReason();
    RunJournal().End();
}

void SetStepFactoryHook(StepFactoryHook hook) { g_hook = hook; }

void ResetRunner() {
    Retire(std::move(g_previous));
    Retire(std::move(g_current));
    g_retired.clear();
    g_active = false;
    g_mutex = nullptr;
}
