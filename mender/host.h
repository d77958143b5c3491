#pragma once
// The setup host that loaded the engine: its executable (every file the engine reads beside the host,
// SETUP.INF, RSETUP.INI, UPDATE.ICF and the profile, is found in its folder), the main window that
// receives the end message, and the end message itself.
#include <windows.h>

#include <string>

// The end message, posted to the host's main window: wParam 0 (done), 2 (done, restart needed) or
// the identifier of the step at which the run was abandoned; lParam 0.
constexpr UINT kEndMessage = WM_USER + 100;    // 1124
// Posted by every step to itself when its window is ready; its handler runs the step's work.
constexpr UINT kStepStartMessage = WM_USER + 201;   // 1225

namespace host {

// The host's executable (the process's module file). A test that runs the engine in-process names a
// program in a folder of its own instead; "" restores the real one.
std::string ProgramPath();
void SetProgramPath(const std::string& path);
// Drive and folder of ProgramPath(), with a trailing backslash.
std::string Folder();
// Folder() + name.
std::string FilePath(const std::string& name);
// The parent of the host's folder (drive + folder without its last component), with a trailing
// backslash; the host's own folder when it has no parent.
std::string ParentFolder();

// The main window of a thread: its first top-level window without an owner, shown or hidden, other
// than the system's helper windows (input-method windows) and `skip` windows. nullptr when none.
HWND FindMainWindow(DWORD threadId, const HWND* skip = nullptr, size_t skipCount = 0);

// Remembers the calling thread as the host's (Install and Uninstall call this) and its main window.
void Bind();
DWORD ThreadId();
// Posts the end message to the host's main window (found again when the remembered one is gone);
// a host without any window gets it as a thread message, so it never waits in vain.
void PostEndMessage(int result, const HWND* skip = nullptr, size_t skipCount = 0);

}  // namespace host
