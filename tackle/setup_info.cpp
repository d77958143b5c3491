#include "tackle/setup_info.h"

#include <cstring>

std::string tagSETUP_INFO::Text(Field field) const {
    const char* begin = reinterpret_cast<const char*>(bytes + field.offset);
    const void* end = std::memchr(begin, '\0', field.size);
    return std::string(begin, end ? static_cast<const char*>(end) - begin : field.size);
}

void tagSETUP_INFO::SetText(Field field, const std::string& text) {
    const size_t length = text.size() < field.size ? text.size() : field.size - 1;
    std::memset(bytes + field.offset, 0, field.size);
    std::memcpy(bytes + field.offset, text.data(), length);
}

int32_t tagSETUP_INFO::Int(size_t offset) const {
    return static_cast<int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void tagSETUP_INFO::SetInt(size_t offset, int32_t value) {
    const uint32_t word = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}
