#pragma once
// A private HKEY_LOCAL_MACHINE for one test: the process's HKLM is pointed at a scratch key under
// HKEY_CURRENT_USER for the life of the object and the key is removed afterwards, so a test sees only
// the machine state it builds itself. Child processes are not redirected (end-to-end tests own the
// suite's keys in the prefix instead). Sandboxes nest: when an inner one goes, HKLM is the outer one's
// again, never the prefix's own.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class RegistrySandbox {
public:
    RegistrySandbox();
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    // Builders and readers on paths below the redirected HKLM ("SOFTWARE\\Vendor\\Product").
    void SetString(const std::string& path, const std::string& name, const std::string& value);
    void SetDword(const std::string& path, const std::string& name, DWORD value);
    void SetBinary(const std::string& path, const std::string& name, const std::vector<uint8_t>& bytes);
    void CreateKey(const std::string& path);
    bool KeyExists(const std::string& path) const;
    bool ValueExists(const std::string& path, const std::string& name) const;
    std::string GetString(const std::string& path, const std::string& name) const;
    DWORD GetDword(const std::string& path, const std::string& name) const;
    std::vector<uint8_t> GetBinary(const std::string& path, const std::string& name) const;

private:
    std::string scratchPath_;   // below HKEY_CURRENT_USER
    HKEY scratch_ = nullptr;
    RegistrySandbox* outer_ = nullptr;   // the sandbox in force before this one
};
