#pragma once
// Starting the suite's services again after an update, in the order the services depend on each
// other: the server's infrastructure and engines, the agents, the tape engine of the library option,
// the discovery service. The update step stops services and records in the running-services mask
// which of them were running; this starts those again (and the infrastructure services that are not
// running). A run that fails after the stop calls it too, so nothing stays stopped.
//
// A service that was running before the update and cannot be started again is an error of the run:
// it is traced, written as an "ERROR: " line and entered in the error summary; the restart goes on
// with the next service.
#include <windows.h>

#include "mender/srv_state.h"

// componentMask: the run's component mask (which parts are installed); runningServices: the
// running-services mask (its kRunning... bits); universalAgent: the patch is the universal agent's (SETUP.INF "UnivAg" = "1").
// page: a step page whose status line (control 1301) shows each start, or nullptr. Always true: every
// failure is reported on its own.
bool StartServices(unsigned long componentMask, unsigned long runningServices, bool universalAgent,
                   HWND page = nullptr);

// The members of StartServices, in its order.
void StartNVServices(unsigned long runningServices, HWND page = nullptr);
void StartNTAgentService(unsigned long runningServices, HWND page = nullptr);
void StartDBAService(HWND page = nullptr);
void StartTapeEngineServiceOnly(HWND page = nullptr);
void StartDSService(unsigned long runningServices, HWND page = nullptr);
