#pragma once
// The installed-product record: 49 bytes stored as a REG_BINARY value named after the product under
// the suite's products key. Fields are read and written at their byte offsets, little-endian; the
// bytes the suite does not interpret belong to the products and pass through unchanged.
#include <cstddef>
#include <cstdint>

#include "tackle/tackle_api.h"

struct TACKLE_API tagProductStruct {
    static constexpr size_t kSize = 49;
    static constexpr size_t kProductCodeOffset = 0;
    static constexpr size_t kVersionBuildOffset = 8;   // version word at 8, build word at 10
    static constexpr size_t kSubTypeOffset = 12;
    static constexpr size_t kUserLevelOffset = 16;
    static constexpr size_t kCheckOffset = 29;         // CRC-32 of bytes [0, kCheckOffset)

    uint8_t bytes[kSize] = {};

    uint32_t ProductCode() const { return Read32(kProductCodeOffset); }
    void SetProductCode(uint32_t code) { Write32(kProductCodeOffset, code); }

    // Build in the high 16 bits, major version in bits 8-15, minor version in bits 0-7.
    uint32_t VersionBuild() const { return Read32(kVersionBuildOffset); }
    void SetVersionBuild(uint32_t word) { Write32(kVersionBuildOffset, word); }
    uint16_t Version() const { return static_cast<uint16_t>(VersionBuild() & 0xFFFF); }
    uint8_t MajorVersion() const { return static_cast<uint8_t>(Version() >> 8); }
    uint8_t MinorVersion() const { return static_cast<uint8_t>(Version() & 0xFF); }
    uint16_t BuildNumber() const { return static_cast<uint16_t>(VersionBuild() >> 16); }

    uint8_t ProductSubType() const { return bytes[kSubTypeOffset]; }
    void SetProductSubType(uint8_t subType) { bytes[kSubTypeOffset] = subType; }
    uint32_t UserLevel() const { return Read32(kUserLevelOffset); }
    void SetUserLevel(uint32_t level) { Write32(kUserLevelOffset, level); }

    uint32_t CheckValue() const { return Read32(kCheckOffset); }
    // The check value the record's bytes 0-28 call for; writers store it after changing them.
    uint32_t ComputeCheckValue() const;
    void UpdateCheckValue() { Write32(kCheckOffset, ComputeCheckValue()); }

    static uint32_t PackVersionBuild(uint8_t major, uint8_t minor, uint16_t build) {
        return static_cast<uint32_t>(build) << 16 | static_cast<uint32_t>(major) << 8 | minor;
    }

private:
    uint32_t Read32(size_t offset) const {
        return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
               static_cast<uint32_t>(bytes[offset + 3]) << 24;
    }
    void Write32(size_t offset, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

// Passed to the registry as a 49-byte buffer: no padding may creep in.
static_assert(sizeof(tagProductStruct) == tagProductStruct::kSize, "tagProductStruct must be 49 bytes");
