/*
 * Builds the error-summary path and writes numbered entries into it as a private profile file, and
 * passes trace-log lines through a 260-character cut. A path set by SetErrorSummaryPath takes
 * precedence over the one derived from the running executable.
 */
#include "mender/error_report.h"

#include <windows.h>

#include "common/sp_log.h"

namespace {

const size_t kLineMessageLimit = 260;
std::string g_errorSummaryOverride;

std::string Cut(const std::string& message) {
    return message.size() > kLineMessageLimit ? message.substr(0, kLineMessageLimit) : message;
}

}  // namespace

std::string ErrorSummaryPathFor(const std::string& hostExecutable) {
    // Drive (or "\\server\share"), then the folder part up to the executable's name.
    size_t nameStart = hostExecutable.find_last_of("\\/");
    // A path with no separator gives an empty folder and so the result "\SpError.txt".
    std::string folder = nameStart == std::string::npos ? std::string() : hostExecutable.substr(0, nameStart);
    size_t driveEnd = 0;
    if (folder.size() >= 2 && folder[1] == ':') driveEnd = 2;
    // The folder without its last component keeps its trailing backslash.
    size_t parentEnd = folder.find_last_of("\\/");
    std::string parent;
    // Example: "C:\setup.exe" gives folder "C:" with no separator after the drive, so parent is
    // "C:\"; folder "C:\sp\nt" is cut after index 5 to "C:\sp\".
    if (parentEnd == std::string::npos || parentEnd < driveEnd)
        parent = folder.substr(0, driveEnd) + "\\";
    else
        parent = folder.substr(0, parentEnd + 1);
    return parent + "SpError.txt";
}

void SetErrorSummaryPath(const std::string& path) { g_errorSummaryOverride = path; }

std::string ErrorSummaryPath() {
    if (!g_errorSummaryOverride.empty()) return g_errorSummaryOverride;
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH may be a cut name, so it is treated as a failure; the empty result
    // makes WriteErrorSummaryTo skip the entry.
    if (length == 0 || length >= MAX_PATH) return std::string();
    return ErrorSummaryPathFor(std::string(path, length));
}

void WriteErrorSummaryTo(const std::string& errorFile, const std::string& message) {
    if (errorFile.empty() || SpLogSilenced()) return;
    // The count is raised before it is read, so the entry's key carries the raised count.
    IncreaseNumberOfErrors(errorFile);
    std::string key = "ERROR" + std::to_string(GetNumberOfErrors(errorFile));
    WritePrivateProfileStringA("ERROR", key.c_str(), message.c_str(), errorFile.c_str());
}

void WriteErrorSummary(const std::string& message) { WriteErrorSummaryTo(ErrorSummaryPath(), message); }

void WriteErrorLine(const std::string& message) { WriteErrorToOVSpLog(Cut(message)); }

void WriteWarningLine(const std::string& message) { WriteWarningToOVSpLog(Cut(message)); }
