#include "tackle/application.h"

#include "tackle/platform.h"

#include <cstring>
#include <vector>

const char* const CApplication::NorvaleManagerClass = "LumoraMgr";
const char* const CApplication::NorvaleManagerMutex = "LumoraManagerAppInstMutex";
const char* const CApplication::NorvalerAdminClass = "NorvaleAdmin";
const char* const CApplication::NorvaleAdminMutex = "NorvaleAdminAppInstMutex";
const char* const CApplication::NorvaleCentralDBConfigClass = "NVRCentralDBConfig";
const char* const CApplication::NorvaleCentralDBConfigMutex = "NVRCentralDBConfigAppInstMutex";
const char* const CApplication::NorvaleMonitorClass = "NVDM32WClass";
const char* const CApplication::NorvaleMonitorMutex = "NVDM32Mutex";
const char* const CApplication::NorvaleDeviceConfigClass = "Device Configuration";
const char* const CApplication::NorvaleDeviceConfigMutex = "NorvaleDeviceConfigurationMutex";

namespace {

struct FindContext {
    const char* text;
    HWND found;
    std::vector<HWND>* all;   // when set: every matching window, not only the first
};

BOOL CALLBACK MatchTitle(HWND window, LPARAM param) {
    FindContext* context = reinterpret_cast<FindContext*>(param);
    if (!Platform().IsWindow(window)) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return TRUE;   // never our own windows
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (strstr(title, context->text) == nullptr) return TRUE;
    if (context->all) {
        context->all->push_back(window);
        return TRUE;
    }
    context->found = window;
    return FALSE;
}

// Every top-level window of another process whose title contains `titleText`, in z-order.
std::vector<HWND> FindWindows(const char* titleText) {
    std::vector<HWND> windows;
    if (titleText == nullptr || *titleText == '\0') return windows;
    FindContext context = {titleText, nullptr, &windows};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&context));
    return windows;
}

}  // namespace

CApplication::CApplication(Application application) {
    switch (application) {
    case Manager:
        m_sWindowClass = NorvaleManagerClass;
        m_sMutex = NorvaleManagerMutex;
        break;
    case ServerAdmin:
        m_sWindowClass = NorvalerAdminClass;
        m_sMutex = NorvaleAdminMutex;
        break;
    case CentralDBConfig:
        m_sWindowClass = NorvaleCentralDBConfigClass;
        m_sMutex = NorvaleCentralDBConfigMutex;
        break;
    case DeviceMonitor:
        m_sWindowClass = NorvaleMonitorClass;
        m_sMutex = NorvaleMonitorMutex;
        break;
    case DeviceConfiguration:
        m_sWindowClass = NorvaleDeviceConfigClass;
        m_sMutex = NorvaleDeviceConfigMutex;
        break;
    }
}

CApplication::CApplication(const char* windowClass, const char* mutex)
    : m_sWindowClass(windowClass ? windowClass : ""), m_sMutex(mutex ? mutex : "") {}
CApplication::CApplication(const CApplication& other) = default;
CApplication& CApplication::operator=(const CApplication& other) = default;
CApplication::~CApplication() = default;

int CApplication::IsRunning() { return IsRunning(m_sMutex.c_str()); }
int CApplication::CloseWindow() { return CloseWindow(m_sWindowClass.c_str()); }

int CApplication::IsRunning(const char* mutex) {
    if (mutex == nullptr || *mutex == '\0') return 0;
    HANDLE handle = CreateMutexA(nullptr, TRUE, mutex);
    if (handle == nullptr) return 0;
    // Ownership given at creation only when the mutex is new; an existing one is owned only if the
    // test below takes it. Each ownership is given back, so nothing stays held.
    int owned = GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
    DWORD wait = WaitForSingleObject(handle, 0);
    bool taken = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (taken) ++owned;
    while (owned-- > 0) ReleaseMutex(handle);
    CloseHandle(handle);
    return taken ? 0 : 1;
}

int CApplication::CloseWindow(const char* windowClass) {
    if (windowClass == nullptr || *windowClass == '\0') return 0;
    HWND window = ::FindWindowA(windowClass, nullptr);
    if (window == nullptr) return 0;
    // Asynchronous: a program that doesn't answer must not hold up the caller.
    Platform().ShowWindowAsync(window, SW_HIDE);
    UINT message = lstrcmpiA(windowClass, NorvaleManagerClass) == 0 ? static_cast<UINT>(kManagerCloseMessage) : WM_CLOSE;
    Platform().PostMessageA(window, message, 0, 0);
    return 1;
}

HWND CApplication::FindWindowA(const char* titleText) {
    // An empty text is part of every title: it would close every window there is.
    if (titleText == nullptr || *titleText == '\0') return nullptr;
    FindContext context = {titleText, nullptr, nullptr};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&context));
    return context.found;
}

int CApplication::CloseWindows(const char* titleText) {
    int found = 0;
    const DWORD start = GetTickCount();
    // Each round asks every matching window, so one that won't close doesn't hide those behind it.
    for (std::vector<HWND> windows; !(windows = FindWindows(titleText)).empty();) {
        found = 1;
        for (HWND window : windows) {
            Platform().ShowWindowAsync(window, SW_HIDE);
            Platform().PostMessageA(window, WM_CLOSE, 0, 0);
        }
        if (GetTickCount() - start >= kCloseWindowsTimeoutMs) break;   // a window that won't close
        Sleep(100);
    }
    return found;
}
