/*
 * Keeps the resource module, falling back to the process's executable module while none is set.
 */
#include "mender/module.h"

namespace {
HMODULE g_module = nullptr;
}

HMODULE MenderModule() { return g_module ? g_module : GetModuleHandleA(nullptr); }

void SetMenderModule(HMODULE module) { g_module = module; }
