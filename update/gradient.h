#pragma once
// The colour arithmetic of the background's gradient, without the system: row y of an area `height`
// rows high gets, per channel, (bottom - top) * y / height + top, in integer arithmetic that truncates.
// Colours are 0x00BBGGRR values (red in the low byte), as the system's COLORREF.
#include <cstdint>

inline uint32_t GradientRowColour(uint32_t top, uint32_t bottom, int y, int height) {
    if (height <= 0) return top & 0xFFFFFF;
    uint32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int from = static_cast<int>((top >> shift) & 0xFF);
        int to = static_cast<int>((bottom >> shift) & 0xFF);
        int value = (to - from) * y / height + from;
        colour |= static_cast<uint32_t>(value & 0xFF) << shift;
    }
    return colour;
}
