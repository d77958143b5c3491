// The background's colour arithmetic: per channel (bottom - top) * y / height + top, truncating.
#include "update/gradient.h"

#include <gtest/gtest.h>

namespace {

TEST(Gradient, RowColourPerChannel) {
    struct Case {
        uint32_t top, bottom;
        int y, height;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x808000, 0x808000, 0, 768, 0x808000},     // the background: solid, every row the same
        {0x808000, 0x808000, 767, 768, 0x808000},
        {0x000000, 0xFFFFFF, 0, 256, 0x000000},     // first row is the top colour
        {0x000000, 0xFFFFFF, 255, 256, 0xFEFEFE},   // the bottom colour itself is never reached
        {0x000000, 0x0000FF, 1, 3, 0x000055},       // 255 / 3 = 85 in red only
        {0x000000, 0x00FF00, 2, 3, 0x00AA00},       // 510 / 3 = 170 in green
        {0x0000FF, 0x000000, 1, 2, 0x000080},       // falling: -255 / 2 = -127 (toward zero) + 255 = 128
        {0xFF0000, 0x000000, 1, 3, 0xAA0000},       // blue: -255 / 3 = -85 + 255 = 170
        {0x102030, 0x302010, 5, 10, 0x202020},      // channels move independently
        {0x123456, 0x654321, 0, 0, 0x123456},       // an empty area leaves the top colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.top << " -> " << c.bottom << std::dec << " row " << c.y
                                        << "/" << c.height);
        EXPECT_EQ(GradientRowColour(c.top, c.bottom, c.y, c.height), c.expected);
    }
}

}  // namespace
