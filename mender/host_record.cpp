/*
 * Reads and writes little-endian 32-bit integers and fixed-width, NUL-padded text fields at byte
 * offsets within a record.
 */
#include "mender/host_record.h"

#include <cstring>

namespace host_record {

int32_t ReadInt(const uint8_t* record, size_t offset) {
    const uint8_t* p = record + offset;
    // The top byte is widened to unsigned before the 24-bit shift, so a set high bit does not
    // shift into int's sign bit.
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void WriteInt(uint8_t* record, size_t offset, int32_t value) {
    const uint32_t word = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

std::string ReadText(const uint8_t* record, size_t offset, size_t size) {
    const char* begin = reinterpret_cast<const char*>(record + offset);
    const void* end = std::memchr(begin, '\0', size);
    // A field with no NUL within its size bytes is read whole.
    return std::string(begin, end ? static_cast<const char*>(end) - begin : size);
}

void WriteText(uint8_t* record, size_t offset, size_t size, const std::string& text) {
    // A text as long as the field or longer keeps size - 1 characters, leaving room for the
    // terminator that the memset provides.
    const size_t length = text.size() < size ? text.size() : size - 1;
    std::memset(record + offset, 0, size);
    std::memcpy(record + offset, text.data(), length);
}

}  // namespace host_record
