#pragma once
// Text helpers shared inside the setup class library (not exported).
#include <windows.h>

#include <string>

namespace tackle {

inline std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

inline std::string Narrow(const wchar_t* text) {
    if (!text || !*text) return std::string();
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
    return narrow;
}

// Copies text into a caller's buffer of *size bytes, cut to fit; stores the length copied in *size.
// Returns false when there is no room at all.
inline bool CopyOut(const std::string& text, char* out, unsigned long* size) {
    if (!out || !size || *size == 0) return false;
    size_t length = text.size() < *size - 1 ? text.size() : *size - 1;
    text.copy(out, length);
    out[length] = '\0';
    *size = static_cast<unsigned long>(length);
    return true;
}

// The local computer's name; empty when it can't be read. Windows gives the name the machine started
// with for the whole session, so the first answer is kept.
inline std::string LocalComputerName() {
    static std::string known;
    if (known.empty()) {
        char name[256] = {};
        DWORD size = sizeof name;
        if (::GetComputerNameA(name, &size)) known.assign(name, size);
    }
    return known;
}

// A machine name as given ("\\NAME" or "NAME"), without the leading backslashes.
inline std::string BareMachineName(const char* machine) {
    std::string name = machine ? machine : "";
    size_t start = name.find_first_not_of('\\');
    return start == std::string::npos ? std::string() : name.substr(start);
}

// The directory of the module (program when null) with a trailing backslash.
inline std::string ModuleDirectory(HMODULE module = nullptr) {
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    std::string text(path, length);
    size_t slash = text.find_last_of('\\');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

}  // namespace tackle
