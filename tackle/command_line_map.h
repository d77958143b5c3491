#pragma once
// A command line as a map: every switch token becomes an entry keyed by the switch name, every other
// token a positional entry keyed "#0", "#1", ... in order of appearance. Keys are case-sensitive.
//
//   -name:value      key "name" (the text up to the first ':', may be empty), value after that ':'
//   -xrest           key "x", value "rest" (may be empty)
//   -SMSInstall      key "SMSInstall", value "NORVALE.ICF" (likewise -SMSUninstall)
//   -                ignored
//   text             key "#n", value "text" as written
//
// A key given twice keeps its last value. Tokens are separated by blanks only (runs of blanks count as
// one; tabs are part of a token).
//
// The update program reads its own command line with the update options (kUpdateVariant):
//   - a token with exactly one double quote opens a quoted run: the following tokens are joined to it,
//     each after one blank, up to and including the next token that holds a double quote (or the end
//     of the line); positional texts keep their quotes;
//   - a switch token that holds a double quote is split there instead of at ':': key = the text up to
//     the first double quote, value = the text after it without one closing double quote, so
//     /i"C:\Sp Files\update.icf" gives i = C:\Sp Files\update.icf; without a double quote a ':' is
//     part of the value (/i:x gives i = :x);
//   - the exact tokens /Q and /q give Q (or q) = "NORVALE.ICF".
#include <map>
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CCommandLineMap : public std::map<std::string, std::string> {
public:
    enum Options : unsigned {
        kQuotedRuns = 1u << 0,     // join a quoted run into one token
        kSplitAtQuote = 1u << 1,   // switch name ends at the first double quote, not at ':'
        kQuietTokens = 1u << 2,    // /Q and /q stand for the answer file "NORVALE.ICF"
        kUpdateVariant = kQuotedRuns | kSplitAtQuote | kQuietTokens,
    };

    // A null or empty line, or one of blanks only, gives an empty map.
    CCommandLineMap(const char* commandLine, char switchChar, unsigned options = 0);
    virtual ~CCommandLineMap();

    // Nonzero when the switch is present (its value is not looked at).
    int GetSwitch(char name) const;
    int GetSwitch(const char* name) const;
    // When present: copies the value and returns nonzero. Otherwise returns 0 and assigns
    // `defaultValue` to `value` unless it is null (then `value` is left as it was).
    int GetSwitch(char name, std::string& value, const char* defaultValue) const;
    int GetSwitch(const char* name, std::string& value, const char* defaultValue) const;
    // The positional text number `index` (0 for the first); nonzero when there is one.
    int GetText(unsigned index, std::string& text) const;

    unsigned TextCount() const { return m_nTextCount; }

    static const char* const m_sDefaultIcfName;   // "NORVALE.ICF"

protected:
    void TextKey(std::string& key, unsigned index) const;
    void ProcessSwitchToken(const char* token);

private:
    unsigned m_nOptions;
    unsigned m_nTextCount = 0;
};
