// A service program for tests; it runs under whatever name it was installed with.
//   test_service [--start-steps N] [--stop-steps N] [--step-ms MS] [--record FILE]
// Starting, it reports start-pending N times with growing check points and a wait hint of twice MS,
// MS apart, then running; stopping, the same with stop-pending, then stopped. It answers the
// interrogate control with its current status. With --record it appends "started NAME" and
// "stopped NAME" lines to FILE (opened per line, so several services can share one file).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_startSteps = 3;
int g_stopSteps = 3;
DWORD g_stepMs = 200;
std::string g_record;
std::string g_name;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status = {};
HANDLE g_stopEvent = nullptr;
CRITICAL_SECTION g_lock;

void Record(const char* what) {
    if (g_record.empty()) return;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (FILE* file = fopen(g_record.c_str(), "ab")) {
            fprintf(file, "%s %s\r\n", what, g_name.c_str());
            fclose(file);
            return;
        }
        Sleep(20);
    }
}

void Report(DWORD state, DWORD checkPoint, DWORD waitHint) {
    EnterCriticalSection(&g_lock);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    g_status.dwWin32ExitCode = NO_ERROR;
    g_status.dwCheckPoint = checkPoint;
    g_status.dwWaitHint = waitHint;
    SetServiceStatus(g_statusHandle, &g_status);
    LeaveCriticalSection(&g_lock);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
        if (g_status.dwCurrentState != SERVICE_RUNNING) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
        Report(SERVICE_STOP_PENDING, 1, 2 * g_stepMs);
        SetEvent(g_stopEvent);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        EnterCriticalSection(&g_lock);
        SetServiceStatus(g_statusHandle, &g_status);
        LeaveCriticalSection(&g_lock);
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD argc, LPSTR* argv) {
    g_name = argc > 0 && argv[0] ? argv[0] : "";
    g_statusHandle = RegisterServiceCtrlHandlerExA(g_name.c_str(), Handler, nullptr);
    if (!g_statusHandle) return;
    for (int step = 1; step <= g_startSteps; ++step) {
        Report(SERVICE_START_PENDING, static_cast<DWORD>(step), 2 * g_stepMs);
        Sleep(g_stepMs);
    }
    Report(SERVICE_RUNNING, 0, 0);
    Record("started");
    WaitForSingleObject(g_stopEvent, INFINITE);
    for (int step = 2; step <= g_stopSteps + 1; ++step) {
        Sleep(g_stepMs);
        Report(SERVICE_STOP_PENDING, static_cast<DWORD>(step), 2 * g_stepMs);
    }
    Record("stopped");
    Report(SERVICE_STOPPED, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--start-steps") == 0) g_startSteps = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--stop-steps") == 0) g_stopSteps = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--step-ms") == 0) g_stepMs = static_cast<DWORD>(atoi(argv[i + 1]));
        else if (strcmp(argv[i], "--record") == 0) g_record = argv[i + 1];
    }
    InitializeCriticalSection(&g_lock);
    g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char empty[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{empty, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
