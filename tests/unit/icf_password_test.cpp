// Scrambling of the ICF file's stored passwords.
#include "tackle/icf_password.h"

#include <gtest/gtest.h>

namespace {

bool IsUpperHex(const std::string& text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(IcfPassword, RoundTripsAndWritesOnlyUpperCaseHex) {
    const std::string cases[] = {
        "", "a", "Secret#1", "with blank and \\ backslash", std::string(48, 'x'),
        "\x7F\x80\xFF high bytes",
    };
    for (const std::string& password : cases) {
        const std::string text = icf_password::Scramble(password);
        EXPECT_EQ(text.size(), 2 * password.size()) << password;
        EXPECT_TRUE(IsUpperHex(text)) << text;
        EXPECT_EQ(icf_password::Unscramble(text), password) << text;
    }
    // The text is not the password in plain hexadecimal.
    EXPECT_NE(icf_password::Scramble("AAAA"), "41414141");
    // Equal characters at different positions scramble differently (the key advances).
    const std::string same = icf_password::Scramble("zz");
    EXPECT_NE(same.substr(0, 2), same.substr(2, 2));
}

TEST(IcfPassword, CutsLongPasswordsAndDecodesBadText) {
    const std::string longPassword(60, 'p');
    const std::string text = icf_password::Scramble(longPassword);
    EXPECT_EQ(text.size(), 96u);
    EXPECT_EQ(icf_password::Unscramble(text), std::string(48, 'p'));
    // Only the first 96 digits are looked at.
    EXPECT_EQ(icf_password::Unscramble(text + "00"), std::string(48, 'p'));

    // Odd length can't be decoded.
    EXPECT_EQ(icf_password::Unscramble(text.substr(0, 5)), "");
    // A character outside 0-9 and A-F counts as 0: lower-case "a" reads like "0".
    const std::string abc = icf_password::Scramble("abc");
    std::string bad = abc;
    bad[0] = '0';
    std::string lower = abc;
    lower[0] = 'g';
    EXPECT_EQ(icf_password::Unscramble(lower), icf_password::Unscramble(bad));
    EXPECT_EQ(icf_password::Unscramble(abc).size(), 3u);
    // A pair that decodes to a zero byte ends the password: the key's first byte itself.
    const std::string first = icf_password::Scramble(std::string(1, '\0') + "x");
    EXPECT_EQ(icf_password::Unscramble(first), "");
}

}  // namespace
