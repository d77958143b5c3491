#pragma once
// The two files that carry the outcome of one service-pack run across every process taking part in it
// (the update program and each product setup that loads the engine):
//  - the trace log "OVSPsetup.LOG" in the temporary folder: one line per event, "<time> --> <text>",
//    where <time> is the 24-character ctime form ("Wed Jan  2 09:05:00 2002");
//  - the error file "SpError.txt", an INI-style file with section "ERROR", key "NUMBEROFERRORS" and the
//    numbered texts "ERROR1", "ERROR2", ...
// Nothing keeps either file open: every line or entry is one open-append-close; writers of the trace
// log in several processes and threads take turns through a lock on the file, so no line is lost.
#include <windows.h>

#include <ctime>
#include <string>

// The temporary folder the system gives (with its trailing backslash), "" when it gives none.
std::string SpLogFolder();
// SpLogFolder() + "OVSPsetup.LOG".
std::string SpLogPath();

// Creates the folder and every missing parent; true when the folder exists afterwards.
bool CreateFolderWithParents(const std::string& folder);

// The 24-character ctime form of a local time, without a line end.
std::string SpLogTime(const struct tm& local);

// While silenced, the writers of this module (trace log and error file) write nothing: the engine's
// plan runs the run's own code and must leave both files as they were.
void SilenceSpLog(bool silenced);
bool SpLogSilenced();

// Appends "<now> --> <text>" and a line end (CR LF, as every text file of the suite) to the trace log,
// creating the temporary folder first when it is missing. A line that cannot be written is lost.
void WriteToOVSpLog(const std::string& text);
// The same line without the time: the process routines of the engine write their lines so.
void WritePlainToOVSpLog(const std::string& text);
void WriteErrorToOVSpLog(const std::string& text);     // "ERROR: %s"
void WriteWarningToOVSpLog(const std::string& text);   // "WARNING: %s"

// Writes "<name> - Start" on construction and "<name> - End" on destruction; EndWith replaces the end
// line for routines that close with a line of their own ("... - No product to update - End"); an
// empty line closes without one, for a routine whose end line tells that it succeeded.
class TraceScope {
public:
    explicit TraceScope(std::string name);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
    void EndWith(std::string line) { end_ = std::move(line); }

private:
    std::string end_;
};

// The system's text for an error code, without its line end, as "%s (0x%x)"; "" when there is none.
std::string GetLastErrorText(DWORD code);
// The same into a caller's buffer; the buffer is left empty when the text and its code do not fit.
char* GetLastErrorText(char* buffer, unsigned long size, unsigned long code);

// The error file.
int GetNumberOfErrors(const std::string& errorFile);        // "NUMBEROFERRORS", 0 when missing
void IncreaseNumberOfErrors(const std::string& errorFile);
// The last recorded error (at most 259 characters), "No error txt found in SpError.txt" when missing.
std::string GetErrors(const std::string& errorFile);
// Records text as the next numbered error and logs "ERROR: <text>".
void WriteErrors(const std::string& errorFile, const std::string& text);
