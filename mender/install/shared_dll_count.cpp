/*
 * Holds the SharedDLLs count of one path for the object's lifetime: the constructor reads the
 * current value and the destructor writes m_dwCount back, deleting the value when it is zero.
 */
#include "mender/install/shared_dll_count.h"

const char* const CSharedDllCount::kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

CSharedDllCount::CSharedDllCount(const std::string& path) : m_strValueName(path) {
    m_lLastError = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &m_hKey);
    if (m_lLastError != ERROR_SUCCESS) {
        m_hKey = nullptr;
        return;
    }
    DWORD type = 0, value = 0, size = sizeof value;
    LONG result = RegQueryValueExA(m_hKey, m_strValueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // Only a four-byte REG_DWORD is taken as a count; a missing value starts at zero, anything
    // else is marked with ERROR_INVALID_DATATYPE.
    if (result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value) {
        m_dwCount = value;
        m_lLastError = ERROR_SUCCESS;
    } else if (result == ERROR_FILE_NOT_FOUND) {
        m_lLastError = ERROR_SUCCESS;
    } else {
        m_lLastError = ERROR_INVALID_DATATYPE;
    }
}

CSharedDllCount::~CSharedDllCount() {
    // When the constructor could not open the key it is created here; if that fails too, nothing
    // is written.
    if (!m_hKey && RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey,
                                   nullptr) != ERROR_SUCCESS) {
        m_hKey = nullptr;
        return;
    }
    // A value of another type that nothing counted is not ours to remove.
    bool foreign = m_lLastError == ERROR_INVALID_DATATYPE;
    if (m_dwCount == 0 && foreign) {
    } else if (m_dwCount == 0)
        RegDeleteValueA(m_hKey, m_strValueName.c_str());
    else
        RegSetValueExA(m_hKey, m_strValueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_dwCount),
                       sizeof m_dwCount);
    RegCloseKey(m_hKey);
}
