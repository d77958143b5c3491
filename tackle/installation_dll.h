#pragma once
// A component's installation library, reached through six fixed entry points.
#include "tackle/tackle_api.h"

#include <windows.h>

class TACKLE_API CInstallationObject {
public:
    virtual unsigned long Install(void* data) = 0;
    virtual unsigned long UnInstall() = 0;
    virtual unsigned long IsInstalled(int* installed) = 0;
    virtual unsigned long IsInstalledVersionNewer(int* newer) = 0;
    virtual unsigned long GetDebugErrorString(unsigned long code, char* buf, unsigned long size) = 0;
    virtual unsigned long GetInstallPath(char* buf, unsigned long size) = 0;

protected:
    ~CInstallationObject() = default;   // not deleted through the interface
};

// Loads a library and binds its entry points "Install", "UnInstall", "IsInstalled",
// "IsInstalledVersionNewer", "GetDebugErrorString" and "GetInstallPath"; a library that lacks any of
// them is not kept. With nothing loaded every operation answers 0xFFFFFFFF.
//
// Copies: a copy takes a reference of its own on the loaded library, so the original and the copy
// each release their own reference and either may be destroyed first.
class TACKLE_API CInstallationDll : public CInstallationObject {
public:
    CInstallationDll() = default;
    CInstallationDll(const CInstallationDll& other);
    CInstallationDll& operator=(const CInstallationDll& other);
    virtual ~CInstallationDll();

    // 0 when the library loaded with all six entry points, else the system's error code.
    unsigned long Load(const char* library);
    unsigned long Unload();   // 0
    HMODULE Module() const { return module_; }

    unsigned long Install(void* data) override;
    unsigned long UnInstall() override;
    unsigned long IsInstalled(int* installed) override;
    unsigned long IsInstalledVersionNewer(int* newer) override;
    unsigned long GetDebugErrorString(unsigned long code, char* buf, unsigned long size) override;
    unsigned long GetInstallPath(char* buf, unsigned long size) override;

    static constexpr unsigned long kNotLoaded = 0xFFFFFFFF;

private:
    using InstallFn = unsigned long(WINAPI*)(void*);
    using UnInstallFn = unsigned long(WINAPI*)();
    using IsInstalledFn = unsigned long(WINAPI*)(int*);
    using IsInstalledVersionNewerFn = unsigned long(WINAPI*)(int*);
    using GetDebugErrorStringFn = unsigned long(WINAPI*)(unsigned long, char*, unsigned long);
    using GetInstallPathFn = unsigned long(WINAPI*)(char*, unsigned long);

    void CopyFrom(const CInstallationDll& other);
    void Clear();

    HMODULE module_ = nullptr;
    InstallFn install_ = nullptr;
    UnInstallFn unInstall_ = nullptr;
    IsInstalledFn isInstalled_ = nullptr;
    IsInstalledVersionNewerFn isInstalledVersionNewer_ = nullptr;
    GetDebugErrorStringFn getDebugErrorString_ = nullptr;
    GetInstallPathFn getInstallPath_ = nullptr;
};
