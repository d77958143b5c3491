#pragma once
// The setup information record that a product setup host fills and hands to the patch engine:
// 2,380 bytes, texts zero-terminated in fixed fields, 32-bit little-endian numbers. Fields are read and
// written at their byte offsets; a text field that lacks its terminator ends at the field's end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tackle/tackle_api.h"

struct TACKLE_API tagSETUP_INFO {
    static constexpr size_t kSize = 2380;

    struct Field {
        size_t offset;
        size_t size;
    };
    static constexpr Field kProductName = {0, 256};   // name, " - ", edition
    static constexpr Field kProfile = {256, 261};
    static constexpr Field kTraceFile = {517, 261};
    static constexpr Field kSourcePath = {778, 261};   // where SETUP.INF lies
    static constexpr Field kBatchFile = {1039, 261};   // the ICF file of an unattended run
    static constexpr Field kMIFFile = {1300, 261};
    static constexpr Field kProgramGroupName = {1561, 256};
    static constexpr Field kLogFile = {1817, 261};
    // 2078: two bytes of alignment.
    static constexpr size_t kProductTypeOffset = 2080;
    static constexpr size_t kIgnoreErrorsOffset = 2084;
    static constexpr size_t kTraceOffset = 2088;
    static constexpr size_t kBatchOperationOffset = 2092;
    static constexpr size_t kMIFOffset = 2096;
    static constexpr size_t kConfigurationOnlyOffset = 2100;
    // 2104: 272 bytes of the host's own.
    static constexpr size_t kCopyOnlyModeOffset = 2376;

    uint8_t bytes[kSize] = {};

    // A text field (at most size - 1 characters are stored; longer texts are cut).
    std::string Text(Field field) const;
    void SetText(Field field, const std::string& text);
    int32_t Int(size_t offset) const;
    void SetInt(size_t offset, int32_t value);
};

static_assert(sizeof(tagSETUP_INFO) == tagSETUP_INFO::kSize, "tagSETUP_INFO must be 2380 bytes");
