#include "tackle/build_range.h"

#include <gtest/gtest.h>

TEST(BuildRange, EntriesGiveBoundsAndResult) {
    struct Case {
        const char* entry;
        int low, high, result;
    } cases[] = {
        {"800,900", 800, 900, 1},
        {"800", 800, 800, 1},
        {",900", 0, 900, 1},
        {"800,", 800, 0, 0},          // no upper bound
        {"", 0, 0, 0},
        {"0", 0, 0, 0},
        {"-5,900", -5, 900, 0},      // negative lower bound
        {"abc,900", 0, 900, 1},      // text without digits counts 0
        {" 12,34x", 12, 34, 1},
        {"1,2,3", 1, 2, 1},          // split at the first comma
        {"100000,1234567", 100000, 12, 1},    // cut to nine characters: "100000,12"
        {"1234567890", 123456789, 123456789, 1},
        {"12345678,9", 12345678, 0, 0},       // the tenth character (the high bound) is cut away
    };
    for (const Case& c : cases) {
        int low = -99, high = -99;
        EXPECT_EQ(ParseBuildRange(c.entry, &low, &high), c.result) << c.entry;
        EXPECT_EQ(low, c.low) << c.entry;
        EXPECT_EQ(high, c.high) << c.entry;
    }
}
