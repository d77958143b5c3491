/*
 * Loads a component library and binds its six entry points by name, keeping the library only if
 * all six are found. Each public call forwards to its bound pointer or answers kNotLoaded. Copying
 * takes a fresh reference on the same module through GetModuleHandleExA, and Unload releases the
 * object's own reference, so each object frees exactly what it holds.
 */
#include "tackle/installation_dll.h"

namespace {

template <typename Fn>
Fn Bind(HMODULE module, const char* name) {
    // GetProcAddress's generic function pointer is converted through void* to the typed entry
    // point.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// Members start null, so a copy of an empty object or a failed CopyFrom stays unloaded.
CInstallationDll::CInstallationDll(const CInstallationDll& other) : CInstallationObject() { CopyFrom(other); }

CInstallationDll& CInstallationDll::operator=(const CInstallationDll& other) {
    if (this != &other) {
        // Releases this object's own library before taking a reference on the other's.
        Unload();
        CopyFrom(other);
    }
    return *this;
}

CInstallationDll::~CInstallationDll() { Unload(); }

// Takes a reference of its own on the other object's library (through the address of one of its entry
// points, which the library's handle shares).
void CInstallationDll::CopyFrom(const CInstallationDll& other) {
    if (other.module_ == nullptr) return;
    HMODULE module = nullptr;
    // Without the unchanged-refcount flag this call raises the library's reference count, which
    // becomes this object's reference.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(reinterpret_cast<void*>(other.install_)), &module) ||
        module != other.module_) {
        if (module) FreeLibrary(module);
        return;
    }
    module_ = module;
    install_ = other.install_;
    unInstall_ = other.unInstall_;
    isInstalled_ = other.isInstalled_;
    isInstalledVersionNewer_ = other.isInstalledVersionNewer_;
    getDebugErrorString_ = other.getDebugErrorString_;
    getInstallPath_ = other.getInstallPath_;
}

void CInstallationDll::Clear() {
    module_ = nullptr;
    install_ = nullptr;
    unInstall_ = nullptr;
    isInstalled_ = nullptr;
    isInstalledVersionNewer_ = nullptr;
    getDebugErrorString_ = nullptr;
    getInstallPath_ = nullptr;
}

unsigned long CInstallationDll::Load(const char* library) {
    Unload();
    // A null name is passed as an empty string rather than null.
    HMODULE module = LoadLibraryA(library ? library : "");
    // Falls back to ERROR_MOD_NOT_FOUND when the system left no error code.
    if (module == nullptr) return GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND;
    module_ = module;
    install_ = Bind<InstallFn>(module, "Install");
    unInstall_ = Bind<UnInstallFn>(module, "UnInstall");
    isInstalled_ = Bind<IsInstalledFn>(module, "IsInstalled");
    isInstalledVersionNewer_ = Bind<IsInstalledVersionNewerFn>(module, "IsInstalledVersionNewer");
    getDebugErrorString_ = Bind<GetDebugErrorStringFn>(module, "GetDebugErrorString");
    getInstallPath_ = Bind<GetInstallPathFn>(module, "GetInstallPath");
    if (install_ && unInstall_ && isInstalled_ && isInstalledVersionNewer_ && getDebugErrorString_ &&
        getInstallPath_)
        return 0;
    // Read before Unload, whose FreeLibrary call could overwrite the error from the failed lookup.
    const DWORD error = GetLastError();
    Unload();
    return error ? error : ERROR_PROC_NOT_FOUND;
}

unsigned long CInstallationDll::Unload() {
    if (module_) FreeLibrary(module_);
    // Clearing after the release makes a second Unload do nothing.
    Clear();
    return 0;
}

// This and the following calls answer kNotLoaded when Load has not succeeded.
unsigned long CInstallationDll::Install(void* data) { return install_ ? install_(data) : kNotLoaded; }

unsigned long CInstallationDll::UnInstall() { return unInstall_ ? unInstall_() : kNotLoaded; }

unsigned long CInstallationDll::IsInstalled(int* installed) {
    return isInstalled_ ? isInstalled_(installed) : kNotLoaded;
}

unsigned long CInstallationDll::IsInstalledVersionNewer(int* newer) {
    return isInstalledVersionNewer_ ? isInstalledVersionNewer_(newer) : kNotLoaded;
}

unsigned long CInstallationDll::GetDebugErrorString(unsigned long code, char* buf, unsigned long size) {
    return getDebugErrorString_ ? getDebugErrorString_(code, buf, size) : kNotLoaded;
}

unsigned long CInstallationDll::GetInstallPath(char* buf, unsigned long size) {
    return getInstallPath_ ? getInstallPath_(buf, size) : kNotLoaded;
}
