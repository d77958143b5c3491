#pragma once
// A minimal LHA writer for interoperability checks: one member with a level-0 header around an lh5
// stream, so that independent LHA readers (lhasa, bsdtar) can decode what our encoder wrote.
#include <cstdint>
#include <string>
#include <vector>

// The CRC-16 (polynomial 0xA001, reflected, initial 0) that LHA headers carry over the original data.
inline uint16_t LhaCrc16(const std::vector<uint8_t>& data) {
    static uint16_t table[256];
    if (!table[1])
        for (int n = 0; n < 256; ++n) {
            uint16_t c = static_cast<uint16_t>(n);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            table[n] = c;
        }
    uint16_t crc = 0;
    for (uint8_t b : data) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
    return crc;
}

// Appends one "-lh5-" member named `name` to `archive` (without the archive's closing zero byte).
inline void AppendLhaLevel0(std::vector<uint8_t>* archive, const std::string& name,
                            const std::vector<uint8_t>& original, const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> h;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    h.push_back(0);  // header size, below
    h.push_back(0);  // header checksum, below
    for (char c : std::string("-lh5-")) h.push_back(static_cast<uint8_t>(c));
    put32(static_cast<uint32_t>(packed.size()));
    put32(static_cast<uint32_t>(original.size()));
    put32(0x5A210000);  // DOS time and date
    h.push_back(0x20);
    h.push_back(0);  // level 0
    h.push_back(static_cast<uint8_t>(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    uint16_t crc = LhaCrc16(original);
    h.push_back(static_cast<uint8_t>(crc));
    h.push_back(static_cast<uint8_t>(crc >> 8));
    h[0] = static_cast<uint8_t>(h.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
    h[1] = sum;
    archive->insert(archive->end(), h.begin(), h.end());
    archive->insert(archive->end(), packed.begin(), packed.end());
}
