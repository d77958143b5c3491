/*
 * Parses and builds the texts a run works with: decimal numbers, update ranges, registry paths,
 * browser versions, setup command lines and message formats, and it also takes the /plan switch
 * out of a command line. No function keeps state between calls. ReadDecimal serves the range and
 * version parsers, and CommandProgramFile and InsertIcfPath together build a setup's command in
 * CUpdateRun::SetupCommand.
 */
#include "update/update_text.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <vector>

// Leading white space, an optional sign, then digits up to the first non-digit: "  -12ab" gives
// -12, "" gives 0, and values out of range clamp to INT_MAX or INT_MIN.
int ReadDecimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 keeps value * 10 inside long long and lets the negative side
        // reach INT_MIN exactly.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

// "1200,1500" gives 1200..1500, ",1500" gives 0..1500, and "1300" gives 1300..1300; an empty range
// returns false and leaves the outputs untouched.
bool ParseUpdateRange(const std::string& range, int* minimum, int* maximum, bool* hasComma) {
    if (range.empty()) return false;
    size_t comma = range.find(',');
    *hasComma = comma != std::string::npos;
    if (!*hasComma) {
        *minimum = *maximum = ReadDecimal(range);
    } else {
        *minimum = comma == 0 ? 0 : ReadDecimal(range.substr(0, comma));
        *maximum = ReadDecimal(range.substr(comma + 1));
    }
    return true;
}

// "HKEY_LOCAL_MACHINE\SOFTWARE\A\Ver" gives key "SOFTWARE\A\", with its trailing backslash, and
// last component "Ver"; with only one backslash the key is empty.
void SplitRegistryPath(const std::string& text, std::string* keyPath, std::string* lastComponent) {
    size_t first = text.find('\\');
    size_t last = text.rfind('\\');
    if (first == std::string::npos) {
        keyPath->clear();
        lastComponent->clear();
        return;
    }
    *keyPath = text.substr(first + 1, last - first);
    *lastComponent = text.substr(last + 1);
}

// Text that does not name HKEY_LOCAL_MACHINE is returned as it is; otherwise everything after the
// first backslash is returned, or nothing if there is none.
std::string IntegrationKeyPath(const std::string& text) {
    if (text.find("HKEY_LOCAL_MACHINE") == std::string::npos) return text;
    size_t first = text.find('\\');
    return first == std::string::npos ? std::string() : text.substr(first + 1);
}

// The major part is everything before the first dot and the minor part everything after the last
// dot: "5.00.2919.6307" gives 5 and 6307; with no dot the whole text is the major part and the
// minor part is 0.
void ParseBrowserVersion(const std::string& text, unsigned short* major, unsigned short* minor) {
    size_t first = text.find('.');
    size_t last = text.rfind('.');
    *major = static_cast<unsigned short>(ReadDecimal(text.substr(0, first)));
    *minor = static_cast<unsigned short>(last == std::string::npos ? 0 : ReadDecimal(text.substr(last + 1)));
}

std::string CommandProgramFile(const std::string& command,
                               const std::function<bool(const std::string& path)>& fileExists) {
    // Prefixes ending at each blank are tried from the shortest, so "C:\SP 2\setup.exe -s" tries
    // "C:\SP" and then "C:\SP 2\setup.exe"; the first existing file wins.
    for (size_t blank = command.find(' ');; blank = command.find(' ', blank + 1)) {
        std::string candidate = command.substr(0, blank);
        if (!candidate.empty() && candidate.back() != '\\' && fileExists && fileExists(candidate)) return candidate;
        if (blank == std::string::npos) break;
    }
    // If no prefix exists, the program is cut at the first blank after the last backslash.
    size_t last = command.rfind('\\');
    size_t blank = command.find(' ', last == std::string::npos ? 0 : last);
    return command.substr(0, blank);
}

std::string InsertIcfPath(const std::string& command, const std::string& icfPath) {
    const std::string marker = "SMSInstall";
    size_t at = command.find(marker);
    if (at == std::string::npos) return command;
    std::string result = command;
    // Setups split their command line at blanks: a path with a blank goes in double quotes.
    const bool quote = icfPath.find(' ') != std::string::npos;
    // Only the first marker gets the path: "SMSInstall" becomes "SMSInstall:C:\run.icf".
    result.insert(at + marker.size(), ":" + (quote ? "\"" + icfPath + "\"" : icfPath));
    return result;
}

std::string FormatInserts(const std::string& format, const std::string& first, const std::string& second) {
    std::string result;
    for (size_t i = 0; i < format.size(); ++i) {
        // Only %1 and %2 are replaced; any other % is copied as it is, so "%1 of %2" with "A" and
        // "B" gives "A of B".
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '1' || format[i + 1] == '2')) {
            result += format[i + 1] == '1' ? first : second;
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

std::string InsertText(const std::string& format, const std::string& text) {
    // Only the first %s is replaced; a format without one is returned unchanged.
    size_t at = format.find("%s");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + text + format.substr(at + 2);
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The sizing call uses up its argument list, hence the copy; a length of zero or an error
    // gives "".
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

bool TakePlanSwitch(std::string* commandLine, std::string* file) {
    const std::string& line = *commandLine;
    static const char kSwitch[] = "/plan";
    const size_t length = sizeof kSwitch - 1;
    bool quoted = false;
    for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '"') quoted = !quoted;
        // The switch counts only outside double quotes and at the start of the line or after a
        // blank or tab, compared without regard to case.
        if (quoted || (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t')) continue;
        if (line.size() - at < length) break;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[at + i])) == kSwitch[i];
        if (!same) continue;
        size_t end = at + length;
        if (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != ':' && line[end] != '"')
            continue;   // another switch that begins with these letters
        // Accepted forms are "/plan", "/plan:file", "/plan:\"file\"" and "/plan\"file\""; "/plan
        // file" leaves the value empty and the file name in the line.
        if (end < line.size() && line[end] == ':') ++end;
        std::string value;
        if (end < line.size() && line[end] == '"') {
            size_t close = line.find('"', end + 1);
            if (close == std::string::npos) close = line.size();
            value = line.substr(end + 1, close - end - 1);
            end = close < line.size() ? close + 1 : close;
        } else {
            size_t blank = line.find_first_of(" \t", end);
            if (blank == std::string::npos) blank = line.size();
            value = line.substr(end, blank - end);
            end = blank;
        }
        *file = value;
        *commandLine = line.substr(0, at) + line.substr(end);
        return true;
    }
    return false;
}
