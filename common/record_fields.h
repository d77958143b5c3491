#pragma once
// Fields of the fixed binary records that setup hosts and the engine hand each other, read and
// written at their byte offsets: 32-bit little-endian integers and zero-terminated texts in fields of
// a fixed width. Header only and portable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace record_fields {

inline int32_t ReadInt(const uint8_t* record, size_t offset) {
    const uint8_t* p = record + offset;
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteInt(uint8_t* record, size_t offset, int32_t value) {
    const uint32_t word = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

// A text field of `size` bytes; one that lacks its terminator ends at the field's end.
inline std::string ReadText(const uint8_t* record, size_t offset, size_t size) {
    const char* begin = reinterpret_cast<const char*>(record + offset);
    const void* end = std::memchr(begin, '\0', size);
    return std::string(begin, end ? static_cast<const char*>(end) - begin : size);
}

// At most size - 1 characters are stored (a longer text is cut); the rest of the field is cleared.
inline void WriteText(uint8_t* record, size_t offset, size_t size, const std::string& text) {
    const size_t length = text.size() < size ? text.size() : size - 1;
    std::memset(record + offset, 0, size);
    std::memcpy(record + offset, text.data(), length);
}

}  // namespace record_fields
