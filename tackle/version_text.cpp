#include "tackle/version_text.h"

namespace {

unsigned long LeadingNumber(const std::string& text, size_t start) {
    unsigned long value = 0;
    for (size_t i = start; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        if (value > 0xFFFFFFFFul / 10) break;   // far beyond any version: stop before it can wrap
    }
    return value;
}

}  // namespace

uint16_t VersionWordFromText(const std::string& text) {
    if (text.empty()) return 0;
    unsigned long major = LeadingNumber(text, 0);
    size_t dot = text.find('.', 1);
    unsigned long minor = dot == std::string::npos ? 0 : LeadingNumber(text, dot + 1);
    return static_cast<uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF));
}

uint16_t BuildNumberFromText(const std::string& text) {
    return static_cast<uint16_t>(LeadingNumber(text, 0) & 0xFFFF);
}
