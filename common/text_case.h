#pragma once
// Letter case, in one place. Two rules:
//  - ASCII letters only (Upper, Lower, EqualsNoCase): the same answer on every platform, for the
//    portable core's keys, switches and names;
//  - the ANSI code page's rules (UpperAnsi, EqualsNoCaseAnsi, Windows only): for paths and for
//    machine, account and share names that come from the system, which may hold letters beyond ASCII.
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace text_case {

inline char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string Upper(std::string text) {
    for (char& c : text) c = UpperChar(c);
    return text;
}

inline std::string Lower(std::string text) {
    for (char& c : text) c = LowerChar(c);
    return text;
}

inline bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

#ifdef _WIN32
inline std::string UpperAnsi(std::string text) {
    if (!text.empty()) CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

inline bool EqualsNoCaseAnsi(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}
#endif

}  // namespace text_case
