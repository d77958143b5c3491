#pragma once
// The member checksum of the archive format: a CRC-32-like register over the uncompressed bytes, but
// shifted by 6 bits per byte (not 8), masked to 24 bits after the shift, start value 0 and no final
// inversion. Stored archives depend on exactly this function ("abc" gives 0x3E105F31).
#include <cstddef>
#include <cstdint>

// The 256-entry table of the reflected CRC-32 (polynomial 0xEDB88320), built once per process.
const uint32_t* MfChecksumTable();

// One table lookup per byte: the reference form.
uint32_t MfChecksumBytewise(uint32_t c, const void* data, size_t size);

// The same function, sixteen bytes per step. The update is linear over GF(2) in the register and the
// input bytes, so the register's effect after sixteen steps and each byte's effect are looked up in
// tables of their own and combined by XOR.
uint32_t MfChecksumUpdate(uint32_t c, const void* data, size_t size);
