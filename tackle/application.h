#pragma once
// The suite's interactive programs: whether one runs (by its single-instance mutex) and asking it to
// close (by its main window class, or by a part of a window title).
#include <windows.h>

#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CApplication {
public:
    enum Application {
        Manager = 0,
        ServerAdmin = 1,
        CentralDBConfig = 2,
        DeviceMonitor = 3,
        DeviceConfiguration = 4,
    };

    static const char* const NorvaleManagerClass;            // "LumoraMgr"
    static const char* const NorvaleManagerMutex;            // "LumoraManagerAppInstMutex"
    static const char* const NorvalerAdminClass;             // "NorvaleAdmin"
    static const char* const NorvaleAdminMutex;              // "NorvaleAdminAppInstMutex"
    static const char* const NorvaleCentralDBConfigClass;    // "NVRCentralDBConfig"
    static const char* const NorvaleCentralDBConfigMutex;    // "NVRCentralDBConfigAppInstMutex"
    static const char* const NorvaleMonitorClass;            // "NVDM32WClass"
    static const char* const NorvaleMonitorMutex;            // "NVDM32Mutex"
    static const char* const NorvaleDeviceConfigClass;       // "Device Configuration"
    static const char* const NorvaleDeviceConfigMutex;       // "NorvaleDeviceConfigurationMutex"

    // The message that asks the manager to close (WM_USER + 0x237); every other program gets WM_CLOSE.
    // Constants are enumerators, so callers of the library use them without importing data.
    enum : UINT { kManagerCloseMessage = WM_USER + 0x237 };

    // Another value leaves both names empty.
    explicit CApplication(Application application);
    CApplication(const char* windowClass, const char* mutex);
    CApplication(const CApplication& other);
    CApplication& operator=(const CApplication& other);
    virtual ~CApplication();

    const char* GetClassNameA() const { return m_sWindowClass.c_str(); }
    const char* GetMutexName() const { return m_sMutex.c_str(); }

    int IsRunning();
    int CloseWindow();

    // Nonzero when another process holds the mutex. The test creates no lasting mutex.
    static int IsRunning(const char* mutex);
    // Hides the top-level window of the class and asks it to close, without waiting; 0 when there is
    // no such window.
    static int CloseWindow(const char* windowClass);
    // The first top-level window of another process whose title (its first 255 characters) contains
    // `titleText` (letter case counts); null when there is none or the text is empty.
    static HWND FindWindowA(const char* titleText);
    // Hides and closes every such window, for at most kCloseWindowsTimeoutMs; 1 when one was found.
    static int CloseWindows(const char* titleText);
    enum : DWORD { kCloseWindowsTimeoutMs = 10000 };

private:
    std::string m_sWindowClass;
    std::string m_sMutex;
};
