/*
 * Starts the status_listener program with its own output file and ready event, waits for that
 * event, and later waits for the program to end and splits the file into messages. lock_ is
 * declared first, so the mutex is taken before the child starts and is released only after the
 * destructor has killed the child.
 */
#include "tests/win/support/status_listener.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/win/support/run_program.h"

// Waits at most two minutes for another test program to release the mutex.
StatusMailslotLock::StatusMailslotLock() {
    guard_ = CreateMutexA(nullptr, FALSE, "SpTestStatusMailslotListener");
    if (guard_) WaitForSingleObject(guard_, 120000);
}

StatusMailslotLock::~StatusMailslotLock() {
    if (guard_) {
        ReleaseMutex(guard_);
        CloseHandle(guard_);
    }
}

StatusListener::StatusListener(int count, DWORD timeoutMs) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    static int counter = 0;
    // The process id plus a per-process counter keeps apart the file and event of parallel test
    // programs, and of successive listeners in one program.
    std::string id = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    outFile_ = std::string(temp) + "status-listener-" + id + ".txt";
    std::string eventName = "SpTestStatusListenerReady-" + id;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    process_ = StartProgram("\"" + BinDir() + "status_listener.exe\" status \"" + outFile_ + "\" " + eventName +
                            " " + std::to_string(count) + " " + std::to_string(timeoutMs));
    if (process_) {
        HANDLE waits[2] = {ready, process_};
        // Success needs the ready event: if the child exits first or 30 seconds pass, it is killed
        // and process_ stays null, so Listening() is false.
        if (WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 1);
            CloseHandle(process_);
            process_ = nullptr;
        }
    }
    CloseHandle(ready);
}

StatusListener::~StatusListener() {
    if (process_) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
        CloseHandle(process_);
    }
    DeleteFileA(outFile_.c_str());
}

std::vector<std::string> StatusListener::Messages() {
    std::vector<std::string> messages;
    if (!process_) return messages;
    // Closing the handle here keeps the destructor from killing a finished listener, and a second
    // call returns nothing.
    WaitForSingleObject(process_, 120000);
    CloseHandle(process_);
    process_ = nullptr;
    std::ifstream in(outFile_, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    while (pos < content.size()) {
        size_t colon = content.find(':', pos);
        if (colon == std::string::npos) break;
        // Each record is "<length>:<text>" plus one separator byte, so "5:a:b:c\n2:ok\n" yields
        // "a:b:c" and then "ok".
        size_t length = std::strtoul(content.substr(pos, colon - pos).c_str(), nullptr, 10);
        messages.push_back(content.substr(colon + 1, length));
        pos = colon + 1 + length + 1;
    }
    return messages;
}
