/*
 * Keeps one owned registry key handle. Open and Create release any handle held before taking a new
 * one, and moves leave the source empty, so each handle is closed once. The typed readers share
 * QueryRaw and keep a value only when its stored type matches. While no key is open, readers give
 * false, writers give an error and enumerators give nothing. DeleteTree deletes subkeys bottom-up
 * before it deletes the key itself.
 */
#include "common/registry_key.h"

// A self-move is skipped, because closing first would close the very handle that was to be kept.
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        Close();
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

LONG RegistryKey::Open(HKEY parent, const std::string& path, REGSAM access) {
    Close();
    return RegOpenKeyExA(parent, path.c_str(), 0, access, &key_);
}

LONG RegistryKey::Create(HKEY parent, const std::string& path, REGSAM access) {
    Close();
    return RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key_,
                           nullptr);
}

void RegistryKey::Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
}

bool RegistryKey::QueryRaw(const std::string& name, DWORD* type, std::vector<uint8_t>* data) const {
    if (!key_) return false;
    DWORD size = 0;
    // The first call passes no buffer and learns only the size in bytes; the second reads into a
    // buffer of that size and rewrites size with what it wrote, which the resize keeps.
    if (RegQueryValueExA(key_, name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
    data->assign(size, 0);
    if (RegQueryValueExA(key_, name.c_str(), nullptr, type, data->data(), &size) != ERROR_SUCCESS) return false;
    data->resize(size);
    return true;
}

bool RegistryKey::QueryString(const std::string& name, std::string* out) const {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!QueryRaw(name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    std::string text(data.begin(), data.end());
    // Stored strings usually end in NUL, so the text is cut at the first one: the bytes "abc\0"
    // give "abc", and data with no NUL is kept whole.
    out->assign(text.substr(0, text.find('\0')));
    return true;
}

bool RegistryKey::QueryDword(const std::string& name, DWORD* out) const {
    DWORD type = 0;
    std::vector<uint8_t> data;
    // Only a 4-byte REG_DWORD counts; any other type or size returns false and leaves out
    // unchanged.
    if (!QueryRaw(name, &type, &data) || type != REG_DWORD || data.size() != sizeof(DWORD)) return false;
    memcpy(out, data.data(), sizeof(DWORD));
    return true;
}

bool RegistryKey::QueryBinary(const std::string& name, std::vector<uint8_t>* out) const {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!QueryRaw(name, &type, &data) || type != REG_BINARY) return false;
    *out = std::move(data);
    return true;
}

bool RegistryKey::QueryMultiString(const std::string& name, std::vector<std::string>* out) const {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!QueryRaw(name, &type, &data) || type != REG_MULTI_SZ) return false;
    // Texts end at each NUL; an empty text ends the list.
    std::vector<std::string> texts;
    std::string current;
    // For the bytes "a\0b\0\0" the list is {"a", "b"}; for "\0a\0" it is empty, because the
    // leading NUL already ends it.
    for (uint8_t byte : data) {
        if (byte != 0) {
            current.push_back(static_cast<char>(byte));
        } else if (current.empty()) {
            break;
        } else {
            texts.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) texts.push_back(current);   // a list stored without its final NUL
    *out = std::move(texts);
    return true;
}

bool RegistryKey::HasValue(const std::string& name) const {
    return key_ && RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG RegistryKey::SetString(const std::string& name, const std::string& value, DWORD type) {
    if (!key_) return ERROR_INVALID_HANDLE;
    // The size counts the terminating NUL, so "abc" is stored as 4 bytes.
    return RegSetValueExA(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

LONG RegistryKey::SetDword(const std::string& name, DWORD value) {
    if (!key_) return ERROR_INVALID_HANDLE;
    return RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG RegistryKey::SetBinary(const std::string& name, const void* data, size_t size) {
    if (!key_) return ERROR_INVALID_HANDLE;
    return RegSetValueExA(key_, name.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data),
                          static_cast<DWORD>(size));
}

LONG RegistryKey::DeleteValue(const std::string& name) {
    if (!key_) return ERROR_INVALID_HANDLE;
    return RegDeleteValueA(key_, name.c_str());
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
    std::vector<std::string> names;
    char name[256];
    // A closed key fails the loop condition at once and gives an empty list; otherwise enumeration
    // stops at the first index the system refuses.
    for (DWORD index = 0; key_; ++index) {
        // This is reset every round because the call overwrites it with the name's length; a
        // shorter leftover value would stop a longer later name from fitting.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

std::vector<std::string> RegistryKey::ValueNames() const {
    std::vector<std::string> names;
    // Value names can be far longer than key names, up to 16383 characters.
    char name[16384];
    for (DWORD index = 0; key_; ++index) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

LONG RegistryKey::DeleteTree(HKEY parent, const std::string& path) {
    RegistryKey key;
    LONG result = key.Open(parent, path, KEY_ALL_ACCESS);
    if (result != ERROR_SUCCESS) return result;
    // Names are gathered first: deleting while enumerating shifts the indexes.
    for (const std::string& child : key.SubKeyNames()) {
        // Children are deleted first, each relative to this key's handle; the first failure is
        // returned at once, and whatever was deleted before it stays deleted.
        result = DeleteTree(key.Handle(), child);
        if (result != ERROR_SUCCESS) return result;
    }
    // This handle is closed before the key is deleted from its parent; RegDeleteKeyA removes only
    // a key without subkeys, and the loop above has just removed them.
    key.Close();
    return RegDeleteKeyA(parent, path.c_str());
}
