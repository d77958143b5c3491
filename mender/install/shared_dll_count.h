#pragma once
// CSharedDllCount: the reference count of a shared file under HKEY_LOCAL_MACHINE
// "Software\Microsoft\Windows\CurrentVersion\SharedDLLs" (value name = the file's full path). The
// count is read at construction and written back (or its value deleted at 0) on destruction.
#include <windows.h>

#include <string>

class CSharedDllCount {
public:
    explicit CSharedDllCount(const std::string& path);
    ~CSharedDllCount();
    CSharedDllCount(const CSharedDllCount&) = delete;
    CSharedDllCount& operator=(const CSharedDllCount&) = delete;

    void Increment() { ++m_dwCount; }
    void Decrement() { if (m_dwCount > 0) --m_dwCount; }
    bool IsInUse() const { return m_dwCount != 0; }
    DWORD Count() const { return m_dwCount; }
    // The last registry error: ERROR_INVALID_DATATYPE (1804) when the value is not a DWORD.
    LONG LastError() const { return m_lLastError; }

    static const char* const kKey;

private:
    std::string m_strValueName;
    DWORD m_dwCount = 0;
    HKEY m_hKey = nullptr;
    LONG m_lLastError = ERROR_SUCCESS;
};
