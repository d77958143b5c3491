#pragma once
// The runner that moves a patch run along its chain of steps. Each step is named by its dialog
// template; the factory knows these, each with the step that follows it:
//   102 welcome -> 114 read profile -> 1537 environment check -> 1559 update -> 108 copy files
//   -> 1555 registry and services -> 115 done -> -1;   116 quit -> -2.
// A removal (Uninstall):
//   1545 uninstall welcome -> 1558 removal -> 1547 uninstall done -> -1;   4309 quit uninstall -> -2
// (in a removal the quit step 116 is the removal's own, 4309).
// -1 ends a completed run (end result 0, or 2 when the run's reboot flag is set), -2 an aborted one
// (end result: the quit step's exit code, the template of the step the run was abandoned at, or 1).
// An identifier the factory does not know ends the run with end result 1.
// The runner is the chain in force (install_step.h, CStepChain) for the steps of this process.
#include <windows.h>

#include <memory>

#include "mender/install_step.h"
#include "tackle/settings.h"

// Builds the step for an identifier (nullptr when there is none). The quit step gets `from` (the
// template of the step the run left) as its exit code; every other step exit code 0.
std::unique_ptr<CInstallStep> CreateStep(const CSettings& settings, int id, int from);

// Goes to step `id` with the run's settings. A step whose window cannot be created raises
// CResourceException (the caller's error guard turns it into the quit step).
void GoToStep(const CSettings& settings, int id);

// Ends the run at once with this end result (no further step).
void EndRun(int result);

// The identifier of the step the chain left last (0 before the first move of a run).
int LeftStepId();

// The step on show (nullptr before a run and after its end).
CInstallStep* CurrentStep();
// Whether a run of this process is going on (started, end message not yet posted).
bool RunActive();
// Called by Install and Uninstall: the run's mutex, released when the run ends.
void BeginRun(HANDLE mutex);

// Step factory hook for tests: when set, asked first; a step it returns is used instead.
using StepFactoryHook = std::unique_ptr<CInstallStep> (*)(const CSettings& settings, int id, int from);
void SetStepFactoryHook(StepFactoryHook hook);
// Drops every step object the runner still keeps (windows are destroyed). For the library's unload
// and for tests between runs.
void ResetRunner();
