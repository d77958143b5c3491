// A windowed program for tests: holds a named mutex and owns one top-level window of a given class
// and title, and records which message closed it.
//   test_window --class CLASS --title TITLE [--mutex NAME] [--record FILE] [--ready FILE] [--ignore-close]
// On WM_CLOSE or the message 0x637 it appends "<message> hidden|visible" to FILE ("WM_CLOSE" or
// "0x637"; whether the window was already hidden) and ends, unless --ignore-close is given. With
// --ready it creates that file once its window is shown.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const UINT kManagerClose = WM_USER + 0x237;
std::string g_record;
bool g_ignoreClose = false;

void Record(const char* message, HWND window) {
    if (g_record.empty()) return;
    // Windows closed at the same moment record into one file: appends that collide lose a line
    // under Wine, so the recorders take turns.
    HANDLE turn = CreateMutexA(nullptr, FALSE, "SpTestWindowRecord");
    if (turn) WaitForSingleObject(turn, 10000);
    if (FILE* file = fopen(g_record.c_str(), "ab")) {
        fprintf(file, "%s %s\r\n", message, IsWindowVisible(window) ? "visible" : "hidden");
        fclose(file);
    }
    if (turn) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE || message == kManagerClose) {
        Record(message == WM_CLOSE ? "WM_CLOSE" : "0x637", window);
        if (!g_ignoreClose) DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    std::string className = "TestWindowClass", title = "Test Window", mutexName, ready;
    for (int i = 1; i + 1 < __argc; ++i) {
        if (strcmp(__argv[i], "--class") == 0) className = __argv[++i];
        else if (strcmp(__argv[i], "--title") == 0) title = __argv[++i];
        else if (strcmp(__argv[i], "--mutex") == 0) mutexName = __argv[++i];
        else if (strcmp(__argv[i], "--record") == 0) g_record = __argv[++i];
        else if (strcmp(__argv[i], "--ready") == 0) ready = __argv[++i];
    }
    for (int i = 1; i < __argc; ++i)
        if (strcmp(__argv[i], "--ignore-close") == 0) g_ignoreClose = true;

    HANDLE mutex = nullptr;
    if (!mutexName.empty()) mutex = CreateMutexA(nullptr, TRUE, mutexName.c_str());
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className.c_str();
    if (!RegisterClassA(&windowClass)) return 2;
    HWND window = CreateWindowExA(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 3;
    ShowWindow(window, SW_SHOWNORMAL);
    if (!ready.empty())
        if (FILE* file = fopen(ready.c_str(), "wb")) fclose(file);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return 0;
}
