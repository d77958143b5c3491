#include "tackle/directory_path.h"

namespace {

// Positions of the backslashes that separate components.
std::vector<size_t> Separators(const std::string& path, LeadBytePredicate isLeadByte) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < path.size(); ++i) {
        if (isLeadByte && isLeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;   // the next byte belongs to this character, whatever it is
            continue;
        }
        if (path[i] == '\\') positions.push_back(i);
    }
    return positions;
}

}  // namespace

std::vector<std::string> DirectoryCreationPoints(const std::string& path, bool lastIsFile,
                                                 LeadBytePredicate isLeadByte) {
    std::string text = path;
    if (lastIsFile) {
        std::vector<size_t> separators = Separators(text, isLeadByte);
        if (separators.empty()) return {};
        text.resize(separators.back());
    }
    std::vector<size_t> separators = Separators(text, isLeadByte);
    // Trailing separators go (but the root's own backslash, "C:\", stays).
    while (!separators.empty() && separators.back() == text.size() - 1 &&
           !(text.size() >= 2 && text[text.size() - 2] == ':')) {
        text.pop_back();
        separators.pop_back();
    }
    size_t first = 0;   // separators before this index are not split points
    if (text.compare(0, 2, "\\\\") == 0) {
        // "\\server\share\...": the first creatable directory is below the share.
        if (separators.size() < 4) return {};
        first = 4;
    }
    std::vector<std::string> points;
    for (size_t n = first; n < separators.size(); ++n) {
        size_t at = separators[n];
        if (at == 0 || text[at - 1] == ':') continue;
        points.push_back(text.substr(0, at));
    }
    if (!text.empty()) points.push_back(text);
    return points;
}
