#pragma once
// Every message box of the update program and the engine goes through ShowMessageBox. A suppressed box
// (silent and completely silent runs decide that per message) is not shown and answers with its
// default button. A shown box goes through the platform table (tackle/platform.h), so a test records
// or answers the boxes of every module with a PlatformOverride whose MessageBoxA does so.
#include <windows.h>

#include <string>

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
                   bool suppressed = false);

// The button a box of this type answers with when nobody presses one (its default button).
int DefaultMessageBoxAnswer(UINT type);
