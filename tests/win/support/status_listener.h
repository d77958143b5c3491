#pragma once
// A real listener of the "status" mailslot for tests: starts the status_listener program, which creates
// \\.\mailslot\status in its own process and records every message it reads. Only one process of the
// prefix can own that mailslot, so a machine-wide mutex keeps test programs that run in parallel from
// listening at the same time.
#include <windows.h>

#include <string>
#include <vector>

// Holds the mailslot to this test alone, without listening (for sends that must find nobody).
class StatusMailslotLock {
public:
    StatusMailslotLock();
    ~StatusMailslotLock();
    StatusMailslotLock(const StatusMailslotLock&) = delete;
    StatusMailslotLock& operator=(const StatusMailslotLock&) = delete;

private:
    HANDLE guard_ = nullptr;
};

class StatusListener {
public:
    // Listens for `count` messages, each awaited at most `timeoutMs`.
    explicit StatusListener(int count, DWORD timeoutMs = 5000);
    ~StatusListener();
    StatusListener(const StatusListener&) = delete;
    StatusListener& operator=(const StatusListener&) = delete;

    bool Listening() const { return process_ != nullptr; }
    // Waits for the listener to end and returns the messages it read, in order of arrival.
    std::vector<std::string> Messages();

private:
    StatusMailslotLock lock_;
    HANDLE process_ = nullptr;
    std::string outFile_;
};
