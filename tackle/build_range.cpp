/*
 * Splits the entry at its first comma after cutting it to nine characters, and atoi reads each
 * side.
 */
#include "tackle/build_range.h"

#include <cstdlib>

int ParseBuildRange(const std::string& entry, int* low, int* high) {
    int lowValue = 0;
    int highValue = 0;
    // Nine characters at most, so every value fits an int.
    const std::string text = entry.substr(0, kBuildRangeMaxLength);
    size_t comma = text.find(',');
    if (comma == std::string::npos) {
        lowValue = highValue = std::atoi(text.c_str());
    } else {
        // A leading comma sets low to 0, while "800," leaves high at 0, so that entry returns 0.
        lowValue = comma == 0 ? 0 : std::atoi(text.substr(0, comma).c_str());
        highValue = std::atoi(text.c_str() + comma + 1);
    }
    if (low) *low = lowValue;
    if (high) *high = highValue;
    return lowValue >= 0 && highValue > 0 ? 1 : 0;
}
