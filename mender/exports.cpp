// mender.dll: the exports a product setup binds by name. Each hands over to the engine in mender_lib.
#include <windows.h>

#include "mender/module.h"
#include "mender/run_state.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        SetMenderModule(instance);
        MenderLibInit();
    } else if (reason == DLL_PROCESS_DETACH) {
        MenderLibTerm();
    }
    return TRUE;
}
