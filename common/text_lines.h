#pragma once
// The lines of a text with CR LF or LF line ends, for the plan reader and the tests that read logs.
// Header only and portable.
#include <string>
#include <vector>

// Each line without its end; a last line without an end counts, a text ending in a line end adds no
// empty line after it.
inline std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
