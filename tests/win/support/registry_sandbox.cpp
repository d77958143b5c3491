/*
 * Gives one test a private HKEY_LOCAL_MACHINE. The constructor creates a uniquely named scratch
 * key under HKEY_CURRENT_USER and redirects the process's HKLM to it with RegOverridePredefKey.
 * Every builder and reader then opens paths under HKEY_LOCAL_MACHINE, so they work on the scratch
 * key. A file-level pointer links nested sandboxes, so a destructor can restore the sandbox in
 * force before it.
 */
#include "tests/win/support/registry_sandbox.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

namespace {

// On failure it records a non-fatal test failure and returns nullptr, which every caller checks
// before using the key.
HKEY CreateOrFail(HKEY parent, const std::string& path) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) ADD_FAILURE() << "cannot create key " << path << ": " << rc;
    return key;
}

// It asks for the size first, then reads the data. A missing key, a missing value or a failed
// second read gives an empty vector. The final resize trims the buffer to the size the second read
// reports.
std::vector<uint8_t> QueryRaw(const std::string& path, const std::string& name, DWORD* type) {
    std::vector<uint8_t> data;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return data;
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        if (RegQueryValueExA(key, name.c_str(), nullptr, type, data.data(), &size) != ERROR_SUCCESS) data.clear();
        data.resize(size);
    }
    RegCloseKey(key);
    return data;
}

// The innermost sandbox in force (sandboxes live on one thread, each inside the one before it).
RegistrySandbox* g_innermost = nullptr;

}  // namespace

RegistrySandbox::RegistrySandbox() {
    static int counter = 0;
    // The process id plus a per-process counter keep the names apart: the second sandbox of
    // process 1234 uses "...\\1234-2".
    scratchPath_ = "Software\\ServicePackTestSandbox\\" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(++counter);
    SHDeleteKeyA(HKEY_CURRENT_USER, scratchPath_.c_str());   // left over by a crashed run
    scratch_ = CreateOrFail(HKEY_CURRENT_USER, scratchPath_);
    LONG rc = RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch_);
    if (rc != ERROR_SUCCESS) ADD_FAILURE() << "RegOverridePredefKey failed: " << rc;
    // The new sandbox becomes the innermost and remembers the previous one.
    outer_ = g_innermost;
    g_innermost = this;
}

RegistrySandbox::~RegistrySandbox() {
    // Back to the sandbox this one was made inside, or to the prefix's own HKLM after the outermost.
    g_innermost = outer_;
    // The redirection is lifted before the scratch handle is closed and its key deleted, so HKLM
    // never refers to a closed handle.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, outer_ ? outer_->scratch_ : nullptr);
    if (scratch_) RegCloseKey(scratch_);
    SHDeleteKeyA(HKEY_CURRENT_USER, scratchPath_.c_str());
}

void RegistrySandbox::CreateKey(const std::string& path) {
    if (HKEY key = CreateOrFail(HKEY_LOCAL_MACHINE, path)) RegCloseKey(key);
}

void RegistrySandbox::SetString(const std::string& path, const std::string& name, const std::string& value) {
    if (HKEY key = CreateOrFail(HKEY_LOCAL_MACHINE, path)) {
        // The size includes the terminating NUL, as REG_SZ data carries it.
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
}

void RegistrySandbox::SetDword(const std::string& path, const std::string& name, DWORD value) {
    if (HKEY key = CreateOrFail(HKEY_LOCAL_MACHINE, path)) {
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
}

void RegistrySandbox::SetBinary(const std::string& path, const std::string& name, const std::vector<uint8_t>& bytes) {
    if (HKEY key = CreateOrFail(HKEY_LOCAL_MACHINE, path)) {
        RegSetValueExA(key, name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }
}

bool RegistrySandbox::KeyExists(const std::string& path) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool RegistrySandbox::ValueExists(const std::string& path, const std::string& name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // With null type, data and size pointers, the call only tests whether the value exists.
    bool found = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

std::string RegistrySandbox::GetString(const std::string& path, const std::string& name) const {
    DWORD type = 0;
    std::vector<uint8_t> data = QueryRaw(path, name, &type);
    std::string text(data.begin(), data.end());
    // The text is cut at the first NUL: 4 stored bytes "abc\0" give "abc". If there is no NUL,
    // find returns npos and all the bytes are kept.
    return text.substr(0, text.find('\0'));
}

DWORD RegistrySandbox::GetDword(const std::string& path, const std::string& name) const {
    DWORD type = 0;
    std::vector<uint8_t> data = QueryRaw(path, name, &type);
    DWORD value = 0;
    // A missing value, or one that is not exactly 4 bytes, reads as 0, the same as a stored zero.
    if (data.size() == sizeof value) memcpy(&value, data.data(), sizeof value);
    return value;
}

std::vector<uint8_t> RegistrySandbox::GetBinary(const std::string& path, const std::string& name) const {
    DWORD type = 0;
    // The raw bytes are returned whatever the value's type.
    return QueryRaw(path, name, &type);
}
