#pragma once
// Starting built programs from a test, in the same Wine prefix, and waiting for them.
#include <windows.h>

#include <string>

// The folder of the running test program, with a trailing backslash: build/win/bin, where every
// deliverable, tool and helper program lives.
std::string BinDir();

struct ProgramResult {
    DWORD exitCode = 0;
    bool timedOut = false;   // the program was killed after the time-out
    bool started = false;    // CreateProcess succeeded
};

// Runs a command line (program path first, quoted when it holds blanks), optionally in a working
// folder, and waits at most timeoutMs; a program that overruns is terminated and reported as timed out.
ProgramResult RunProgram(const std::string& commandLine, DWORD timeoutMs = 60000,
                         const std::string& workingDir = std::string());

// Starts a program without waiting; the caller waits on and closes the returned process handle.
HANDLE StartProgram(const std::string& commandLine, const std::string& workingDir = std::string());

// A fresh, empty temporary folder for one test (trailing backslash), removed with its contents.
class TempDir {
public:
    // The folder's name starts with `prefix` (which may hold blanks) and ends in a unique number.
    explicit TempDir(const std::string& prefix = "sptest-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& content) const;   // returns full path
    std::string Read(const std::string& name) const;                                  // "" when missing
    bool Exists(const std::string& name) const;

private:
    std::string path_;
};
