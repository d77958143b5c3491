// The three codecs in both directions, and what each does with damaged or lying input.
#include "mender/archive/codec.h"
#include "mender/archive/exceptions.h"
#include "mender/archive/lzh_codec.h"
#include "mender/archive/memory_stream.h"
#include "mender/archive/zlib_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Compresses the whole input with a codec for the given method and returns every byte the codec
// wrote to the sink.
Bytes Encode(int method, const Bytes& input) {
    auto codec = MfCreateCodec(method, 0);
    CMemorySource source(input);
    CMemorySink sink;
    codec->Compress(&source, &sink);
    return sink.data;
}

// Decompresses with both limits given; the check below fails the test if the codec took more bytes
// from the source than the stored size allows, which is how NeverReadsPastTheStoredSize detects
// reading into the next member.
Bytes Decode(int method, const Bytes& stored, uint32_t originalSize, uint32_t storedSize) {
    auto codec = MfCreateCodec(method, 0);
    CMemorySource source(stored);
    CMemorySink sink;
    codec->Decompress(&source, &sink, storedSize, originalSize);
    EXPECT_LE(source.Position(), storedSize) << "read past the member";
    return sink.data;
}

// Treats the whole buffer as the member's stored bytes.
Bytes Decode(int method, const Bytes& stored, uint32_t originalSize) {
    return Decode(method, stored, originalSize, static_cast<uint32_t>(stored.size()));
}

// The fixed seed makes every call of one size return the same bytes, and the resize cuts the last
// word so the result is exactly the size asked for.
Bytes Text(size_t size) {
    static const char* words[] = {"archive ", "member ", "volume ", "the ", "service ", "pack ", "setup\r\n",
                                  "engine ", "of ", "file ", "header ", "checksum "};
    std::mt19937 random(1);
    Bytes out;
    while (out.size() < size) {
        const char* w = words[random() % 12];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(size);
    return out;
}

Bytes Random(size_t size, unsigned seed = 2) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

// Skewed data whose literal codes become long (beyond the decoder's direct lookup).
Bytes Skewed(size_t size) {
    std::mt19937 random(3);
    // A parameter of 0.35 makes small byte values the most common, and the min below clamps the
    // rare draws above 255.
    std::geometric_distribution<int> geometric(0.35);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(std::min(geometric(random), 255));
    return out;
}

TEST(ArchiveCodec, RoundTripsEveryMethod) {
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"three equal bytes", {7, 7, 7}},
        {"text", Text(200000)},
        {"random", Random(70000)},
        {"zeros", Bytes(300000, 0)},
        {"skewed", Skewed(120000)},
        {"long repeats", [] {
             // Forty copies of one 5000-byte random block give matches thousands of bytes long.
             Bytes b = Random(5000, 9);
             Bytes out;
             for (int i = 0; i < 40; ++i) out.insert(out.end(), b.begin(), b.end());
             return out;
         }()},
        {"match at the full distance", [] {
             // 8191 random bytes followed by the same bytes, so each byte of the second half
             // repeats the one 8191 bytes earlier.
             Bytes b = Random(8191, 4);
             Bytes out = b;
             out.insert(out.end(), b.begin(), b.end());
             return out;
         }()},
    };
    for (int method : {2, 3, 4}) {
        for (const Case& c : cases) {
            Bytes stored = Encode(method, c.data);
            // Method 2 stores without change, so its output must equal the input byte for byte.
            if (method == 2) {
                EXPECT_EQ(stored, c.data);
            }
            EXPECT_EQ(Decode(method, stored, static_cast<uint32_t>(c.data.size())), c.data)
                << "method " << method << ", " << c.what;
        }
    }
}

TEST(ArchiveCodec, CompressingMethodsShrinkText) {
    Bytes text = Text(100000);
    // Each compressing method must bring 100000 bytes of text below 33333 bytes.
    EXPECT_LT(Encode(3, text).size(), text.size() / 3);
    EXPECT_LT(Encode(4, text).size(), text.size() / 3);
}

TEST(ArchiveCodec, ZlibMembersAreZlibStreams) {
    Bytes text = Text(50000);
    Bytes ours = Encode(4, text);
    Bytes back(text.size());
    uLongf size = back.size();
    // Plain zlib must inflate our method 4 output into a buffer of exactly the original size; the
    // second half feeds zlib's own level 9 output to our decoder.
    ASSERT_EQ(uncompress(back.data(), &size, ours.data(), ours.size()), Z_OK);
    EXPECT_EQ(back, text);

    Bytes theirs(compressBound(text.size()));
    uLongf theirSize = theirs.size();
    ASSERT_EQ(compress2(theirs.data(), &theirSize, text.data(), text.size(), 9), Z_OK);
    theirs.resize(theirSize);
    EXPECT_EQ(Decode(4, theirs, static_cast<uint32_t>(text.size())), text);
}

template <typename E>
int CauseOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.m_cause;
    }
    return -1;
}

