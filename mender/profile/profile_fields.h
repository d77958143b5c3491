#pragma once
// The value grammar of the install profile: fields separated by "|", numbers read like atoi.
#include <cstdint>
#include <string>

// Field n: the text between the n-th and (n+1)-th "|". False (and out emptied) when the value has
// fewer than n separators.
bool ExtractProfileField(const std::string& value, int n, std::string* out);
// Leading white space, an optional sign, then decimal digits; 0 without digits. Values beyond the
// 32-bit range are held at its ends instead of wrapping.
int32_t ProfileNumber(const std::string& text);
// The field as a number; `missing` when the field is absent.
int32_t ProfileNumberField(const std::string& value, int n, int32_t missing = 0);
