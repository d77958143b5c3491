#pragma once
// The host side of an in-process engine run: the engine's resources from mender.dll, a hidden main
// window of the test's thread, the host program the engine takes its folder from, a trace log of the
// test's own, and the wait for the end message. Header-only; used by the tests of the engine.
#include <windows.h>

#include <string>
#include <vector>

#include "mender/host.h"
#include "mender/module.h"
#include "mender/step_runner.h"
#include "mender/warning_dialog.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"

// Loads mender.dll once for its dialog templates and string tables.
inline void UseEngineResources() {
    static HMODULE module = LoadLibraryA((BinDir() + "mender.dll").c_str());
    SetMenderModule(module);
}

// A hidden top-level window of the calling thread, as a batch host keeps it.
class HostWindow {
public:
    HostWindow() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "EngineTestHost";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, "EngineTestHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    }
    ~HostWindow() {
        if (window_) DestroyWindow(window_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

// Runs this thread's messages until the end message arrives: its result, or kNoEnd after the
// time-out. `target` receives the window the message was posted to (nullptr: to the thread).
constexpr int kNoEnd = -1000;
inline int PumpUntilEnd(DWORD timeoutMs = 20000, HWND* target = nullptr) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == kEndMessage) {
                if (target) *target = message.hwnd;
                return static_cast<int>(message.wParam);
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return kNoEnd;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    }
}

// True when an end message waits in this thread's queue (it is left there).
inline bool EndMessagePending() {
    MSG message;
    return PeekMessageA(&message, nullptr, kEndMessage, kEndMessage, PM_NOREMOVE) != FALSE;
}

// The engine's host for one test: a folder with the host program's name, the trace log redirected to
// a folder of the test (TMP), and the engine's state reset afterwards.
class EngineHostFolder {
public:
    EngineHostFolder() {
        UseEngineResources();
        host_ = dir_.Path() + "setup\\";
        CreateDirectoryA(host_.c_str(), nullptr);
        temp_ = dir_.Path() + "temp\\";
        CreateDirectoryA(temp_.c_str(), nullptr);
        char old[MAX_PATH + 1] = {};
        hadTmp_ = GetEnvironmentVariableA("TMP", old, sizeof old) > 0;
        oldTmp_ = old;
        SetEnvironmentVariableA("TMP", temp_.c_str());
        host::SetProgramPath(host_ + "setup.exe");
    }
    ~EngineHostFolder() {
        ResetRunner();
        SetStepFactoryHook(nullptr);
        SetWarningMode(false, false);
        host::SetProgramPath(std::string());
        SetEnvironmentVariableA("TMP", hadTmp_ ? oldTmp_.c_str() : nullptr);
        SetCurrentDirectoryA(BinDir().c_str());   // SETUP.INF readers move it into the host folder
    }
    EngineHostFolder(const EngineHostFolder&) = delete;
    EngineHostFolder& operator=(const EngineHostFolder&) = delete;

    // The test's folder (the host's parent, where the error summary goes) and the host's folder.
    const std::string& Root() const { return dir_.Path(); }
    const std::string& Host() const { return host_; }
    std::string WriteHostFile(const std::string& name, const std::string& text) const {
        return dir_.Write("setup\\" + name, CrLf(text));
    }
    std::vector<std::string> Log() const { return LogMessages(dir_.Read("temp\\OVSPsetup.LOG")); }
    bool LogHas(const std::string& line) const { return CountOf(Log(), line) > 0; }
    std::string ErrorSummary() const { return dir_.Read("SpError.txt"); }
    int ErrorCount() const { return ErrorCountIn(Root() + "SpError.txt"); }
    std::string Error(int n) const { return ErrorIn(Root() + "SpError.txt", n); }

private:
    TempDir dir_;
    std::string host_;
    std::string temp_;
    bool hadTmp_ = false;
    std::string oldTmp_;
};
