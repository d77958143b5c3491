#include "mender/archive/lzh_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mender/archive/exceptions.h"

namespace {
// Zero bytes the bit reader may supply past the stored data: its look-ahead. A stream that needs more
// is truncated, and decoding it further would only turn zero bits into an announced size of garbage.
constexpr uint32_t kMaxZeroBytes = 16;
// Lookup entries: symbol << kLengthBits | code length; length kSlow: a code longer than the table's
// width. Six bits, so that a shift by the entry's low bits needs no masking on x86.
constexpr int kLengthBits = 6;
constexpr uint16_t kLengthMask = (1u << kLengthBits) - 1;
constexpr uint16_t kSlow = kLengthMask;
constexpr int kCTableBits = 12;
constexpr int kPtTableBits = 8;
}  // namespace

bool MfBuildHuffmanTable(const uint8_t* lengths, int count, int tableBits, CLzhCodec::Table* t) {
    uint32_t lengthCount[18] = {};
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > 16) return false;
        lengthCount[lengths[i]]++;
    }
    // The codes must fill the 16-bit code space exactly: an over-full set would overrun the table,
    // an incomplete one would leave codes that decode to nothing.
    uint32_t code = 0;
    uint16_t offset = 0;
    for (int len = 1; len <= 16; ++len) {
        t->base[len] = code;
        t->offset[len] = offset;
        code += lengthCount[len] << (16 - len);
        t->limit[len] = code;
        offset = static_cast<uint16_t>(offset + lengthCount[len]);
    }
    if (code != (1u << 16)) return false;
    uint16_t next[18];
    for (int len = 1; len <= 16; ++len) next[len] = t->offset[len];
    for (int i = 0; i < count; ++i)
        if (lengths[i]) t->sorted[next[lengths[i]]++] = static_cast<uint16_t>(i);
    t->tableBits = tableBits;
    uint32_t pos = 0;
    // Each code of up to tableBits bits fills its span of entries; short codes four entries a store.
    for (int len = 1; len <= tableBits; ++len) {
        uint32_t span = 1u << (tableBits - len);
        for (uint32_t k = 0; k < lengthCount[len]; ++k) {
            uint16_t entry = static_cast<uint16_t>(t->sorted[t->offset[len] + k] << kLengthBits | len);
            if (span >= 4) {
                uint64_t four = entry * 0x0001000100010001ull;
                for (uint32_t j = 0; j < span; j += 4) std::memcpy(t->lookup + pos + j, &four, 8);
                pos += span;
            } else {
                for (uint32_t j = 0; j < span; ++j) t->lookup[pos++] = entry;
            }
        }
    }
    while (pos < (1u << tableBits)) t->lookup[pos++] = kSlow;
    return true;
}

namespace {
void SingleCodeTable(int symbol, int tableBits, CLzhCodec::Table* t) {
    t->tableBits = tableBits;
    uint16_t entry = static_cast<uint16_t>(symbol << kLengthBits);  // length 0: no bits consumed
    for (uint32_t i = 0; i < (1u << tableBits); ++i) t->lookup[i] = entry;
}
}  // namespace

CLzhCodec::CLzhCodec() = default;
CLzhCodec::~CLzhCodec() = default;

