/*
 * Checks that CCommandLineMap turns a command line into switch names mapped to their values, with
 * each free-text token stored under "#0", "#1" and so on in order. A table test builds a map for
 * each line, switch character and option set, then compares the whole result. Two further tests
 * cover a long quoted value under the update options, and the GetSwitch and GetText getters with
 * their defaults.
 */
#include "tackle/command_line_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Map = std::map<std::string, std::string>;

// One table row: the line, which may be null; the character that starts a switch; the option bits
// given to the constructor; and the complete map expected.
struct Case {
    const char* line;
    char switchChar;
    unsigned options;
    Map expected;
};

// Zero options give the plain rules. kUpdateVariant adds the update program's rules: a quoted run
// after a switch is joined with single blanks, and a bare /Q or /q gets "NORVALE.ICF" as its
// value.
const unsigned kTackle = 0;
const unsigned kUpdate = CCommandLineMap::kUpdateVariant;

}  // namespace

TEST(CommandLineMap, LinesGiveTheirMaps) {
    const Case cases[] = {
        {nullptr, '-', kTackle, {}},
        {"", '-', kTackle, {}},
        {"   ", '-', kTackle, {}},
        {"-r", '-', kTackle, {{"r", ""}}},
        {"-remote:srv1", '-', kTackle, {{"remote", "srv1"}}},
        {"-r:", '-', kTackle, {{"r", ""}}},
        {"-:x", '-', kTackle, {{"", "x"}}},
        {"-r:a:b", '-', kTackle, {{"r", "a:b"}}},
        {"- a -", '-', kTackle, {{"#0", "a"}}},   // the switch character alone is ignored
        {"a -x b", '-', kTackle, {{"#0", "a"}, {"x", ""}, {"#1", "b"}}},
        {"  a    b  ", '-', kTackle, {{"#0", "a"}, {"#1", "b"}}},
        {"a\tb -x\ty", '-', kTackle, {{"#0", "a\tb"}, {"x", "\ty"}}},   // tabs are no separators
        {"-SMSInstall", '-', kTackle, {{"SMSInstall", "NORVALE.ICF"}}},
        {"-SMSUninstall", '-', kTackle, {{"SMSUninstall", "NORVALE.ICF"}}},
        {"-SMSInstall:foo.icf", '-', kTackle, {{"SMSInstall", "foo.icf"}}},
        {"-smsinstall", '-', kTackle, {{"s", "msinstall"}}},
        {"-xA -xB", '-', kTackle, {{"x", "B"}}},
        {"-i -I", '-', kTackle, {{"i", ""}, {"I", ""}}},
        {"C:\\Prog\\setup.exe -r:HOST \"a b\"", '-', kTackle,
         {{"#0", "C:\\Prog\\setup.exe"}, {"r", "HOST"}, {"#1", "\"a"}, {"#2", "b\""}}},
        {"/QC /u", '/', kTackle, {{"Q", "C"}, {"u", ""}}},
        {"/Q", '/', kTackle, {{"Q", ""}}},   // special only to the update program

        // The update program's options.
        {"", '/', kUpdate, {}},
        {"  ", '/', kUpdate, {}},
        {"/i\"C:\\a b\\c.icf\" /QC", '/', kUpdate, {{"i", "C:\\a b\\c.icf"}, {"Q", "C"}}},
        {"/i\"C:\\a   b\\c.icf\"", '/', kUpdate, {{"i", "C:\\a b\\c.icf"}}},   // the run is joined by one blank
        {"/Q", '/', kUpdate, {{"Q", "NORVALE.ICF"}}},
        {"/q", '/', kUpdate, {{"q", "NORVALE.ICF"}}},
        {"/i:C:\\x.icf", '/', kUpdate, {{"i", ":C:\\x.icf"}}},
        {"/i\"x.icf\" /u", '/', kUpdate, {{"i", "x.icf"}, {"u", ""}}},   // both quotes in one token: no run
        {"/r\"HOST /u", '/', kUpdate, {{"r", "HOST /u"}}},               // unclosed run: to the end of line
        {"\"C:\\Sp Files\\update.exe\" /u", '/', kUpdate, {{"#0", "\"C:\\Sp Files\\update.exe\""}, {"u", ""}}},
        {"/\"x\"", '/', kUpdate, {{"", "x"}}},
        {"-SMSInstall /SMSInstall", '/', kUpdate, {{"#0", "-SMSInstall"}, {"S", "MSInstall"}}},
    };
    for (const Case& c : cases) {
        CCommandLineMap map(c.line, c.switchChar, c.options);
        // Copying the pairs into a std::map lets one comparison check every key and value,
        // whatever order the map iterates in.
        Map got(map.begin(), map.end());
        // A null line is printed as "(null)", since streaming a null char pointer is undefined.
        EXPECT_EQ(got, c.expected) << (c.line ? c.line : "(null)") << " options " << c.options;
    }
}

TEST(CommandLineMap, LongQuotedRunIsKeptWhole) {
    // Two 400-character names around one blank give a value of more than 800 characters, so a
    // quoted run cut off at any shorter length would fail the check.
    std::string path(400, 'p');
    std::string line = "/i\"C:\\" + path + " " + path + "\"";
    CCommandLineMap map(line.c_str(), '/', CCommandLineMap::kUpdateVariant);
    std::string value;
    ASSERT_TRUE(map.GetSwitch('i', value, nullptr));
    EXPECT_EQ(value, "C:\\" + path + " " + path);
}

TEST(CommandLineMap, GettersAndDefaults) {
    CCommandLineMap map("setup.exe -r -remote:srv1 first", '-');
    std::string value = "untouched";
    EXPECT_TRUE(map.GetSwitch('r'));
    EXPECT_TRUE(map.GetSwitch("remote"));
    EXPECT_FALSE(map.GetSwitch('R'));
    EXPECT_FALSE(map.GetSwitch("rem"));
    EXPECT_FALSE(map.GetSwitch(static_cast<const char*>(nullptr)));
    // A switch present without a value yields an empty string, not the default.
    EXPECT_TRUE(map.GetSwitch('r', value, "default"));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(map.GetSwitch("remote", value, nullptr));
    EXPECT_EQ(value, "srv1");
    // A missing switch with a null default leaves value unchanged; a non-null default is copied
    // in, as the next check shows.
    EXPECT_FALSE(map.GetSwitch('x', value, nullptr));
    EXPECT_EQ(value, "srv1");   // no default: left as it was
    EXPECT_FALSE(map.GetSwitch("x", value, "dflt"));
    EXPECT_EQ(value, "dflt");
    // GetText counts only free-text tokens, so index 1 is "first", skipping the switches before
    // it.
    EXPECT_TRUE(map.GetText(0, value));
    EXPECT_EQ(value, "setup.exe");
    EXPECT_TRUE(map.GetText(1, value));
    EXPECT_EQ(value, "first");
    EXPECT_FALSE(map.GetText(2, value));
    EXPECT_EQ(value, "first");
    EXPECT_EQ(map.TextCount(), 2u);

    CCommandLineMap empty("", '-');
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.GetSwitch('r'));
    EXPECT_FALSE(empty.GetText(0, value));
}
