#pragma once
// Passwords of the ICF file's section "Base" are kept scrambled: each byte of the password is combined
// (exclusive or) with a fixed 49-byte key and written as two upper-case hexadecimal digits.
#include <cstddef>
#include <string>

namespace icf_password {

constexpr size_t kMaxPassword = 48;              // characters a scrambled entry carries
constexpr size_t kMaxScrambled = 2 * kMaxPassword;   // hexadecimal digits of the longest entry

// The hexadecimal text for a password; a longer password is cut to kMaxPassword characters.
std::string Scramble(const std::string& password);

// The password for a hexadecimal text (at most kMaxScrambled digits are looked at; a character other
// than 0-9 and A-F counts as 0). An odd number of digits can't be decoded and gives an empty text, as
// does an empty entry; the password ends at a decoded zero byte.
std::string Unscramble(const std::string& text);

}  // namespace icf_password
