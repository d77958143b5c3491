// mender.dll: the exports a product setup binds by name. Each hands over to the engine in mender_lib;
// nothing raised inside the engine leaves the library.
#include <windows.h>

#include <cstdarg>

#include "mender/archive/exceptions.h"
#include "mender/db_agent_keys.h"
#include "mender/module.h"
#include "mender/patch_entry.h"
#include "mender/plan.h"
#include "mender/step_runner.h"
#include "mender/warning_dialog.h"
#include "mender/run_state.h"
#include "tackle/setup_info.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        SetMenderModule(instance);
        MenderLibInit();
    } else if (reason == DLL_PROCESS_DETACH) {
        // Unloaded by FreeLibrary (not at process end): the steps go before the tables they use.
        if (!reserved) ResetRunner();
        MenderLibTerm();
    }
    return TRUE;
}

// ---- Exports, step chain and warnings --------------------------------------------------------------
extern "C" {

// Exported as "GetProductInfo" (mender.def): windows.h declares a system function of that name.
int WINAPI MenderGetProductInfo(void* record) {
    try {
        return EngineGetProductInfo(record);
    } catch (...) {
        return 0;
    }
}

int WINAPI CheckInstallInfo(const char* computer, void* a2, void* a3, void* a4, void* a5,
                                                  void* record, const char* icfFile, const char* infDirectory,
                                                  int checkFlag) {
    try {
        return EngineCheckInstallInfo(computer, a2, a3, a4, a5, record, icfFile, infDirectory, checkFlag);
    } catch (...) {
        return 16;
    }
}

int WINAPI AllowInstallation(const char* computer, void* a2, void* a3, void* a4, void* a5,
                                                   void* record) {
    try {
        return EngineAllowInstallation(computer, a2, a3, a4, a5, record);
    } catch (...) {
        return 0;
    }
}

int WINAPI CreateSilentConfigIni(void* a1, void* a2, void* a3, void* a4, char* path) {
    try {
        return EngineCreateSilentConfigIni(a1, a2, a3, a4, path);
    } catch (...) {
        return 1;
    }
}

HANDLE WINAPI Install(tagSETUP_INFO* info) {
    try {
        return EngineInstall(info);
    } catch (...) {
        return nullptr;
    }
}

HANDLE WINAPI Uninstall(tagSETUP_INFO* info) {
    try {
        return EngineUninstall(info);
    } catch (...) {
        return nullptr;
    }
}

// What a batch run would do, written to planFile and nothing else changed: 1 when the plan was made.
int WINAPI PlanInstall(tagSETUP_INFO* info, void* record, const char* planFile) {
    try {
        return EnginePlanInstall(info, record, planFile);
    } catch (...) {
        return 0;
    }
}

// Warning and WarningContinue take further format arguments: the C calling convention.
void __cdecl Warning(UINT messageId, CException* error, ...) {
    va_list arguments;
    va_start(arguments, error);
    try {
        EngineWarningV(messageId, error, arguments);
    } catch (...) {
    }
    va_end(arguments);
}

int __cdecl WarningContinue(UINT messageId, CException* error, ...) {
    va_list arguments;
    va_start(arguments, error);
    int answer = 0;
    try {
        answer = EngineWarningContinueV(messageId, error, arguments);
    } catch (...) {
        answer = 0;
    }
    va_end(arguments);
    return answer;
}

// ---- Service and registry step -----------------------------------------------------------------------
// A database-agent setup creates the SQL agent's key; the fourth text is the caller's and not read.
int WINAPI CreateDBAgentSubKeys(const char* subKey, const char* agentDirectory, const char* accountFile,
                                const char* /*unused*/, int productType, int productSubType) {
    try {
        return EngineCreateDBAgentSubKeys(subKey ? subKey : "", agentDirectory ? agentDirectory : "",
                                          accountFile ? accountFile : "", productType, productSubType);
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
