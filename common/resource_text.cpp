#include "common/resource_text.h"

std::string LoadResourceText(HMODULE module, UINT id) {
    if (!module) module = GetModuleHandleA(nullptr);
    // With no buffer, LoadStringW hands out the text inside the resource and its length: no string is
    // cut at a buffer's size. It is turned into the ANSI code page as LoadStringA would.
    const wchar_t* text = nullptr;
    int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) return std::string();
    int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, &narrow[0], size, nullptr, nullptr);
    return narrow;
}
