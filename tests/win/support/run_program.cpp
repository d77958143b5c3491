/*
 * Helpers for end-to-end tests: the folder of the running test program, starting a child process,
 * running one to completion with a time limit, and a uniquely named temporary folder that is
 * deleted with its contents.
 */
#include "tests/win/support/run_program.h"

#include <shellapi.h>

#include <fstream>
#include <sstream>
#include <vector>

std::string BinDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    // The result keeps its trailing backslash. Without any backslash, npos + 1 wraps to 0 and the
    // result is empty.
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

HANDLE StartProgram(const std::string& commandLine, const std::string& workingDir) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA may write into its command line, so a writable NUL-terminated copy is passed.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Handles are not inherited. An empty working folder passes nullptr, so the child uses the
    // caller's current folder.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingDir.empty() ? nullptr : workingDir.c_str(), &si, &pi))
        return nullptr;
    // The caller owns the returned process handle and must close it.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

ProgramResult RunProgram(const std::string& commandLine, DWORD timeoutMs, const std::string& workingDir) {
    ProgramResult result;
    HANDLE process = StartProgram(commandLine, workingDir);
    if (!process) return result;
    result.started = true;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_TIMEOUT) {
        // After a time-out the child is killed with exit code 1 and given up to 5 seconds to end,
        // so the exit code read next is normally that 1.
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
        result.timedOut = true;
    }
    GetExitCodeProcess(process, &result.exitCode);
    CloseHandle(process);
    return result;
}

TempDir::TempDir(const std::string& prefix) {
    static int counter = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends with a backslash. With prefix "sp" and process 1234, the first folder is
    // "<temp>sp1234-1\\".
    path_ = std::string(temp) + prefix + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter) + "\\";
    CreateDirectoryA(path_.c_str(), nullptr);
}

TempDir::~TempDir() {
    // SHFileOperation wants a double-NUL-terminated list.
    std::string from = path_.substr(0, path_.size() - 1);
    from.push_back('\0');
    SHFILEOPSTRUCTA op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No confirmation, no error dialog and no progress window, so deletion never waits on a user.
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationA(&op);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    std::string full = path_ + name;
    // Binary mode writes the bytes as given, so line ends are not translated. The full path is
    // returned.
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened reads as an empty string.
    text << in.rdbuf();
    return text.str();
}

bool TempDir::Exists(const std::string& name) const {
    // True for a folder as well as a file.
    return GetFileAttributesA((path_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}
