#pragma once
// The lh5 method's Huffman coding: its fixed sizes, the canonical decoding tables built from code
// lengths, and the code lengths and codes the encoder makes from symbol frequencies.
#include <cstdint>

// Sizes of the method: an 8 KB dictionary, matches of 3 to 256 bytes, 510 literal/length codes
// (256 literals and 254 lengths), 14 position codes and 19 code-length codes.
constexpr int kLzhDicBits = 13;
constexpr int kLzhDicSize = 1 << kLzhDicBits;
constexpr int kLzhMaxMatch = 256;
constexpr int kLzhThreshold = 3;
constexpr int kLzhNC = 255 + kLzhMaxMatch + 2 - kLzhThreshold;
constexpr int kLzhNP = kLzhDicBits + 1;
constexpr int kLzhNT = 19;
// Widths of the count fields in a block's table headers.
constexpr int kLzhCBits = 9, kLzhPBits = 4, kLzhTBits = 5;

// A canonical Huffman table, decoded through a direct lookup of its first tableBits bits and a
// search by code length for longer codes.
struct CLzhTable {
    int tableBits = 0;
    uint16_t lookup[1 << 12];  // symbol << kLzhLengthBits | length; length kLzhSlow: longer than tableBits
    uint32_t base[18];         // first code of each length, left-aligned to 16 bits
    uint32_t limit[18];        // one past the last code of each length
    uint16_t offset[18];
    uint16_t sorted[kLzhNC];
};

// Lookup entries: symbol << kLzhLengthBits | code length. Six bits, so that a shift by the entry's
// low bits needs no masking on x86; the all-ones length marks a code longer than the table's width.
constexpr int kLzhLengthBits = 6;
constexpr uint16_t kLzhLengthMask = (1u << kLzhLengthBits) - 1;
constexpr uint16_t kLzhSlow = kLzhLengthMask;

// Builds a decoding table from code lengths; false when the lengths do not form a complete code
// (or a length is above 16).
bool MfBuildHuffmanTable(const uint8_t* lengths, int count, int tableBits, CLzhTable* table);
// A table that yields one symbol and consumes no bits (a table header whose count is 0).
void MfSingleCodeTable(int symbol, int tableBits, CLzhTable* table);

// Code lengths of at most 16 bits for the symbols of freq (0 for unused symbols; none at all when
// fewer than two symbols are used).
void MfMakeCodeLengths(const uint32_t* freq, int n, uint8_t* lengths);
// The canonical codes of those lengths; an unused symbol gets code 0.
void MfMakeCodes(const uint8_t* lengths, int n, uint16_t* codes);
