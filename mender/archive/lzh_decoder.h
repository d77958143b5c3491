#pragma once
// The lh5 decoder: a bit reader over at most the member's stored bytes (then zero bytes), the block
// tables, and the LZSS window the output is rebuilt in, written out in pieces of kLzhPieceSize bytes.
#include <cstddef>
#include <cstdint>

#include "mender/archive/lzh_huffman.h"
#include "mender/archive/volume_file.h"

constexpr int kLzhPieceSize = 8192;  // decoded bytes written per piece

class CLzhDecoder {
public:
    // Decodes originalSize bytes from at most storedSize bytes of the source into the sink, a piece
    // at a time; stops after a piece once *cancel is set. A damaged table throws CMultiFileException
    // cause 4; a stream that runs out throws CFileException end-of-file.
    void Decode(CByteSource& source, CByteSink& sink, const volatile bool& cancel, uint32_t storedSize,
                uint32_t originalSize);

private:
    uint8_t NextByteSlow();
    inline void FillBits();
    inline uint32_t GetBits(int n);
    inline int DecodeSymbol(const CLzhTable& table);
    void ReadPtLen(int nn, int nbit, int special);
    void ReadCLen();

    CByteSource* m_source = nullptr;

    // Bit reader over at most storedSize source bytes, then zero bytes.
    uint64_t m_bitBuf = 0;  // left-aligned; below m_bitCount bits: zeros or the stream's next bits
    int m_bitCount = 0;
    uint32_t m_storedLeft = 0;
    uint32_t m_zeroBytes = 0;
    size_t m_inPos = 0, m_inLen = 0;
    uint8_t m_in[16384];

    uint8_t m_cLen[kLzhNC];
    uint8_t m_ptLen[kLzhNT];
    CLzhTable m_cTable;
    CLzhTable m_ptTable;
    // A dictionary of history, a piece, a match running past the piece and slack for word-wise copies.
    uint8_t m_window[kLzhDicSize + kLzhPieceSize + kLzhMaxMatch + 16];
};
