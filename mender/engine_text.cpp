#include "mender/engine_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "mender/module.h"

std::string LoadEngineString(UINT id) {
    // LoadString with a zero length hands out the resource's own text (not terminated) and its length.
    const char* text = nullptr;
    int length = LoadStringA(MenderModule(), id, reinterpret_cast<LPSTR>(&text), 0);
    if (length > 0 && text) return std::string(text, static_cast<size_t>(length));
    std::vector<char> buffer(4096);
    length = LoadStringA(MenderModule(), id, buffer.data(), static_cast<int>(buffer.size()));
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string FormatCutV(size_t limit, const char* format, va_list arguments) {
    if (!format) return std::string();
    std::vector<char> buffer(limit + 1, '\0');
    va_list copy;
    va_copy(copy, arguments);
    int length = vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (length < 0)   // a runtime that reports a cut result as -1
        return std::string(buffer.data(), strnlen(buffer.data(), limit));
    return std::string(buffer.data(), static_cast<size_t>(length) < limit ? static_cast<size_t>(length) : limit);
}

std::string FormatCut(size_t limit, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatCutV(limit, format, arguments);
    va_end(arguments);
    return text;
}

std::string InsertArguments(const std::string& format, const std::string& first, const std::string& second) {
    std::string result;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '1' || format[i + 1] == '2')) {
            result += format[i + 1] == '1' ? first : second;
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}