TEST(ArchiveCodec, DamagedInputEndsInTheDescribedExceptions) {
    Bytes text = Text(60000);
    Bytes lzh = Encode(3, text);
    Bytes zlib = Encode(4, text);
    const uint32_t size = static_cast<uint32_t>(text.size());

    // Stored data shorter than announced.
    EXPECT_EQ(CauseOf<CFileException>([&] { Decode(2, Bytes(10, 1), 20, 20); }), CFileException::endOfFile);
    // lh5: a truncated stream, and an original size larger than the stream holds.
    Bytes half(lzh.begin(), lzh.begin() + lzh.size() / 2);
    EXPECT_EQ(CauseOf<CFileException>([&] { Decode(3, half, size); }), CFileException::endOfFile);
    EXPECT_EQ(CauseOf<CFileException>([&] { Decode(3, lzh, size + 100000); }), CFileException::endOfFile);
    // The largest 32-bit original size must end the same way as a merely oversized one, in
    // end-of-file.
    EXPECT_EQ(CauseOf<CFileException>([&] { Decode(3, lzh, 0xFFFFFFFFu); }), CFileException::endOfFile);
    // lh5: a table whose codes over-fill the code space (four 1-bit code-length codes), one whose
    // code lengths leave it incomplete, a length above 16, and a count above the table size.
    auto header = [](std::initializer_list<std::pair<int, uint32_t>> fields) {
        // Packs each pair of bit count and value most significant bit first, taking whole bytes
        // from the top of acc as soon as eight bits are waiting.
        Bytes out;
        uint64_t acc = 0;
        int bits = 0;
        for (auto [n, v] : fields) {
            acc = acc << n | v;
            bits += n;
            while (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<uint8_t>(acc >> bits));
            }
        }
        // Left-aligns a last partial byte and fills its low bits with zeros.
        if (bits) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
        // Thirty-two zero bytes after the fields give the decoder input to keep reading, so each
        // case ends on the table check rather than on running out of data.
        out.resize(out.size() + 32, 0);
        return out;
    };
    Bytes overFull = header({{16, 1}, {5, 4}, {3, 1}, {3, 1}, {3, 1}, {2, 0}, {3, 1}});
    Bytes incomplete = header({{16, 1}, {5, 2}, {3, 1}, {3, 2}});
    Bytes tooLong = header({{16, 1}, {5, 1}, {16, 0xFFFF}});
    Bytes tooMany = header({{16, 1}, {5, 25}});
    // A first 16-bit field of 0 is expected to be refused as a bad table as well.
    Bytes emptyBlock = header({{16, 0}});
    for (const Bytes* damaged : {&overFull, &incomplete, &tooLong, &tooMany, &emptyBlock})
        EXPECT_EQ(CauseOf<CMultiFileException>([&] { Decode(3, *damaged, 1000); }), kMfBadTable);
    // zlib: damaged data, a truncated stream, a stream that ends before the announced size.
    Bytes flipped = zlib;
    // Byte 2 is the first one after zlib's two-byte stream header, so the flip damages the
    // compressed data itself.
    flipped[2] ^= 0xFF;
    EXPECT_EQ(CauseOf<CZLibException>([&] { Decode(4, flipped, size); }), kZlibDataError);
    Bytes cut(zlib.begin(), zlib.begin() + zlib.size() / 2);
    // A stream cut short gives a buffer error, while a complete stream that ends before the
    // announced size, as with one byte more below, gives a data error.
    EXPECT_EQ(CauseOf<CZLibException>([&] { Decode(4, cut, size); }), kZlibBufferError);
    EXPECT_EQ(CauseOf<CZLibException>([&] { Decode(4, zlib, size + 1); }), kZlibDataError);
    EXPECT_EQ(CauseOf<CZLibException>([&] { Decode(4, Bytes{0x78, 0x9c}, 10); }), kZlibBufferError);
    // zlib: a stream that asks for a preset dictionary is none of the named errors.
    EXPECT_EQ(CauseOf<CZLibException>([&] { Decode(4, Bytes{0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00}, 10); }),
              kZlibOtherError);
}

TEST(ArchiveCodec, NeverWritesMoreThanTheAnnouncedSize) {
    Bytes text = Text(30000);
    for (int method : {3, 4}) {
        Bytes stored = Encode(method, text);
        // Announcing 1000 bytes of a 30000-byte member must yield exactly its first 1000 bytes and
        // no exception.
        Bytes shorter = Decode(method, stored, 1000);
        EXPECT_EQ(shorter, Bytes(text.begin(), text.begin() + 1000)) << method;
    }
}

TEST(ArchiveCodec, NeverReadsPastTheStoredSize) {
    Bytes text = Text(30000);
    for (int method : {2, 3, 4}) {
        Bytes stored = Encode(method, text);
        Bytes followed = stored;
        followed.insert(followed.end(), 4096, 0xEE);  // the next member's bytes
        // The 4096 extra bytes lie past the stored size; the check inside Decode fails if any of
        // them was read.
        Decode(method, followed, static_cast<uint32_t>(text.size()), static_cast<uint32_t>(stored.size()));
    }
}

TEST(ArchiveCodec, CancelStopsTheLzhDecoderBetweenPieces) {
    Bytes text = Text(100000);
    Bytes stored = Encode(3, text);
    class CancellingSink : public CMemorySink {
    public:
        CCodec* codec = nullptr;
        void Write(const void* buffer, size_t count) override {
            CMemorySink::Write(buffer, count);
            // Cancelling after every write lets the decoder finish its first piece and then stop.
            codec->Cancel();
        }
    };
    CLzhCodec codec;
    CMemorySource source(stored);
    CancellingSink sink;
    sink.codec = &codec;
    codec.Decompress(&source, &sink, static_cast<uint32_t>(stored.size()), static_cast<uint32_t>(text.size()));
    EXPECT_TRUE(codec.IsCancelled());
    // Exactly one piece of 8192 bytes reached the sink before the decoder saw the cancel, and
    // Decompress returned without throwing.
    EXPECT_EQ(sink.data.size(), 8192u);
}

}  // namespace
