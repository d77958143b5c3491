/*
 * Parses the profile's value grammar: fields split on "|" and atoi-like numbers that saturate
 * instead of wrapping.
 */
#include "mender/profile/profile_fields.h"

#include <cctype>

bool ExtractProfileField(const std::string& value, int n, std::string* out) {
    out->clear();
    if (n < 0) return false;
    size_t start = 0;
    // Example: in "bin|-2|D:\App" field 1 is "-2", field 2 runs to the end of the text, and field
    // 3 returns false.
    for (int i = 0; i < n; ++i) {
        size_t bar = value.find('|', start);
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
    size_t end = value.find('|', start);
    *out = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

int32_t ProfileNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t number = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        number = number * 10 + (text[i] - '0');
        // Capping the magnitude at 2^31 keeps the 64-bit sum from overflowing and still lets
        // "-2147483648" through exactly; "99999999999" gives INT32_MAX.
        if (number > 2147483648LL) number = 2147483648LL;
    }
    if (negative) number = -number;
    if (number > INT32_MAX) number = INT32_MAX;
    return static_cast<int32_t>(number);
}

int32_t ProfileNumberField(const std::string& value, int n, int32_t missing) {
    std::string field;
    return ExtractProfileField(value, n, &field) ? ProfileNumber(field) : missing;
}
