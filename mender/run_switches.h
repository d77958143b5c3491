#pragma once
// The run-wide switches: what Install reads from SETUP.INF when a run starts (a plan reads the same),
// and whether the process is making a plan rather than running. The steps ask them here, so a step
// needs neither the entry points nor the plan.

// "StandAlonePatch" of SETUP.INF's [Setup] section.
int StandAlonePatch();
// Also for tests that run a step without Install.
void SetStandAlonePatch(int value);

// "OverwriteLog" of SETUP.INF's [Setup] section.
int OverwriteLog();
void SetOverwriteLog(int value);

// True while a plan is being made: the few changes the update step makes outside the platform table
// ask it.
bool PlanInProgress();
void SetPlanInProgress(bool value);
