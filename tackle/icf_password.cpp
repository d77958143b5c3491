/*
 * Scramble XORs each password byte with the key byte at the same position and writes the result as
 * two hex digits. Unscramble reads the digit pairs back and applies the same XOR.
 */
#include "tackle/icf_password.h"

namespace icf_password {
namespace {

constexpr unsigned char kKey[49] = {
    0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x4B, 0xE8, 0x06, 0x7D, 0xB2, 0x39, 0xF4, 0x60, 0x1F, 0xA5, 0xCC, 0x83,
    0x27, 0x58, 0xEB, 0x0E, 0x96, 0x41, 0xD3, 0x6A, 0x2C, 0xBF, 0x75, 0x08, 0xE1, 0x34, 0x9D, 0x52, 0xC0,
    0x1B, 0x87, 0x4E, 0xF9, 0x63, 0x2A, 0xD6, 0x0C, 0x98, 0x71, 0xAE, 0x35, 0xEF, 0x44, 0x89};

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

std::string Scramble(const std::string& password) {
    static const char kDigits[] = "0123456789ABCDEF";
    // With at most 48 characters the index stays below the key's 49 bytes, so the modulo never
    // wraps.
    const size_t length = password.size() < kMaxPassword ? password.size() : kMaxPassword;
    std::string text;
    text.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(password[i]) ^ kKey[i % sizeof kKey];
        text += kDigits[byte >> 4];
        // A result byte of 0x3C is written as "3C": the high nibble first, then the low nibble.
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string Unscramble(const std::string& text) {
    const std::string digits = text.substr(0, kMaxScrambled);
    // An odd digit count can't be split into pairs, so nothing is decoded.
    if (digits.size() % 2 != 0) return std::string();
    std::string password;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const unsigned char byte =
            static_cast<unsigned char>(DigitValue(digits[i]) << 4 | DigitValue(digits[i + 1]));
        const char plain = static_cast<char>(byte ^ kKey[(i / 2) % sizeof kKey]);
        // A zero byte ends the password, and any digits after it are ignored.
        if (plain == '\0') break;
        password += plain;
    }
    return password;
}

}  // namespace icf_password
