#include "mender/archive/lzh_decoder.h"

#include <cstring>

#include "mender/archive/exceptions.h"

namespace {
// Zero bytes the bit reader may supply past the stored data: its look-ahead. A stream that needs more
// is truncated, and decoding it further would only turn zero bits into an announced size of garbage.
constexpr uint32_t kMaxZeroBytes = 16;
constexpr int kCTableBits = 12;
constexpr int kPtTableBits = 8;
}  // namespace

uint8_t CLzhDecoder::NextByteSlow() {
    if (m_storedLeft > 0) {
        size_t want = m_storedLeft < sizeof m_in ? m_storedLeft : sizeof m_in;
        size_t n = m_source->Read(m_in, want);
        if (n > 0) {
            m_storedLeft -= static_cast<uint32_t>(n);
            m_inLen = n;
            m_inPos = 1;
            return m_in[0];
        }
        m_storedLeft = 0;
    }
    if (++m_zeroBytes > kMaxZeroBytes) throw CFileException(CFileException::endOfFile, -1);
    return 0;
}

// Keeps more than 32 bits in the buffer: four bytes at a time while the input buffer has them.
inline void CLzhDecoder::FillBits() {
    if (m_bitCount > 32) return;
    if (m_inLen - m_inPos >= 4) {
        const uint8_t* p = m_in + m_inPos;
        uint64_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                     static_cast<uint32_t>(p[2]) << 8 | p[3];
        m_bitBuf |= v << (32 - m_bitCount);
        m_bitCount += 32;
        m_inPos += 4;
        return;
    }
    while (m_bitCount <= 56) {
        uint64_t byte = m_inPos < m_inLen ? m_in[m_inPos++] : NextByteSlow();
        m_bitBuf |= byte << (56 - m_bitCount);
        m_bitCount += 8;
    }
}

inline uint32_t CLzhDecoder::GetBits(int n) {
    if (n == 0) return 0;
    FillBits();
    uint32_t v = static_cast<uint32_t>(m_bitBuf >> (64 - n));
    m_bitBuf <<= n;
    m_bitCount -= n;
    return v;
}

inline int CLzhDecoder::DecodeSymbol(const CLzhTable& t) {
    FillBits();
    uint16_t entry = t.lookup[m_bitBuf >> (64 - t.tableBits)];
    int len = entry & kLzhLengthMask;
    if (len != kLzhSlow) {
        m_bitBuf <<= len;
        m_bitCount -= len;
        return entry >> kLzhLengthBits;
    }
    uint32_t x = static_cast<uint32_t>(m_bitBuf >> 48);
    for (len = t.tableBits + 1; len <= 16; ++len) {
        if (x < t.limit[len]) {
            int symbol = t.sorted[t.offset[len] + ((x - t.base[len]) >> (16 - len))];
            m_bitBuf <<= len;
            m_bitCount -= len;
            return symbol;
        }
    }
    throw CMultiFileException(kMfBadTable);  // not reached for a complete code
}

void CLzhDecoder::ReadPtLen(int nn, int nbit, int special) {
    int n = static_cast<int>(GetBits(nbit));
    if (n == 0) {
        int c = static_cast<int>(GetBits(nbit));
        if (c >= nn) throw CMultiFileException(kMfBadTable);
        std::memset(m_ptLen, 0, sizeof m_ptLen);
        MfSingleCodeTable(c, kPtTableBits, &m_ptTable);
        return;
    }
    if (n > nn) throw CMultiFileException(kMfBadTable);
    int i = 0;
    while (i < n) {
        FillBits();
        uint32_t x = static_cast<uint32_t>(m_bitBuf >> 48);
        int c = static_cast<int>(x >> 13);
        if (c == 7) {
            uint32_t mask = 1u << 12;
            while (mask & x) {
                mask >>= 1;
                c++;
            }
        }
        if (c > 16) throw CMultiFileException(kMfBadTable);
        GetBits(c < 7 ? 3 : c - 3);
        m_ptLen[i++] = static_cast<uint8_t>(c);
        if (i == special) {
            int zeros = static_cast<int>(GetBits(2));
            if (i + zeros > nn) throw CMultiFileException(kMfBadTable);
            while (zeros-- > 0) m_ptLen[i++] = 0;
        }
    }
    while (i < nn) m_ptLen[i++] = 0;
    if (!MfBuildHuffmanTable(m_ptLen, nn, kPtTableBits, &m_ptTable)) throw CMultiFileException(kMfBadTable);
}

