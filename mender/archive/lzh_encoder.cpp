#include "mender/archive/lzh_encoder.h"

#include <cstring>

// Binary-tree match search over the 8 KB dictionary, one step of lazy evaluation, blocks of up to a
// 16384-byte code buffer (a literal takes one byte, a match three, and every eight codes a flag byte),
// static Huffman tables per block.

namespace {

constexpr uint32_t kHashBits = 14;
constexpr uint32_t kHash3Bits = 12;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kCyclic = kLzhDicSize;          // tree nodes: one per dictionary position
constexpr uint32_t kBufferSize = 4 * kLzhDicSize + kLzhMaxMatch + 8;
constexpr uint32_t kCutValue = 12;
// The tree compares strings up to this length; a longer match is extended by direct comparison.
constexpr uint32_t kNiceLength = 32;
// Positions inside a match longer than this are not entered into the tree (highly repetitive data
// would otherwise cost a full-length comparison per byte).
constexpr uint32_t kInsertLimit = 16;
// A match at least this long is taken without looking for a longer one a byte later.
constexpr uint32_t kLazyLimit = 32;

}  // namespace

struct CLzhEncoder::State {
    CByteSource* source = nullptr;
    CByteSink* sink = nullptr;
    const volatile bool* cancel = nullptr;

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
    uint32_t cFreq[kLzhNC], pFreq[kLzhNP], tFreq[kLzhNT];
    uint8_t cLen[kLzhNC], pLen[kLzhNP], tLen[kLzhNT];
    uint16_t cCode[kLzhNC], pCode[kLzhNP], tCode[kLzhNT];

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
                sink->Write(out, outLen);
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
        sink->Write(out, outLen);
        outLen = 0;
    }

    // Keeps at least a longest match of lookahead past pos (or all that is left of the input).
    void Fill() {
        if (end - pos > static_cast<uint32_t>(kLzhMaxMatch) || eof) return;
        FillSlow();
    }
    void FillSlow() {
        while (!eof && end - pos < kLzhMaxMatch + 1) {
            if (end + 8192 > kBufferSize) {
                // Slide: keep at least one dictionary behind the current position; whole tree
                // cycles, so that a node's slot stays its position modulo the cycle.
                uint32_t shift = (pos - kLzhDicSize) & ~(kCyclic - 1);
                std::memmove(buffer, buffer + shift, end - shift);
                pos -= shift;
                end -= shift;
                for (uint32_t& h : head) h = h > shift ? h - shift : 0;
                for (uint32_t& h : head3) h = h > shift ? h - shift : 0;
                for (uint32_t& s : son) s = s > shift ? s - shift : 0;
            }
            size_t n = source->Read(buffer + end, 8192);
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
        uint32_t maxLength = avail < static_cast<uint32_t>(kLzhMaxMatch) ? avail : kLzhMaxMatch;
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
        return best >= static_cast<uint32_t>(kLzhThreshold) ? best : 0;
    }

    void AddCode(uint16_t sym, uint16_t dist, uint32_t bytes) {
        uint32_t need = bytes + (count % 8 == 0 ? 1 : 0);
        if (bufferBytes + need > static_cast<uint32_t>(kLzhCodeBufferSize) || count == 65535) {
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
        int n = kLzhNC;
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
                        emit(2, kLzhCBits, take - 20);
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
        MfMakeCodeLengths(cFreq, kLzhNC, cLen);
        MfMakeCodes(cLen, kLzhNC, cCode);
        MfMakeCodeLengths(pFreq, kLzhNP, pLen);
        MfMakeCodes(pLen, kLzhNP, pCode);
        int cSingle = -1, pSingle = 0;
        {
            int used = 0;
            for (int i = 0; i < kLzhNC; ++i)
                if (cFreq[i]) used++, cSingle = i;
            if (used > 1) cSingle = -1;
            used = 0;
            for (int i = 0; i < kLzhNP; ++i)
                if (pFreq[i]) used++, pSingle = i;
            if (used > 1) pSingle = -1;
        }
        if (cSingle >= 0) {
            // One literal/length code only: written as a two-code table of 1-bit codes rather than
            // the count-0 form, which not every decoder accepts for this table.
            cLen[cSingle] = 1;
            cLen[cSingle == 0 ? 1 : 0] = 1;
            MfMakeCodes(cLen, kLzhNC, cCode);
        }
        PutBits(16, count);
        {
            std::memset(tFreq, 0, sizeof tFreq);
            WalkCLen([&](int sym, int, int) { tFreq[sym]++; });
            MfMakeCodeLengths(tFreq, kLzhNT, tLen);
            MfMakeCodes(tLen, kLzhNT, tCode);
            int tSingle = -1, used = 0;
            for (int i = 0; i < kLzhNT; ++i)
                if (tFreq[i]) used++, tSingle = i;
            if (used == 1) {
                PutBits(kLzhTBits, 0);
                PutBits(kLzhTBits, static_cast<uint32_t>(tSingle));
            } else {
                WritePtLen(tLen, kLzhNT, kLzhTBits, 3);
            }
            int n = kLzhNC;
            while (n > 0 && cLen[n - 1] == 0) n--;
            PutBits(kLzhCBits, static_cast<uint32_t>(n));
            WalkCLen([&](int sym, int bits, int value) {
                PutBits(tLen[sym], tCode[sym]);
                PutBits(bits, static_cast<uint32_t>(value));
            });
        }
        if (pSingle >= 0) {
            PutBits(kLzhPBits, 0);
            PutBits(kLzhPBits, static_cast<uint32_t>(pSingle));
        } else {
            WritePtLen(pLen, kLzhNP, kLzhPBits, -1);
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
                if (++sinceCancelCheck % 4096 == 0 && *cancel) return;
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
            if (++sinceCancelCheck % 4096 == 0 && *cancel) return;
        }
        SendBlock();
        FlushBits();
    }
};

CLzhEncoder::CLzhEncoder() = default;
CLzhEncoder::~CLzhEncoder() = default;

void CLzhEncoder::Encode(CByteSource& source, CByteSink& sink, const volatile bool& cancel) {
    if (!m_state) m_state = std::make_unique<State>();
    m_state->source = &source;
    m_state->sink = &sink;
    m_state->cancel = &cancel;
    m_state->Run();
}
