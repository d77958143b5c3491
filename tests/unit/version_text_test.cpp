// Version and build texts of the version libraries turned into the suite's numbers.
#include <gtest/gtest.h>

#include "tackle/version_text.h"

TEST(VersionText, VersionWordTable) {
    struct Case {
        const char* text;
        uint16_t word;
    } cases[] = {
        {"6.61", 0x63D}, {"7", 0x700},    {"9.0", 0x900},   {"", 0},
        {"6.", 0x600},   {".5", 0},       // no "." after the first character: minor 0, major 0
        {"8.1.3", 0x801}, {"4.300", 0x42C}, // minor kept to its low 8 bits
        {"abc", 0},      {"10.x", 0xA00},
    };
    for (const Case& c : cases) EXPECT_EQ(VersionWordFromText(c.text), c.word) << '"' << c.text << '"';
}

TEST(VersionText, BuildNumberTable) {
    struct Case {
        const char* text;
        uint16_t build;
    } cases[] = {
        {"2000", 2000}, {"1234 beta", 1234}, {"", 0}, {"Build 2000", 0}, {"65535", 65535}, {"2120\n", 2120},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildNumberFromText(c.text), c.build) << '"' << c.text << '"';
}