void CLzhDecoder::ReadCLen() {
    int n = static_cast<int>(GetBits(kLzhCBits));
    if (n == 0) {
        int c = static_cast<int>(GetBits(kLzhCBits));
        if (c >= kLzhNC) throw CMultiFileException(kMfBadTable);
        std::memset(m_cLen, 0, sizeof m_cLen);
        MfSingleCodeTable(c, kCTableBits, &m_cTable);
        return;
    }
    if (n > kLzhNC) throw CMultiFileException(kMfBadTable);
    int i = 0;
    while (i < n) {
        int c = DecodeSymbol(m_ptTable);
        if (c <= 2) {
            int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(GetBits(4)) + 3 : static_cast<int>(GetBits(kLzhCBits)) + 20;
            if (i + zeros > kLzhNC) throw CMultiFileException(kMfBadTable);
            while (zeros-- > 0) m_cLen[i++] = 0;
        } else {
            m_cLen[i++] = static_cast<uint8_t>(c - 2);
        }
    }
    while (i < kLzhNC) m_cLen[i++] = 0;
    if (!MfBuildHuffmanTable(m_cLen, kLzhNC, kCTableBits, &m_cTable)) throw CMultiFileException(kMfBadTable);
}

namespace {
inline uint64_t LoadBigEndian64(const uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
#else
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
#endif
}

// Copies a match of length bytes from distance bytes back, in order, so that a match may repeat its
// own start. Whole 16- or 8-byte words where the distance allows: the last word may write up to 15
// bytes past the end, into bytes that are written again before they are read.
inline void CopyMatch(uint8_t* to, uint32_t distance, uint32_t length) {
    const uint8_t* from = to - distance;
    if (distance >= 16) {
        for (uint32_t k = 0; k < length; k += 16) std::memcpy(to + k, from + k, 16);
    } else if (distance >= 8) {
        for (uint32_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
    } else if (distance == 1) {
        std::memset(to, from[0], length);
    } else {
        for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
    }
}
}  // namespace

void CLzhDecoder::Decode(CByteSource& source, CByteSink& sink, const volatile bool& cancel, uint32_t storedSize,
                         uint32_t originalSize) {
    m_source = &source;
    m_bitBuf = 0;
    m_bitCount = 0;
    m_storedLeft = storedSize;
    m_zeroBytes = 0;
    m_inPos = m_inLen = 0;
    // The window: one dictionary of history, then the piece being decoded, then room for a match
    // that runs past the piece's end and for the word-wise copies. The window starts filled with
    // spaces: a distance that reaches before the start of the data reads spaces.
    std::memset(m_window, ' ', sizeof m_window);
    uint8_t* const pieceStart = m_window + kLzhDicSize;
    uint8_t* const pieceEnd = pieceStart + kLzhPieceSize;
    uint8_t* out = pieceStart;
    uint32_t left = originalSize;  // bytes not yet decoded
    uint32_t blockLeft = 0;        // codes left in the block
    // The hot loop keeps the bit reader in locals (stores to the window could alias the members);
    // the members take over around the slow paths. The buffer holds bc valid bits, left-aligned;
    // the bits below them are zero or already the stream's next bits, so or-ing the stream's bits in
    // again changes nothing.
    uint64_t bb = 0;
    int bc = 0;
    const uint8_t* in = m_in;
    const uint8_t* inEnd = m_in;
    auto save = [&] {
        m_bitBuf = bb;
        m_bitCount = bc;
        m_inPos = static_cast<size_t>(in - m_in);
        m_inLen = static_cast<size_t>(inEnd - m_in);
    };
    auto load = [&] {
        bb = m_bitBuf;
        bc = m_bitCount;
        in = m_in + m_inPos;
        inEnd = m_in + m_inLen;
    };
    // At least 56 bits while eight input bytes are buffered (enough for a whole code: 16 + 16 + 12
    // bits); near the end of the buffer, more than 32 bits a byte at a time through the members.
    auto refill = [&] {
        if (bc >= 56) return;
        if (inEnd - in >= 8) {
            bb |= LoadBigEndian64(in) >> bc;
            in += (63 - bc) >> 3;
            bc |= 56;
        } else if (bc <= 32) {
            save();
            FillBits();
            load();
        }
    };
    // The tables' first-level widths are fixed: 12 bits for the literal/length table, 8 for the others.
    auto decode = [&](const CLzhTable& t, int tableBits) -> int {
        uint16_t entry = t.lookup[bb >> (64 - tableBits)];
        int len = entry & kLzhLengthMask;
        if (len != kLzhSlow) {
            bb <<= len;
            bc -= len;
            return entry >> kLzhLengthBits;
        }
        uint32_t x = static_cast<uint32_t>(bb >> 48);
        for (len = tableBits + 1; len <= 16; ++len) {
            if (x < t.limit[len]) {
                bb <<= len;
                bc -= len;
                return t.sorted[t.offset[len] + ((x - t.base[len]) >> (16 - len))];
            }
        }
        throw CMultiFileException(kMfBadTable);  // not reached for a complete code
    };
    for (;;) {
        // Decode until the piece is full (a match may run past its end) or the member is complete.
        // Sizes, not pointers, are compared with the announced size: a pointer that far past the
        // window could wrap around a 32-bit address space.
        uint8_t* const begin = out;
        const uint32_t room = static_cast<uint32_t>(pieceEnd - out);
        uint8_t* const stop = out + (left < room ? left : room);
        // Where a match is cut short: the announced end when it lies within reach of this piece,
        // otherwise past anything a match that starts inside the piece can reach.
        uint8_t* const end = left < room + kLzhMaxMatch ? out + left : pieceEnd + kLzhMaxMatch;
        while (out < stop) {
            if (blockLeft == 0) {
                save();
                blockLeft = GetBits(16);
                if (blockLeft == 0) {
                    // Bits past the stored bytes in the count: the stream running out, not a damaged
                    // table.
                    if (m_zeroBytes * 8 > static_cast<uint32_t>(m_bitCount))
                        throw CFileException(CFileException::endOfFile, -1);
                    throw CMultiFileException(kMfBadTable);
                }
                ReadPtLen(kLzhNT, kLzhTBits, 3);
                ReadCLen();
                ReadPtLen(kLzhNP, kLzhPBits, -1);
                load();
            }
            blockLeft--;
            if (bc < 44) refill();
            int c = decode(m_cTable, kCTableBits);
            if (c < 256) {
                *out++ = static_cast<uint8_t>(c);
                continue;
            }
            uint32_t length = static_cast<uint32_t>(c - 253);
            if (bc <= 32) refill();
            int p = decode(m_ptTable, kPtTableBits);
            uint32_t distance = 1;
            if (p > 0) {
                int n = p - 1;
                if (bc < n) refill();
                distance = (1u << n) + static_cast<uint32_t>((bb >> 32) >> (32 - n)) + 1;
                bb <<= n;
                bc -= n;
            }
            if (length > static_cast<uint32_t>(end - out)) length = static_cast<uint32_t>(end - out);
            CopyMatch(out, distance, length);
            out += length;
        }
        left -= static_cast<uint32_t>(out - begin);
        if (out < pieceEnd) break;  // the member is complete
        sink.Write(pieceStart, kLzhPieceSize);
        // The last dictionary of output and what ran past the piece move to the front.
        std::memmove(m_window, m_window + kLzhPieceSize, static_cast<size_t>(out - m_window) - kLzhPieceSize);
        out -= kLzhPieceSize;
        if (cancel) return;
        if (left == 0) break;
    }
    if (out > pieceStart) sink.Write(pieceStart, static_cast<size_t>(out - pieceStart));
}