uint8_t CLzhCodec::NextByteSlow() {
    if (m_storedLeft > 0) {
        size_t want = m_storedLeft < sizeof m_in ? m_storedLeft : sizeof m_in;
        size_t n = ReadBlock(m_in, want);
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
inline void CLzhCodec::FillBits() {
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

inline uint32_t CLzhCodec::GetBits(int n) {
    if (n == 0) return 0;
    FillBits();
    uint32_t v = static_cast<uint32_t>(m_bitBuf >> (64 - n));
    m_bitBuf <<= n;
    m_bitCount -= n;
    return v;
}

inline int CLzhCodec::DecodeSymbol(const Table& t) {
    FillBits();
    uint16_t entry = t.lookup[m_bitBuf >> (64 - t.tableBits)];
    int len = entry & kLengthMask;
    if (len != kSlow) {
        m_bitBuf <<= len;
        m_bitCount -= len;
        return entry >> kLengthBits;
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

void CLzhCodec::ReadPtLen(int nn, int nbit, int special) {
    int n = static_cast<int>(GetBits(nbit));
    if (n == 0) {
        int c = static_cast<int>(GetBits(nbit));
        if (c >= nn) throw CMultiFileException(kMfBadTable);
        std::memset(m_ptLen, 0, sizeof m_ptLen);
        SingleCodeTable(c, kPtTableBits, &m_ptTable);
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

void CLzhCodec::ReadCLen() {
    int n = static_cast<int>(GetBits(kCBits));
    if (n == 0) {
        int c = static_cast<int>(GetBits(kCBits));
        if (c >= kNC) throw CMultiFileException(kMfBadTable);
        std::memset(m_cLen, 0, sizeof m_cLen);
        SingleCodeTable(c, kCTableBits, &m_cTable);
        return;
    }
    if (n > kNC) throw CMultiFileException(kMfBadTable);
    int i = 0;
    while (i < n) {
        int c = DecodeSymbol(m_ptTable);
        if (c <= 2) {
            int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(GetBits(4)) + 3 : static_cast<int>(GetBits(kCBits)) + 20;
            if (i + zeros > kNC) throw CMultiFileException(kMfBadTable);
            while (zeros-- > 0) m_cLen[i++] = 0;
        } else {
            m_cLen[i++] = static_cast<uint8_t>(c - 2);
        }
    }
    while (i < kNC) m_cLen[i++] = 0;
    if (!MfBuildHuffmanTable(m_cLen, kNC, kCTableBits, &m_cTable)) throw CMultiFileException(kMfBadTable);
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

int CLzhCodec::DoDecompress(uint32_t storedSize, uint32_t originalSize) {
    m_bitBuf = 0;
    m_bitCount = 0;
    m_storedLeft = storedSize;
    m_zeroBytes = 0;
    m_inPos = m_inLen = 0;
    // The window: one dictionary of history, then the piece being decoded, then room for a match
    // that runs past the piece's end and for the word-wise copies. Distances before the start of the
    // data read spaces, as other lh5 decoders do.
    std::memset(m_window, ' ', sizeof m_window);
    uint8_t* const pieceStart = m_window + kDicSize;
    uint8_t* const pieceEnd = pieceStart + kPieceSize;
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
    auto decode = [&](const Table& t, int tableBits) -> int {
        uint16_t entry = t.lookup[bb >> (64 - tableBits)];
        int len = entry & kLengthMask;
        if (len != kSlow) {
            bb <<= len;
            bc -= len;
            return entry >> kLengthBits;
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
        uint8_t* const end = left < room + kMaxMatch ? out + left : pieceEnd + kMaxMatch;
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
                ReadPtLen(kNT, kTBits, 3);
                ReadCLen();
                ReadPtLen(kNP, kPBits, -1);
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
        WriteBlock(pieceStart, kPieceSize);
        // The last dictionary of output and what ran past the piece move to the front.
        std::memmove(m_window, m_window + kPieceSize, static_cast<size_t>(out - m_window) - kPieceSize);
        out -= kPieceSize;
        if (m_bCancel) return 0;
        if (left == 0) break;
    }
    WriteBlock(pieceStart, static_cast<size_t>(out - pieceStart));
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Encoder: binary-tree match search over the 8 KB dictionary, one step of lazy evaluation, blocks of
// up to a 16384-byte code buffer (a literal takes one byte, a match three, and every eight codes a
// flag byte), static Huffman tables per block.

namespace {

constexpr uint32_t kHashBits = 14;
constexpr uint32_t kHash3Bits = 12;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kCyclic = CLzhCodec::kDicSize;          // tree nodes: one per dictionary position
constexpr uint32_t kBufferSize = 4 * CLzhCodec::kDicSize + CLzhCodec::kMaxMatch + 8;
constexpr uint32_t kCutValue = 12;
// The tree compares strings up to this length; a longer match is extended by direct comparison.
constexpr uint32_t kNiceLength = 32;
// Positions inside a match longer than this are not entered into the tree (highly repetitive data
// would otherwise cost a full-length comparison per byte).
constexpr uint32_t kInsertLimit = 16;
// A match at least this long is taken without looking for a longer one a byte later.
constexpr uint32_t kLazyLimit = 32;

// Code lengths limited to 16 bits for the symbols of freq (0 for unused symbols).
void MakeLengths(const uint32_t* freq, int n, uint8_t* lengths) {
    std::memset(lengths, 0, n);
    std::vector<int> used;
    for (int i = 0; i < n; ++i)
        if (freq[i]) used.push_back(i);
    if (used.size() < 2) return;
    // Huffman tree by the two-queue method over symbols sorted by frequency.
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] < freq[b]; });
    size_t m = used.size();
    std::vector<uint64_t> weight(2 * m);
    std::vector<int> parent(2 * m, -1);
    for (size_t i = 0; i < m; ++i) weight[i] = freq[used[i]];
    size_t leaf = 0, inner = m, next = m;
    auto take = [&]() -> size_t {
        if (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    while (next < 2 * m - 1) {
        size_t a = take(), b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<int>(next);
        next++;
    }
    std::vector<int> depth(2 * m, 0);
    for (size_t i = 2 * m - 2; i-- > 0;) depth[i] = depth[parent[i]] + 1;
    uint32_t lengthCount[17] = {};
    for (size_t i = 0; i < m; ++i) lengthCount[std::min(depth[i], 16)]++;
    // Clamp to 16 bits and restore a complete code.
    uint32_t cum = 0;
    for (int i = 16; i > 0; --i) cum += lengthCount[i] << (16 - i);
    while (cum > (1u << 16)) {
        lengthCount[16]--;
        for (int i = 15; i > 0; --i) {
            if (lengthCount[i]) {
                lengthCount[i]--;
                lengthCount[i + 1] += 2;
                break;
            }
        }
        cum--;
    }
    // Least frequent symbols take the longest codes.
    size_t k = 0;
    for (int len = 16; len > 0; --len)
        for (uint32_t j = 0; j < lengthCount[len]; ++j) lengths[used[k++]] = static_cast<uint8_t>(len);
}

void MakeCodes(const uint8_t* lengths, int n, uint16_t* codes) {
    uint32_t count[18] = {}, start[18] = {};
    for (int i = 0; i < n; ++i) count[lengths[i]]++;
    count[0] = 0;
    for (int len = 1; len <= 16; ++len) start[len + 1] = (start[len] + count[len]) << 1;
    // An unused symbol gets code 0: the bit writer takes a zero-length code of zero as nothing.
    for (int i = 0; i < n; ++i) codes[i] = lengths[i] ? static_cast<uint16_t>(start[lengths[i]]++) : 0;
}

}  // namespace

struct CLzhCodec::Encoder {
    CLzhCodec& codec;
    explicit Encoder(CLzhCodec& c) : codec(c) {}

    // Sliding input and match finder.
    uint8_t buffer[kBufferSize];
    uint32_t head[kHashSize];           // tree roots by four-byte prefix: position + 1, 0 = none
    uint32_t head3[1u << kHash3Bits];   // most recent position by three-byte prefix
    uint32_t son[2 * kCyclic];          // position + 1, 0 = none
    uint32_t pos = 0, end = 0;
    bool eof = false;

    // Codes of the current block.
    uint16_t codeSym[65536];
    uint16_t codeDist[65536];  // distance - 1 for matches
    uint32_t count = 0;
    uint32_t bufferBytes = 0;
    uint32_t cFreq[kNC], pFreq[kNP], tFreq[kNT];
    uint8_t cLen[kNC], pLen[kNP], tLen[kNT];
    uint16_t cCode[kNC], pCode[kNP], tCode[kNT];

    // Bit writer: codes gather in a 64-bit buffer and leave it 32 bits at a time.
    uint64_t bitBuf = 0;
    int bitCount = 0;
    uint8_t out[65536];
    size_t outLen = 0;

    // n <= 32 bits of v (its higher bits must be zero).
    void PutBits(int n, uint32_t v) {
        bitBuf = (bitBuf << n) | v;
        bitCount += n;
        if (bitCount >= 32) {
            bitCount -= 32;
            uint32_t word = static_cast<uint32_t>(bitBuf >> bitCount);
            out[outLen] = static_cast<uint8_t>(word >> 24);
            out[outLen + 1] = static_cast<uint8_t>(word >> 16);
            out[outLen + 2] = static_cast<uint8_t>(word >> 8);
            out[outLen + 3] = static_cast<uint8_t>(word);
            outLen += 4;
            if (outLen == sizeof out) {
                codec.WriteBlock(out, outLen);
                outLen = 0;
            }
        }
    }
    // Pads to the byte boundary only: a whole byte after the last code would be read as the start
    // of another block by some decoders.
    void FlushBits() {
        if (bitCount % 8) PutBits(8 - bitCount % 8, 0);
        while (bitCount > 0) {
            bitCount -= 8;
            out[outLen++] = static_cast<uint8_t>(bitBuf >> bitCount);
        }
        codec.WriteBlock(out, outLen);
        outLen = 0;
    }

    // Keeps at least a longest match of lookahead past pos (or all that is left of the input).
    void Fill() {
        if (end - pos > static_cast<uint32_t>(kMaxMatch) || eof) return;
        FillSlow();
    }
    void FillSlow() {
        while (!eof && end - pos < kMaxMatch + 1) {
            if (end + 8192 > kBufferSize) {
                // Slide: keep at least one dictionary behind the current position; whole tree
                // cycles, so that a node's slot stays its position modulo the cycle.
                uint32_t shift = (pos - kDicSize) & ~(kCyclic - 1);
                std::memmove(buffer, buffer + shift, end - shift);
                pos -= shift;
                end -= shift;
                for (uint32_t& h : head) h = h > shift ? h - shift : 0;
                for (uint32_t& h : head3) h = h > shift ? h - shift : 0;
                for (uint32_t& s : son) s = s > shift ? s - shift : 0;
            }
            size_t n = codec.ReadBlock(buffer + end, 8192);
            if (n == 0) eof = true;
            end += static_cast<uint32_t>(n);
        }
    }

    // Extends a match of len bytes up to limit, eight bytes at a time where it can.
    static uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t len, uint32_t limit) {
        while (len + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (uint64_t diff = x ^ y) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
                return len + static_cast<uint32_t>(__builtin_ctzll(diff) >> 3);
#else
                break;
#endif
            }
            len += 8;
        }
        while (len < limit && a[len] == b[len]) len++;
        return len;
    }

    static uint32_t Hash3(const uint8_t* p) {
        uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        return (v * 2654435761u) >> (32 - kHash3Bits);
    }
    static uint32_t Hash4(const uint8_t* p) {
        uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                     static_cast<uint32_t>(p[2]) << 8 | p[3];
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    // Inserts pos into the tree of its four-byte prefix; returns the longest match length (0 if below
    // 3) and its distance. A three-byte match comes from the most recent position with those bytes.
    uint32_t FindMatch(uint32_t at, uint32_t* distance) { return Search<true>(at, distance); }
    // Inserts pos only (a position inside a match being emitted).
    void Insert(uint32_t at) { Search<false>(at, nullptr); }

    template <bool kFind>
    uint32_t Search(uint32_t at, uint32_t* distance) {
        uint32_t avail = end - at;
        uint32_t maxLength = avail < static_cast<uint32_t>(kMaxMatch) ? avail : kMaxMatch;
        uint32_t lenLimit = maxLength < kNiceLength ? maxLength : kNiceLength;
        uint32_t cyclicPos = at & (kCyclic - 1);
        if (lenLimit < 4) {
            son[2 * cyclicPos] = son[2 * cyclicPos + 1] = 0;
            return 0;
        }
        const uint8_t* cur = buffer + at;
        uint32_t best = 0;
        uint32_t h3 = Hash3(cur);
        uint32_t recent = head3[h3];
        head3[h3] = at + 1;
        if (kFind && recent != 0) {
            uint32_t delta = at + 1 - recent;
            const uint8_t* pb = cur - delta;
            if (delta < kCyclic && pb[0] == cur[0] && pb[1] == cur[1] && pb[2] == cur[2]) {
                best = 3;
                *distance = delta;
            }
        }
        uint32_t h = Hash4(cur);
        uint32_t curMatch = head[h];
        head[h] = at + 1;
        uint32_t* ptr0 = &son[2 * cyclicPos + 1];
        uint32_t* ptr1 = &son[2 * cyclicPos];
        uint32_t len0 = 0, len1 = 0;
        uint32_t cut = kCutValue;
        for (;;) {
            if (curMatch == 0 || cut-- == 0) {
                *ptr0 = *ptr1 = 0;
                break;
            }
            uint32_t delta = at + 1 - curMatch;
            if (delta >= kCyclic || delta == 0) {
                *ptr0 = *ptr1 = 0;
                break;
            }
            uint32_t* pair = &son[2 * ((at - delta) & (kCyclic - 1))];
            const uint8_t* pb = cur - delta;
            uint32_t len = len0 < len1 ? len0 : len1;
            if (pb[len] == cur[len]) {
                len = MatchLength(pb, cur, len + 1, lenLimit);
                if (kFind && len > best) {
                    best = len;
                    *distance = delta;
                }
                if (len == lenLimit) {
                    // Equal as far as the tree compares: this position takes the older one's place.
                    *ptr1 = pair[0];
                    *ptr0 = pair[1];
                    break;
                }
            }
            if (pb[len] < cur[len]) {
                *ptr1 = curMatch;
                ptr1 = pair + 1;
                curMatch = *ptr1;
                len1 = len;
            } else {
                *ptr0 = curMatch;
                ptr0 = pair;
                curMatch = *ptr0;
                len0 = len;
            }
        }
        if (!kFind) return 0;
        if (best == lenLimit && lenLimit < maxLength) {
            best = MatchLength(cur - *distance, cur, best, maxLength);
        }
        return best >= static_cast<uint32_t>(kThreshold) ? best : 0;
    }

    void AddCode(uint16_t sym, uint16_t dist, uint32_t bytes) {
        uint32_t need = bytes + (count % 8 == 0 ? 1 : 0);
        if (bufferBytes + need > static_cast<uint32_t>(kCodeBufferSize) || count == 65535) {
            SendBlock();
            need = bytes + 1;
        }
        codeSym[count] = sym;
        codeDist[count] = dist;
        count++;
        bufferBytes += need;
    }

    static int PositionCode(uint32_t d) {
#if defined(__GNUC__)
        return d ? 32 - __builtin_clz(d) : 0;
#else
        int p = 0;
        while (d) {
            p++;
            d >>= 1;
        }
        return p;
#endif
    }

    void WritePtLen(const uint8_t* len, int n, int nbit, int special) {
        while (n > 0 && len[n - 1] == 0) n--;
        PutBits(nbit, static_cast<uint32_t>(n));
        int i = 0;
        while (i < n) {
            int k = len[i++];
            if (k <= 6)
                PutBits(3, static_cast<uint32_t>(k));
            else
                PutBits(k - 3, (1u << (k - 3)) - 2);
            if (i == special) {
                while (i < 6 && len[i] == 0) i++;
                PutBits(2, static_cast<uint32_t>(i - 3));
            }
        }
    }

    // The literal/length code lengths as code-length symbols: callback per symbol (and extra bits).
    template <typename F>
    void WalkCLen(F&& emit) {
        int n = kNC;
        while (n > 0 && cLen[n - 1] == 0) n--;
        int i = 0;
        while (i < n) {
            int k = cLen[i++];
            if (k == 0) {
                int run = 1;
                while (i < n && cLen[i] == 0) {
                    i++;
                    run++;
                }
                while (run > 0) {
                    if (run <= 2) {
                        emit(0, 0, 0);
                        run--;
                    } else if (run <= 18) {
                        emit(1, 4, run - 3);
                        run = 0;
                    } else if (run == 19) {
                        emit(0, 0, 0);
                        emit(1, 4, 15);
                        run = 0;
                    } else {
                        int take = run > 531 ? 531 : run;
                        emit(2, kCBits, take - 20);
                        run -= take;
                    }
                }
            } else {
                emit(k + 2, 0, 0);
            }
        }
    }

    void SendBlock() {
        if (count == 0) return;
        std::memset(cFreq, 0, sizeof cFreq);
        std::memset(pFreq, 0, sizeof pFreq);
        for (uint32_t i = 0; i < count; ++i) {
            cFreq[codeSym[i]]++;
            if (codeSym[i] >= 256) pFreq[PositionCode(codeDist[i])]++;
        }
        MakeLengths(cFreq, kNC, cLen);
        MakeCodes(cLen, kNC, cCode);
        MakeLengths(pFreq, kNP, pLen);
        MakeCodes(pLen, kNP, pCode);
        int cSingle = -1, pSingle = 0;
        {
            int used = 0;
            for (int i = 0; i < kNC; ++i)
                if (cFreq[i]) used++, cSingle = i;
            if (used > 1) cSingle = -1;
            used = 0;
            for (int i = 0; i < kNP; ++i)
                if (pFreq[i]) used++, pSingle = i;
            if (used > 1) pSingle = -1;
        }
        if (cSingle >= 0) {
            // One literal/length code only: written as a two-code table of 1-bit codes rather than
            // the count-0 form, which not every decoder accepts for this table.
            cLen[cSingle] = 1;
            cLen[cSingle == 0 ? 1 : 0] = 1;
            MakeCodes(cLen, kNC, cCode);
        }
        PutBits(16, count);
        {
            std::memset(tFreq, 0, sizeof tFreq);
            WalkCLen([&](int sym, int, int) { tFreq[sym]++; });
            MakeLengths(tFreq, kNT, tLen);
            MakeCodes(tLen, kNT, tCode);
            int tSingle = -1, used = 0;
            for (int i = 0; i < kNT; ++i)
                if (tFreq[i]) used++, tSingle = i;
            if (used == 1) {
                PutBits(kTBits, 0);
                PutBits(kTBits, static_cast<uint32_t>(tSingle));
            } else {
                WritePtLen(tLen, kNT, kTBits, 3);
            }
            int n = kNC;
            while (n > 0 && cLen[n - 1] == 0) n--;
            PutBits(kCBits, static_cast<uint32_t>(n));
            WalkCLen([&](int sym, int bits, int value) {
                PutBits(tLen[sym], tCode[sym]);
                PutBits(bits, static_cast<uint32_t>(value));
            });
        }
        if (pSingle >= 0) {
            PutBits(kPBits, 0);
            PutBits(kPBits, static_cast<uint32_t>(pSingle));
        } else {
            WritePtLen(pLen, kNP, kPBits, -1);
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t sym = codeSym[i];
            PutBits(cLen[sym], cCode[sym]);
            if (sym >= 256) {
                uint32_t d = codeDist[i];
                int p = PositionCode(d);
                PutBits(pLen[p], pCode[p]);
                if (p > 1) PutBits(p - 1, d & ((1u << (p - 1)) - 1));
            }
        }
        count = 0;
        bufferBytes = 0;
    }

    void Run() {
        std::memset(head, 0, sizeof head);
        std::memset(head3, 0, sizeof head3);
        std::memset(son, 0, sizeof son);
        pos = end = 0;
        eof = false;
        count = bufferBytes = 0;
        bitBuf = 0;
        bitCount = 0;
        outLen = 0;
        Fill();
        uint32_t dist = 0;
        uint32_t len = pos < end ? FindMatch(pos, &dist) : 0;
        uint64_t sinceCancelCheck = 0;
        while (pos < end) {
            if (len == 0) {
                AddCode(buffer[pos], 0, 1);
                pos++;
                Fill();
                if (pos < end) len = FindMatch(pos, &dist);
                continue;
            }
            if (len >= kLazyLimit) {
                // Long enough: taken at once, its positions not entered into the tree.
                AddCode(static_cast<uint16_t>(len + 253), static_cast<uint16_t>(dist - 1), 3);
                pos += len;
                Fill();
                len = pos < end ? FindMatch(pos, &dist) : 0;
                if (++sinceCancelCheck % 4096 == 0 && codec.m_bCancel) return;
                continue;
            }
            // Lazy evaluation: a longer match one byte on wins over this one.
            pos++;
            Fill();
            uint32_t nextDist = 0;
            uint32_t nextLen = pos < end ? FindMatch(pos, &nextDist) : 0;
            if (nextLen > len) {
                AddCode(buffer[pos - 1], 0, 1);
                len = nextLen;
                dist = nextDist;
                continue;
            }
            AddCode(static_cast<uint16_t>(len + 253), static_cast<uint16_t>(dist - 1), 3);
            if (len <= kInsertLimit) {
                for (uint32_t k = 2; k < len; ++k) {
                    pos++;
                    Fill();
                    Insert(pos);
                }
                pos++;
            } else {
                pos += len - 1;
            }
            Fill();
            len = pos < end ? FindMatch(pos, &dist) : 0;
            if (++sinceCancelCheck % 4096 == 0 && codec.m_bCancel) return;
        }
        SendBlock();
        FlushBits();
    }
};

int CLzhCodec::DoCompress() {
    if (!m_encoder) m_encoder = std::make_unique<Encoder>(*this);
    m_encoder->Run();
    return 0;
}
