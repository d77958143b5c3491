#include "mender/archive/lzh_huffman.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool MfBuildHuffmanTable(const uint8_t* lengths, int count, int tableBits, CLzhTable* t) {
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
            uint16_t entry = static_cast<uint16_t>(t->sorted[t->offset[len] + k] << kLzhLengthBits | len);
            if (span >= 4) {
                uint64_t four = entry * 0x0001000100010001ull;
                for (uint32_t j = 0; j < span; j += 4) std::memcpy(t->lookup + pos + j, &four, 8);
                pos += span;
            } else {
                for (uint32_t j = 0; j < span; ++j) t->lookup[pos++] = entry;
            }
        }
    }
    while (pos < (1u << tableBits)) t->lookup[pos++] = kLzhSlow;
    return true;
}

void MfSingleCodeTable(int symbol, int tableBits, CLzhTable* t) {
    t->tableBits = tableBits;
    uint16_t entry = static_cast<uint16_t>(symbol << kLzhLengthBits);  // length 0: no bits consumed
    for (uint32_t i = 0; i < (1u << tableBits); ++i) t->lookup[i] = entry;
}

void MfMakeCodeLengths(const uint32_t* freq, int n, uint8_t* lengths) {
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

void MfMakeCodes(const uint8_t* lengths, int n, uint16_t* codes) {
    uint32_t count[18] = {}, start[18] = {};
    for (int i = 0; i < n; ++i) count[lengths[i]]++;
    count[0] = 0;
    for (int len = 1; len <= 16; ++len) start[len + 1] = (start[len] + count[len]) << 1;
    // An unused symbol gets code 0: the bit writer takes a zero-length code of zero as nothing.
    for (int i = 0; i < n; ++i) codes[i] = lengths[i] ? static_cast<uint16_t>(start[lengths[i]]++) : 0;
}
