#pragma once
// The processes of the machine, and ending them: the list from the performance data (object
// "process", counter "id process"), or from a ToolHelp snapshot when the performance data holds no
// process object (some systems publish none); the debug privilege; ending one process; ending the
// suite's processes by the lists of process_names.h.
//
// The system calls go through the platform table (tackle/platform.h), so a test can hand the step a
// performance block, a snapshot, or a process that cannot be ended.
#include <windows.h>

#include <string>
#include <vector>

constexpr int kMaxProcesses = 255;

struct CProcessEntry {
    DWORD dwProcessId = 0;     // -2 when the system reports 0
    DWORD dwParentId = 0;      // not filled
    DWORD dwKill = 0;
    HWND hWnd = nullptr;       // not filled
    std::string sProcessName;  // the instance name + ".exe", at most 259 characters
    std::string sWindowTitle;  // not filled
};

// Enables SeDebugPrivilege for this process. Failures go to standard output; false then.
bool EnableDebugPrivilege();

// Reads the process entries out of a performance data block (at most `max`): the instances of the
// first object, with the counter whose name index is `idProcessIndex`. 0 when the block is not valid
// or holds no instance.
int ParsePerformanceProcesses(const BYTE* data, size_t size, DWORD idProcessIndex, std::vector<CProcessEntry>* out,
                              int max = kMaxProcesses);

// The machine's processes, at most kMaxProcesses.
int ListProcesses(std::vector<CProcessEntry>* out);

// Ends a process with exit code 1 (trace lines as it goes); false when it could not be opened or ended.
bool EndProcess(DWORD processId);

// One row of a list of processes to end: the name compared (letter case aside) and the trace lines.
struct CProcessRow {
    const char* name;
    const char* thisIsLine;     // "This is process ..." as traced
    const char* tryingFormat;   // "Trying to kill the process %s"
};

// Ends every process (other than this one) whose name is in `rows`; true when each was ended.
// Otherwise `failedName` holds the name of the last one that could not be ended.
bool TerminateListedProcesses(const std::vector<CProcessRow>& rows, std::string* failedName);
