#pragma once
// Method 3: lh5 (LZSS over an 8 KB dictionary, static Huffman coding in blocks).
#include <cstdint>
#include <memory>

#include "mender/archive/codec.h"

class CLzhCodec : public CCodec {
public:
    static constexpr int kDicBits = 13;
    static constexpr int kDicSize = 1 << kDicBits;
    static constexpr int kMaxMatch = 256;
    static constexpr int kThreshold = 3;
    static constexpr int kNC = 255 + kMaxMatch + 2 - kThreshold;  // 510 literal/length codes
    static constexpr int kNP = kDicBits + 1;                       // 14 position codes
    static constexpr int kNT = 19;                                 // code-length codes
    static constexpr int kCBits = 9, kPBits = 4, kTBits = 5;
    static constexpr int kPieceSize = 8192;       // decoded bytes written per piece
    static constexpr int kCodeBufferSize = 16384; // encoder block limit

    // A canonical Huffman table, decoded through a direct lookup of its first kBits bits and a
    // search by code length for longer codes.
    struct Table {
        int tableBits = 0;
        uint16_t lookup[1 << 12];  // symbol << 6 | length; length 63: longer than tableBits
        uint32_t base[18];         // first code of each length, left-aligned to 16 bits
        uint32_t limit[18];        // one past the last code of each length
        uint16_t offset[18];
        uint16_t sorted[kNC];
    };

    CLzhCodec();
    ~CLzhCodec() override;

protected:
    int DoCompress() override;
    int DoDecompress(uint32_t storedSize, uint32_t originalSize) override;

private:
    struct Encoder;

    // Bit reader over at most storedSize source bytes, then zero bytes.
    uint64_t m_bitBuf = 0;  // left-aligned; below m_bitCount bits: zeros or the stream's next bits
    int m_bitCount = 0;
    uint32_t m_storedLeft = 0;
    uint32_t m_zeroBytes = 0;
    size_t m_inPos = 0, m_inLen = 0;
    uint8_t m_in[16384];

    uint8_t NextByteSlow();
    inline void FillBits();
    inline uint32_t GetBits(int n);
    inline int DecodeSymbol(const Table& table);
    void ReadPtLen(int nn, int nbit, int special);
    void ReadCLen();

    uint8_t m_cLen[kNC];
    uint8_t m_ptLen[kNT];
    Table m_cTable;
    Table m_ptTable;
    // A dictionary of history, a piece, a match running past the piece and slack for word-wise copies.
    uint8_t m_window[kDicSize + kPieceSize + kMaxMatch + 16];

    std::unique_ptr<Encoder> m_encoder;
};

// Builds a decoding table from code lengths; false when the lengths do not form a complete code
// (or a length is above 16).
bool MfBuildHuffmanTable(const uint8_t* lengths, int count, int tableBits, CLzhCodec::Table* table);
