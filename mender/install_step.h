#pragma once
// CInstallStep: one step of a patch run, a modeless dialog in the host's thread. The runner
// (step_runner.h) creates it, shows it (or skips it when QueryDisplayStep says no) and moves on when it
// is done. When its window is ready the step posts the step start message to itself; the handler runs
// DoModelessWork inside the error guard: an error raised by the work is shown in the warning dialog
// (message 19), the run is marked aborted and the chain goes to the quit step.
//
// In a batch run the window is placed at 0,0 without a size, and a step whose work returns 0 (wait for
// the user) continues by itself as if OK had been pressed.
//
// A step moves the run along through the chain in force (CStepChain), never through the runner itself:
// the runner knows the steps, the steps know only this interface.
#include <windows.h>

#include <string>

#include "common/dialog.h"
#include "tackle/settings.h"

class CException;
class CInstallStep;

// Where a step can send the run besides another step's template: -1 ends a completed run, -2 an
// abandoned one; 116 is the quit step.
constexpr int kStepDone = -1;
constexpr int kStepAborted = -2;
constexpr int kQuitStep = 116;

// The chain of steps as a step sees it. The runner (step_runner.h) puts its own in force.
class CStepChain {
public:
    // Goes to step `id` with the run's settings. A step whose window cannot be created raises
    // CResourceException.
    virtual void GoTo(const CSettings& settings, int id) = 0;
    // Ends the run at once with this end result (no further step).
    virtual void End(int result) = 0;
    // The identifier of the step the chain left last (0 before the first move of a run).
    virtual int LeftStepId() const = 0;
    // The step on show (nullptr before a run and after its end).
    virtual CInstallStep* Current() const = 0;

protected:
    ~CStepChain() = default;
};

// The chain the steps of this process move along (nullptr: none, and a step's moves go nowhere).
void SetStepChain(CStepChain* chain);
CStepChain* StepChain();

class CInstallStep : public CDialogBase {
public:
    // stepId: the identifier the chain knows the step by (several steps share the wait page 1555).
    CInstallStep(const CSettings& settings, int stepId, UINT templateId, int exitCode, int nextStep);
    ~CInstallStep() override;

    // Virtual operations of a step, in this order.
    // Positions the window: centred on the screen.
    virtual void CenterStep();
    // The step's work, run once after the window is shown: the next step's identifier, or 0 to wait
    // for the user (in a batch run: to go on with NextStep()).
    virtual int DoModelessWork();
    // Asks whether to leave setup (string 23, Yes/No, No by default); true on Yes. In a batch run
    // nobody is asked and the answer is No.
    virtual bool QueryCancel();
    // Whether the step is shown at all.
    virtual bool QueryDisplayStep();

    int StepId() const { return m_nStepId; }
    UINT TemplateId() const { return m_nTemplateId; }
    int NextStep() const { return m_nNextStep; }
    int ExitCode() const { return m_nExitCode; }
    CSettings& Settings() { return m_settings; }
    const CSettings& Settings() const { return m_settings; }

    // Set by the runner once the chain has moved past this step: whatever its work still returns is
    // then ignored.
    void MarkLeft() { m_bLeft = true; }
    bool Left() const { return m_bLeft; }
    // Inside one of its handlers (the runner keeps a left step until it is not).
    bool Busy() const { return m_nBusy > 0; }

    // The error guard around any step operation: shows the error (message 19), marks the run
    // aborted and goes to the quit step.
    void AbortWithError(const CException& error);

    // Why the run is being abandoned, kept for the quit step, which records it with the step the run
    // stopped at. The first reason given since the run started stays.
    static void SetAbortReason(const std::string& reason);
    static std::string AbortReason();
    static void ClearAbortReason();
    // What the quit page tells the person instead of its own text ("" keeps its own); cleared with
    // the reason.
    static void SetQuitPageText(const std::string& text);
    static std::string QuitPageText();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

    // Moves the chain to `step`, guarded: errors end in the quit step.
    void GoTo(int step);
    // Lets the pending window messages of this thread run (between long operations).
    static void PumpMessages();
    // The setup log of the run ("%s" with the text).
    void WriteSetupLog(const std::string& text);
    // The caption for the step's message boxes.
    std::string Caption() const;

    HBRUSH m_brush = nullptr;
    UINT m_nTemplateId;
    int m_nNextStep;
    int m_nExitCode;
    CSettings m_settings;
    std::string m_sBackintKey = "DSAgent\\CurrentVersion\\BACKINT";

    // Counts the step busy for the life of a handler.
    class BusyScope {
    public:
        explicit BusyScope(CInstallStep* step) : step_(step) { ++step_->m_nBusy; }
        ~BusyScope() { --step_->m_nBusy; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CInstallStep* step_;
    };

private:
    void RunWork();
    int m_nStepId;
    bool m_bLeft = false;
    int m_nBusy = 0;
};
