#pragma once
// Every message box of the update program and the engine goes through ShowMessageBox. A suppressed box
// (silent and completely silent runs decide that per message) is not shown and answers with its
// default button; a test may install a hook that records or answers boxes instead of showing them.
#include <windows.h>

#include <string>

using MessageBoxHook = int (*)(HWND owner, const std::string& text, const std::string& caption, UINT type);

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
                   bool suppressed = false);

// The button a box of this type answers with when nobody presses one (its default button).
int DefaultMessageBoxAnswer(UINT type);

// Replaces the real MessageBox for this module (nullptr restores it); returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
