#pragma once
// Machine facts a setup asks before it installs: the Program Files directory, the Windows Installer
// version and the Small Business Server edition.
#include <windows.h>

#include "tackle/tackle_api.h"

// The Program Files directory: from the shell folder library when root is null, else (or when that
// gives nothing) the value "ProgramFilesDir" of the Windows key under root (null: the local
// HKEY_LOCAL_MACHINE). Returns 0 on success, a registry error code otherwise.
TACKLE_API long NVSetGetProgramFilesPath(char* out, unsigned long* size, HKEY root = nullptr);

// Windows Installer 2.0 or later on the machine (null: the local one).
TACKLE_API int IsMsiVersionOK(const char* machine = nullptr);

// Small Business Server 2000: "SuiteName" "SBS" and "Version" "2000" of the BackOffice key.
TACKLE_API int IsSBS2000();

// The alert package's home directory (see CPellRegistry::GetAlertHomeDir).
TACKLE_API int GetAlertPath(char* out, unsigned long* size, HKEY root = nullptr);
