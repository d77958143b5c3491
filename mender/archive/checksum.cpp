/*
 * Computes the archive's member checksum two ways: a plain loop with one table step per byte, and
 * a loop that advances sixteen bytes at a time through precomputed tables. Both use the same
 * reflected CRC-32 table, built with the other tables on first use. The register c is passed from
 * call to call, so a member may be fed in pieces of any size.
 */
#include "mender/archive/checksum.h"

#include <cstring>

namespace {

// Mixes the input byte into the register's low byte to pick a table entry, then XORs in the
// register shifted down 6 bits and cut to 24 bits.
inline uint32_t Step(const uint32_t* table, uint32_t c, uint8_t b) {
    return table[(c ^ b) & 0xFF] ^ ((c >> 6) & 0x00FFFFFF);
}

struct Tables {
    uint32_t base[256];
    // reg[j][v]: register v << 8j after sixteen steps over zero bytes.
    uint32_t reg[4][256];
    // byte[i][v]: register 0 after sixteen steps over zero bytes except byte i = v.
    uint32_t byte[16][256];

    Tables() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            base[n] = c;
        }
        for (int j = 0; j < 4; ++j) {
            for (uint32_t v = 0; v < 256; ++v) {
                uint32_t c = v << (8 * j);
                for (int k = 0; k < 16; ++k) c = Step(base, c, 0);
                reg[j][v] = c;
            }
        }
        for (int i = 0; i < 16; ++i) {
            for (uint32_t v = 0; v < 256; ++v) {
                uint32_t c = 0;
                for (int k = 0; k < 16; ++k) c = Step(base, c, k == i ? static_cast<uint8_t>(v) : 0);
                byte[i][v] = c;
            }
        }
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

// Reads four bytes least significant first, so byte k of w0 is p[k] and is looked up in byte table
// k, matching the order Step would see.
inline uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

const uint32_t* MfChecksumTable() { return GetTables().base; }

uint32_t MfChecksumBytewise(uint32_t c, const void* data, size_t size) {
    const uint32_t* table = MfChecksumTable();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFF] ^ ((c >> 6) & 0x00FFFFFF);
    return c;
}

uint32_t MfChecksumUpdate(uint32_t c, const void* data, size_t size) {
    const Tables& t = GetTables();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size >= 16) {
        uint32_t w0 = Load32(p), w1 = Load32(p + 4), w2 = Load32(p + 8), w3 = Load32(p + 12);
        uint32_t bytes = t.byte[0][w0 & 0xFF] ^ t.byte[1][(w0 >> 8) & 0xFF] ^ t.byte[2][(w0 >> 16) & 0xFF] ^
                         t.byte[3][w0 >> 24] ^ t.byte[4][w1 & 0xFF] ^ t.byte[5][(w1 >> 8) & 0xFF] ^
                         t.byte[6][(w1 >> 16) & 0xFF] ^ t.byte[7][w1 >> 24] ^ t.byte[8][w2 & 0xFF] ^
                         t.byte[9][(w2 >> 8) & 0xFF] ^ t.byte[10][(w2 >> 16) & 0xFF] ^ t.byte[11][w2 >> 24] ^
                         t.byte[12][w3 & 0xFF] ^ t.byte[13][(w3 >> 8) & 0xFF] ^ t.byte[14][(w3 >> 16) & 0xFF] ^
                         t.byte[15][w3 >> 24];
        // The old register's four bytes each index their own table; XOR with the data part gives
        // the register after sixteen steps.
        c = t.reg[0][c & 0xFF] ^ t.reg[1][(c >> 8) & 0xFF] ^ t.reg[2][(c >> 16) & 0xFF] ^ t.reg[3][c >> 24] ^ bytes;
        p += 16;
        size -= 16;
    }
    // The 0 to 15 bytes left over go through Step one at a time.
    for (size_t i = 0; i < size; ++i) c = Step(t.base, c, p[i]);
    return c;
}
