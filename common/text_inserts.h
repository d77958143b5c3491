#pragma once
// The "%1" and "%2" inserts of the suite's string-table texts (message-format inserts), in one place
// for the update program and the engine. Header only and portable: the update program's portable core
// uses it in the native tree too.
#include <string>

// Replaces each "%1" with first and each "%2" with second; every other character, a lone "%" too,
// stays as it is, and nothing inside an inserted text is read as an insert.
inline std::string FormatInserts(const std::string& format, const std::string& first,
                                 const std::string& second = std::string()) {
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
