#pragma once
// The module that holds the engine's resources (dialog templates, string tables): mender.dll when the
// engine runs inside it, or whatever a test names when it links the engine in-process.
#include <windows.h>

HMODULE MenderModule();
void SetMenderModule(HMODULE module);
