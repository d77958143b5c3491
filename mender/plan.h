#pragma once
// The plan of a patch run: what a batch run of the patch beside the host would do on this machine,
// written to a text file, with nothing changed. It runs the run's own code, not a copy of it: the
// eligibility check of CheckInstallInfo, the environment step's checks, the update step's work, the
// service step's restarts and the copy's selection and replace rules. Whatever that code would change
// goes through a platform table (tackle/platform.h) that records the request and answers as if it had
// been carried out; the trace log and the error file are silenced while the plan is made.
//
// The plan file (ANSI, CR LF), its lines in this order:
//   Setup kind: <kind>; component: <registry product name> in <its home folder>
//   Installed build: <n>; the patch: <version> build <n>; eligible | not eligible: <why>
//   Conditions: met                      (or one "Condition not met: <what>" per unmet condition)
//   Service to stop: <name> (<display name>)
//   Program to close: <window title> (window class <class>)
//   Process to end: <name> (pid <n>)
//   Service to start again: <name>
//   File: add <path> <new version>
//   File: replace <path> <old version> -> <new version>[, in use]
//   File: keep <path> <installed version> (<why>)
// A plan that cannot be made ends with one line "ERROR: <why>".
#include <windows.h>

#include <cstdint>
#include <string>

struct tagSETUP_INFO;

// Makes the plan of a batch run with the host's record (`info`: source path and answer file as for
// Install; `record`: the HostProductRecord that GetProductInfo filled) and writes it to `planFile`.
// 1 when the plan was made and written; 0 when it could not be made (its last line says why) or the
// file could not be written.
int EnginePlanInstall(tagSETUP_INFO* info, void* record, const char* planFile);

// A file version as the plan shows it: "a.b.c.d", or "no version".
std::string PlanVersionText(bool hasVersion, uint64_t version);
