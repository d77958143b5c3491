/*
 * Holds the run-wide switches in file-local variables, each read and set through its own pair of
 * functions; all start at zero or false.
 */
#include "mender/run_switches.h"

namespace {

int g_standAlonePatch = 0;
int g_overwriteLog = 0;
bool g_planInProgress = false;

}  // namespace

int StandAlonePatch() { return g_standAlonePatch; }
void SetStandAlonePatch(int value) { g_standAlonePatch = value; }

int OverwriteLog() { return g_overwriteLog; }
void SetOverwriteLog(int value) { g_overwriteLog = value; }

bool PlanInProgress() { return g_planInProgress; }
void SetPlanInProgress(bool value) { g_planInProgress = value; }
