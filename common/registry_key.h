#pragma once
// The one registry layer of the project: an owning key handle and the few calls the suite makes.
// Paths are relative to the parent key; HKEY_LOCAL_MACHINE may be redirected by tests.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Return the Win32 result (ERROR_SUCCESS on success); the key stays closed on failure.
    LONG Open(HKEY parent, const std::string& path, REGSAM access = KEY_READ);
    LONG Create(HKEY parent, const std::string& path, REGSAM access = KEY_ALL_ACCESS);
    void Close();

    HKEY Handle() const { return key_; }
    bool IsOpen() const { return key_ != nullptr; }

    // Readers return false when the value is missing or of another type; out is left as it was.
    bool QueryString(const std::string& name, std::string* out) const;   // REG_SZ, REG_EXPAND_SZ
    bool QueryDword(const std::string& name, DWORD* out) const;
    bool QueryBinary(const std::string& name, std::vector<uint8_t>* out) const;
    bool QueryMultiString(const std::string& name, std::vector<std::string>* out) const;   // REG_MULTI_SZ
    bool HasValue(const std::string& name) const;

    LONG SetString(const std::string& name, const std::string& value, DWORD type = REG_SZ);
    LONG SetDword(const std::string& name, DWORD value);
    LONG SetBinary(const std::string& name, const void* data, size_t size);
    LONG DeleteValue(const std::string& name);

    std::vector<std::string> SubKeyNames() const;
    std::vector<std::string> ValueNames() const;

    // Deletes parent\path with every subkey and value.
    static LONG DeleteTree(HKEY parent, const std::string& path);

private:
    bool QueryRaw(const std::string& name, DWORD* type, std::vector<uint8_t>* data) const;

    HKEY key_ = nullptr;
};
