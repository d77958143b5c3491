/*
 * Loads string-table texts from the engine module and formats printf-style text into a result of
 * bounded length.
 */
#include "mender/engine_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/resource_text.h"
#include "mender/module.h"

std::string LoadEngineString(UINT id) { return LoadResourceText(MenderModule(), id); }

std::string FormatCutV(size_t limit, const char* format, va_list arguments) {
    if (!format) return std::string();
    // The extra byte holds the terminator that vsnprintf always writes, so at most limit
    // characters are kept.
    std::vector<char> buffer(limit + 1, '\0');
    va_list copy;
    // Formatting a copy leaves the caller's list untouched for FormatCut's va_end.
    va_copy(copy, arguments);
    int length = vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (length < 0)   // a runtime that reports a cut result as -1
        return std::string(buffer.data(), strnlen(buffer.data(), limit));
    // vsnprintf returns the uncut length: limit 5 and "%d" of 1234567 gives 7, which is cut to the
    // 5 characters "12345".
    return std::string(buffer.data(), static_cast<size_t>(length) < limit ? static_cast<size_t>(length) : limit);
}

std::string FormatCut(size_t limit, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatCutV(limit, format, arguments);
    va_end(arguments);
    return text;
}
