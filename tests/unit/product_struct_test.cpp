// The installed-product record: field packing and the check value.
#include "tackle/product_struct.h"

#include <gtest/gtest.h>

namespace {

// Sets each byte to 0xA0 plus its offset, so each field read back shows the offsets it came from.
// For example, bytes 0 to 3 read low byte first give 0xA3A2A1A0.
tagProductStruct Patterned() {
    tagProductStruct record;
    for (size_t i = 0; i < tagProductStruct::kSize; ++i) record.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return record;
}

TEST(ProductStruct, ReadsFieldsAtTheirOffsets) {
    struct Case {
        uint32_t word;
        unsigned major, minor, build;
    } cases[] = {
        {0x08480900, 9, 0, 2120},
        {0x0000FFFF, 255, 255, 0},
        {0xFFFF0000, 0, 0, 65535},
        {0x07D00A05, 10, 5, 2000},
    };
    for (const Case& c : cases) {
        tagProductStruct record = Patterned();
        // The word is stored low byte first at offsets 8 to 11. The cases show the layout: for
        // 0x08480900 the low byte 0x00 is the minor version, the next byte 0x09 is the major, and
        // the high half 0x0848 = 2120 is the build.
        record.bytes[8] = c.word & 0xFF;
        record.bytes[9] = c.word >> 8 & 0xFF;
        record.bytes[10] = c.word >> 16 & 0xFF;
        record.bytes[11] = c.word >> 24;
        EXPECT_EQ(record.VersionBuild(), c.word);
        EXPECT_EQ(record.MajorVersion(), c.major) << std::hex << c.word;
        EXPECT_EQ(record.MinorVersion(), c.minor) << std::hex << c.word;
        EXPECT_EQ(record.BuildNumber(), c.build) << std::hex << c.word;
        // Packing each case must give back the same word, so reading and packing undo each other
        // for these values.
        EXPECT_EQ(tagProductStruct::PackVersionBuild(c.major, c.minor, c.build), c.word);
    }
    tagProductStruct record = Patterned();
    EXPECT_EQ(record.ProductCode(), 0xA3A2A1A0u);
    // The subtype is one byte at offset 12, 0xA0 + 12 = 0xAC. The check value spans offsets 29 to
    // 32, which hold 0xBD to 0xC0.
    EXPECT_EQ(record.ProductSubType(), 0xACu);
    EXPECT_EQ(record.UserLevel(), 0xB3B2B1B0u);
    EXPECT_EQ(record.CheckValue(), 0xC0BFBEBDu);
}

TEST(ProductStruct, WritersTouchOnlyTheirBytes) {
    const tagProductStruct original = Patterned();
    tagProductStruct record = original;
    record.SetProductCode(133);
    record.SetVersionBuild(0x08480900);
    record.SetProductSubType(7);
    record.SetUserLevel(2);
    // Each pair is an offset and its expected byte. The product code 133 and user level 2 fill
    // their low byte and clear the next one. The version word lands low byte first at 8 to 11.
    const uint8_t expectedFields[][2] = {{0, 133}, {1, 0}, {8, 0x00}, {9, 0x09}, {10, 0x48}, {11, 0x08},
                                         {12, 7}, {16, 2}, {17, 0}};
    for (auto field : expectedFields) EXPECT_EQ(record.bytes[field[0]], field[1]) << "offset " << int(field[0]);
    // Bytes the record does not interpret pass through unchanged.
    for (size_t i : {4, 5, 6, 7, 13, 14, 15, 20, 28, 29, 32, 33, 48})
        EXPECT_EQ(record.bytes[i], original.bytes[i]) << "offset " << i;
}

TEST(ProductStruct, CheckValueIsCrc32OfTheFirst29Bytes) {
    // Reference value computed independently (Python's binascii) for the patterned record.
    tagProductStruct record = Patterned();
    // The CRC over offsets 0 to 28 is written to offsets 29 to 32, low byte first, as the next two
    // checks show.
    record.UpdateCheckValue();
    EXPECT_EQ(record.CheckValue(), 0xE8605AE6u);
    EXPECT_EQ(record.bytes[29], record.CheckValue() & 0xFF);   // stored little-endian at 29
    EXPECT_EQ(record.bytes[32], record.CheckValue() >> 24);

    // Changing the build changes it; bytes 33-48 never take part.
    const uint32_t before = record.CheckValue();
    tagProductStruct tail = record;
    // Flipping every byte from offset 33 to the end must leave the computed value equal to the
    // stored one.
    for (size_t i = 33; i < tagProductStruct::kSize; ++i) tail.bytes[i] ^= 0xFF;
    EXPECT_EQ(tail.ComputeCheckValue(), before);
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(9, 0, 2121));
    EXPECT_NE(record.ComputeCheckValue(), before);
    // Setters leave offsets 29 to 32 alone (the writers test shows them unchanged), so
    // UpdateCheckValue must run after a change to bring the stored value in line.
    record.UpdateCheckValue();
    EXPECT_EQ(record.CheckValue(), record.ComputeCheckValue());
}

}  // namespace
