#pragma once
// Points this process's temporary folder (and so the trace log) at a folder of the test while the
// object lives.
#include <windows.h>

#include <string>

class TempFolderOverride {
public:
    explicit TempFolderOverride(const std::string& folder) {
        char old[MAX_PATH] = {};
        hadOld_ = GetEnvironmentVariableA("TMP", old, sizeof old) > 0;
        old_ = old;
        SetEnvironmentVariableA("TMP", folder.c_str());
    }
    ~TempFolderOverride() { SetEnvironmentVariableA("TMP", hadOld_ ? old_.c_str() : nullptr); }
    TempFolderOverride(const TempFolderOverride&) = delete;
    TempFolderOverride& operator=(const TempFolderOverride&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
};
