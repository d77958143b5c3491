/*
 * Splits a command line at blanks, optionally rejoins quoted runs, and files each token in the
 * map. Tokens starting with the switch character go through ProcessSwitchToken. The rest are
 * stored under "#n" keys built by TextKey and counted by m_nTextCount. GetSwitch and GetText are
 * plain lookups of what the constructor stored.
 */
#include "tackle/command_line_map.h"

#include <cstdio>
#include <vector>

const char* const CCommandLineMap::m_sDefaultIcfName = "NORVALE.ICF";

namespace {

// Only the blank separates tokens, and find_first_not_of skips a run of blanks, so no token is
// empty and tabs stay inside tokens.
std::vector<std::string> SplitAtBlanks(const std::string& line) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        tokens.push_back(line.substr(start, end - start));
        pos = end;
    }
    return tokens;
}

size_t CountQuotes(const std::string& token) {
    size_t count = 0;
    for (char c : token) count += c == '"';
    return count;
}

}  // namespace

CCommandLineMap::CCommandLineMap(const char* commandLine, char switchChar, unsigned options)
    : m_nOptions(options) {
    if (commandLine == nullptr || *commandLine == '\0') return;
    std::vector<std::string> tokens = SplitAtBlanks(commandLine);
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::string token = tokens[i];
        if ((m_nOptions & kQuotedRuns) && CountQuotes(token) == 1) {
            // The joined run is kept whole, however long it grows.
            while (++i < tokens.size()) {
                token += ' ';
                token += tokens[i];
                if (CountQuotes(tokens[i]) > 0) break;
            }
        }
        // Reading token[0] is sound because no token, joined or not, is empty.
        if (token[0] == switchChar) {
            ProcessSwitchToken(token.c_str());
        } else {
            std::string key;
            TextKey(key, m_nTextCount);
            (*this)[key] = token;
            // Switch tokens don't advance the count, so the "#n" numbers cover positional texts
            // only.
            ++m_nTextCount;
        }
    }
}

CCommandLineMap::~CCommandLineMap() = default;

void CCommandLineMap::TextKey(std::string& key, unsigned index) const {
    char text[16];
    std::snprintf(text, sizeof text, "#%u", index);
    key = text;
}

void CCommandLineMap::ProcessSwitchToken(const char* token) {
    const std::string text(token);
    if (text.size() <= 1) return;
    if (m_nOptions & kSplitAtQuote) {
        size_t quote = text.find('"');
        if (quote != std::string::npos) {
            // A quote right after the switch character gives an empty key, and the value loses at
            // most one closing quote.
            std::string value = text.substr(quote + 1);
            if (!value.empty() && value.back() == '"') value.pop_back();
            (*this)[text.substr(1, quote - 1)] = value;
            return;
        }
    } else {
        // The split is at the first colon, so -a:b:c gives a = "b:c".
        size_t colon = text.find(':');
        if (colon != std::string::npos) {
            (*this)[text.substr(1, colon - 1)] = text.substr(colon + 1);
            return;
        }
    }
    // These whole tokens are compared with their first character as written, not with switchChar.
    if (text == "-SMSInstall" || text == "-SMSUninstall" ||
        ((m_nOptions & kQuietTokens) && (text == "/Q" || text == "/q"))) {
        (*this)[text.substr(1)] = m_sDefaultIcfName;
        return;
    }
    (*this)[text.substr(1, 1)] = text.substr(2);
}

int CCommandLineMap::GetSwitch(char name) const { return count(std::string(1, name)) ? 1 : 0; }

int CCommandLineMap::GetSwitch(const char* name) const { return name && count(name) ? 1 : 0; }

int CCommandLineMap::GetSwitch(char name, std::string& value, const char* defaultValue) const {
    const std::string key(1, name);
    return GetSwitch(key.c_str(), value, defaultValue);
}

int CCommandLineMap::GetSwitch(const char* name, std::string& value, const char* defaultValue) const {
    const_iterator found = name ? find(name) : end();
    if (found != end()) {
        value = found->second;
        return 1;
    }
    if (defaultValue) value = defaultValue;
    return 0;
}

int CCommandLineMap::GetText(unsigned index, std::string& text) const {
    std::string key;
    TextKey(key, index);
    const_iterator found = find(key);
    if (found == end()) return 0;
    text = found->second;
    return 1;
}
