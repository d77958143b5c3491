// The member checksum: known values, and the eight-bytes-per-step form equal to the reference form.
#include "mender/archive/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(ArchiveChecksum, KnownValues) {
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"", 0},
        {"a", 0x3AB551CE},
        {"abc", 0x3E105F31},  // CRC-32 would give 0x352441C2
    };
    for (const Case& c : cases) {
        size_t n = std::char_traits<char>::length(c.text);
        EXPECT_EQ(MfChecksumBytewise(0, c.text, n), c.expected) << c.text;
        EXPECT_EQ(MfChecksumUpdate(0, c.text, n), c.expected) << c.text;
    }
    // The table is the reflected CRC-32 table.
    EXPECT_EQ(MfChecksumTable()[1], 0x77073096u);
    EXPECT_EQ(MfChecksumTable()[255], 0x2D02EF8Du);
}

TEST(ArchiveChecksum, FastFormEqualsBytewiseForEveryLengthAndAlignment) {
    std::mt19937 random(12345);
    std::vector<uint8_t> data(600);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    // Offsets 0 to 7 put the data at every alignment against eight-byte steps, and lengths from 0
    // up to 520 minus the offset cover every remainder of the length divided by eight, including
    // inputs shorter than one step.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length + offset <= 520; ++length) {
            // A fresh random start for each length checks that the start value is carried through,
            // not only a zero start.
            uint32_t start = static_cast<uint32_t>(random());
            ASSERT_EQ(MfChecksumUpdate(start, data.data() + offset, length),
                      MfChecksumBytewise(start, data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(ArchiveChecksum, UpdatesInPiecesEqualOneUpdate) {
    std::mt19937 random(7);
    std::vector<uint8_t> data(1 << 16);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    uint32_t whole = MfChecksumBytewise(0, data.data(), data.size());
    uint32_t pieces = 0;
    size_t pos = 0;
    while (pos < data.size()) {
        // Pieces run from 0 to 4999 bytes, zero-length ones included, and the min trims the last
        // piece to what is left; each call takes the previous result as its start.
        size_t n = std::min<size_t>(random() % 5000, data.size() - pos);
        pieces = MfChecksumUpdate(pieces, data.data() + pos, n);
        pos += n;
    }
    EXPECT_EQ(pieces, whole);
}

}  // namespace
