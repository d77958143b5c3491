// The update program's catalogue and its text rules, natively.
#include "update/catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "update/update_text.h"

namespace {

// Puts a carriage return before each line feed, so text built with "\n" is read with CRLF line
// ends. Cases that leave text raw test LF-only lines.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The blocks each end in "-EOF-". The title and group lines come before the first product, and
// "Product=AfterTheEnd" follows the last marker.
const std::string kCatalogue = Crlf(
    "ProductTitle=Lumora Service Pack 2\n"
    "ProductGroup=Lumora\n"
    "Product=NTagent\n"
    "DisplayName=Client Agent for Windows NT\n"
    "ProductDescription=Backs up this computer\n"
    "ProductDescriptor=HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products\\ClientAgentNT\n"
    "UpdateRange=1000,1200\n"
    "InstallPath=NT\\setup.exe -SMSInstall\n"
    "InstallPathSilent=NT\\setup.exe -SMSInstall /s\n"
    "SubInstall3=NT\\extra.exe\n"
    "SubRegKey2=HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Agents\\NT\n"
    "Required=YES\n"
    "Reboot=yes\n"
    "-EOF-\n"
    "Product=DBASQL\n"
    "DisplayName=SQL Agent\n"
    "#InstallPath=SQL\\setup.exe\n"
    "Visible=yes\n"
    "Reboot=no\n"
    "-EOF-\n"
    "Product=Hidden\n"
    "Visible=No\n"
    "InstallPath=H\\setup.exe\n"
    "-EOF-\n"
    "Product=Spaced\n"
    "# InstallPath=S\\setup.exe\n"
    "Required=yessir\n"
    "-EOF-\n"
    "Product=AfterTheEnd\n");

TEST(Catalogue, ReadsEveryKeyOfEveryVisibleBlock) {
    Catalogue catalogue = ParseCatalogue(kCatalogue, CatalogueOptions());
    EXPECT_TRUE(catalogue.hasTitle);
    EXPECT_EQ(catalogue.productTitle, "Lumora Service Pack 2");
    EXPECT_EQ(catalogue.productGroup, "Lumora");
    // Three blocks count as visible: NTagent, DBASQL and Spaced, but not the one with
    // "Visible=No".
    EXPECT_EQ(catalogue.visibleBlocks, 3);
    ASSERT_EQ(catalogue.records.size(), 3u);   // Hidden dropped; text after the last -EOF- is no block

    const _UpdateStruct& nt = catalogue.records[0];
    EXPECT_STREQ(nt.product, "NTagent");
    EXPECT_STREQ(nt.displayName, "Client Agent for Windows NT");
    EXPECT_STREQ(nt.description, "Backs up this computer");
    EXPECT_STREQ(nt.descriptor,
                 "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products\\ClientAgentNT");
    EXPECT_STREQ(nt.updateRange, "1000,1200");
    EXPECT_STREQ(nt.installPath, "NT\\setup.exe -SMSInstall");   // not the silent command
    EXPECT_STREQ(nt.subInstall[0], "");
    EXPECT_STREQ(nt.subInstall[2], "NT\\extra.exe");             // only the third slot
    EXPECT_STREQ(nt.subRegKey[0], "");
    EXPECT_STREQ(nt.subRegKey[1], "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Agents\\NT");
    // Both "YES" and "yes" count as set, so the value is matched ignoring case.
    EXPECT_EQ(nt.required, 1);
    EXPECT_EQ(nt.reboot, 1);
    // Without silent options, each kept block is marked selected.
    EXPECT_EQ(nt.icfSelected, 1);

    const _UpdateStruct& sql = catalogue.records[1];
    EXPECT_STREQ(sql.product, "DBASQL");
    EXPECT_STREQ(sql.installPath, "");   // "#InstallPath=" counts as absent
    EXPECT_EQ(sql.required, 0);
    EXPECT_EQ(sql.reboot, 0);

    const _UpdateStruct& spaced = catalogue.records[2];
    EXPECT_STREQ(spaced.installPath, "S\\setup.exe");   // "# InstallPath=" is not commented out
    EXPECT_EQ(spaced.required, 0);                       // "yessir" is cut to "yess", not "yes"
}

TEST(Catalogue, SilentRunsAskTheIcfAndUseTheSilentCommand) {
    std::vector<std::string> asked;
    CatalogueOptions options;
    options.silent = true;
    options.completelySilent = true;
    // Records every product it is asked about and rejects only DBASQL.
    options.isSelected = [&](const std::string& product) {
        asked.push_back(product);
        return product != "DBASQL";
    };
    Catalogue catalogue = ParseCatalogue(kCatalogue, options);
    // Every block is asked, the invisible one too; the dropped ones leave no gap.
    EXPECT_EQ(asked, (std::vector<std::string>{"NTagent", "DBASQL", "Hidden", "Spaced"}));
    // NTagent and Spaced remain. DBASQL is rejected, and Hidden is dropped as invisible even
    // though it was asked.
    ASSERT_EQ(catalogue.records.size(), 2u);
    // A completely silent run takes the InstallPathSilent command instead of InstallPath.
    EXPECT_STREQ(catalogue.records[0].installPath, "NT\\setup.exe -SMSInstall /s");
    EXPECT_STREQ(catalogue.records[1].product, "Spaced");
    EXPECT_STREQ(catalogue.records[1].installPath, "");   // no "InstallPathSilent=" in that block

    options.completelySilent = false;   // /Q: the ICF is asked, the ordinary command is used
    catalogue = ParseCatalogue(kCatalogue, options);
    EXPECT_STREQ(catalogue.records[0].installPath, "NT\\setup.exe -SMSInstall");
}

TEST(Catalogue, EdgesOfTheText) {
    struct Case {
        const char* name;
        std::string text;
        size_t records;
        bool hasTitle, hasGroup;
    };
    // A record is made for each "-EOF-" marker, even an empty block. Title and group are found
    // wherever they appear, and text with no marker still yields its title but no record.
    const Case cases[] = {
        {"empty", "", 0, false, false},
        {"no block at all", Crlf("ProductTitle=T\nProduct=A\n"), 0, true, false},
        {"one empty block", Crlf("-EOF-\n"), 1, false, false},
        {"lines ended by LF only", "ProductGroup=G\nProduct=A\n-EOF-\nProduct=B\n-EOF-\n", 2, false, true},
        {"group inside a later block", Crlf("Product=A\n-EOF-\nProductGroup=G\n-EOF-\n"), 2, false, true},
    };
    for (const Case& c : cases) {
        Catalogue catalogue = ParseCatalogue(c.text, CatalogueOptions());
        EXPECT_EQ(catalogue.records.size(), c.records) << c.name;
        EXPECT_EQ(catalogue.hasTitle, c.hasTitle) << c.name;
        EXPECT_EQ(catalogue.hasGroup, c.hasGroup) << c.name;
    }
    // LF-only lines: the second block's first key is not swallowed by the marker's line end.
    Catalogue lf = ParseCatalogue("Product=A\n-EOF-\nProduct=B\n-EOF-\n", CatalogueOptions());
    ASSERT_EQ(lf.records.size(), 2u);
    EXPECT_STREQ(lf.records[1].product, "B");
}

TEST(Catalogue, LongValuesAreCutAtTheirField) {
    const std::string longText(400, 'x');
    Catalogue catalogue = ParseCatalogue(
        Crlf("ProductTitle=" + std::string(40000, 't') + "\nProductGroup=" + longText + "\nProduct=" + longText +
             "\nInstallPath=" + longText + "\nSubInstall5=" + longText + "\n-EOF-\n"),
        CatalogueOptions());
    // Title, group and product are cut to 255 characters, and install and sub-install paths to
    // 259. "SubInstall5" fills slot 4, and a block with no Required line reads 0.
    EXPECT_EQ(catalogue.productTitle.size(), 255u);
    EXPECT_EQ(catalogue.productTitle.find_first_not_of('t'), std::string::npos);
    EXPECT_EQ(catalogue.productGroup, std::string(255, 'x'));
    ASSERT_EQ(catalogue.records.size(), 1u);
    EXPECT_EQ(std::string(catalogue.records[0].product), std::string(255, 'x'));
    EXPECT_EQ(std::string(catalogue.records[0].installPath), std::string(259, 'x'));
    EXPECT_EQ(std::string(catalogue.records[0].subInstall[4]), std::string(259, 'x'));
    EXPECT_EQ(catalogue.records[0].required, 0);
}

TEST(UpdateText, BuildRanges) {
    struct Case {
        const char* text;
        bool present, comma;
        int minimum, maximum;
    };
    // Missing parts read 0. Leading blanks are skipped, and digits stop at the first other
    // character, so " 7x,abc" gives 7 and 0. An overlong number stops at 2147483647. An empty text
    // returns false and leaves both bounds at their prior -9.
    const Case cases[] = {
        {"1000,1200", true, true, 1000, 1200}, {",1200", true, true, 0, 1200}, {"1100", true, false, 1100, 1100},
        {"0,0", true, true, 0, 0},             {" 7x,abc", true, true, 7, 0},  {"-5,10", true, true, -5, 10},
        {"99999999999", true, false, 2147483647, 2147483647},                  {"", false, false, -9, -9},
    };
    for (const Case& c : cases) {
        int minimum = -9, maximum = -9;
        bool comma = false;
        EXPECT_EQ(ParseUpdateRange(c.text, &minimum, &maximum, &comma), c.present) << c.text;
        EXPECT_EQ(comma, c.comma) << c.text;
        EXPECT_EQ(minimum, c.minimum) << c.text;
        EXPECT_EQ(maximum, c.maximum) << c.text;
    }
}

TEST(UpdateText, RegistryPathsAndVersions) {
    std::string path, last;
    // The hive name before the first backslash is dropped, the path keeps its trailing backslash,
    // and the last element comes back apart. Text with no backslash gives two empty strings.
    SplitRegistryPath("HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Products\\Agent", &path, &last);
    EXPECT_EQ(path, "SOFTWARE\\Maker\\Products\\");
    EXPECT_EQ(last, "Agent");
    SplitRegistryPath("NoBackslash", &path, &last);
    EXPECT_EQ(path, "");
    EXPECT_EQ(last, "");
    // A leading HKEY_LOCAL_MACHINE name is removed, and a path without one comes back unchanged.
    EXPECT_EQ(IntegrationKeyPath("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nmx\\Integration"), "SOFTWARE\\Nmx\\Integration");
    EXPECT_EQ(IntegrationKeyPath("SOFTWARE\\Nmx"), "SOFTWARE\\Nmx");

    unsigned short major = 0, minor = 0;
    // The major version is the first number and the minor the last, so "5.50.4807.2300" gives 5
    // and 2300.
    ParseBrowserVersion("5.50.4807.2300", &major, &minor);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 2300);
    ParseBrowserVersion("4.72.3110.0", &major, &minor);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 0);
}

TEST(UpdateText, CommandLinesOfProductSetups) {
    std::set<std::string> files = {"C:\\sp\\SETUP\\setup.exe", "C:\\Sp Files\\NT\\setup.exe"};
    // Only paths in this set count as existing files, which lets each case decide which candidate
    // program names are found.
    auto exists = [&](const std::string& path) { return files.count(path) > 0; };
    EXPECT_EQ(CommandProgramFile("C:\\sp\\SETUP\\setup.exe -SMSInstall /x", exists), "C:\\sp\\SETUP\\setup.exe");
    // The blank inside "Sp Files" does not end the program name, because that longer candidate
    // exists.
    EXPECT_EQ(CommandProgramFile("C:\\Sp Files\\NT\\setup.exe -SMSInstall", exists), "C:\\Sp Files\\NT\\setup.exe");
    // An argument that holds a backslash does not hide the program.
    EXPECT_EQ(CommandProgramFile("C:\\sp\\SETUP\\setup.exe /log:C:\\x.txt", exists), "C:\\sp\\SETUP\\setup.exe");
    // A missing program is named up to the first blank after the last backslash.
    EXPECT_EQ(CommandProgramFile("C:\\Sp Files\\gone.exe -x", exists), "C:\\Sp Files\\gone.exe");
    // A command that ends in a backslash comes back whole.
    EXPECT_EQ(CommandProgramFile("C:\\sp\\SETUP\\", exists), "C:\\sp\\SETUP\\");

    // The ICF path is joined by a colon right after the first "-SMSInstall". The match is
    // case-sensitive, so "-smsinstall" is left alone, and a second occurrence is not touched.
    EXPECT_EQ(InsertIcfPath("C:\\sp\\SETUP\\setup.exe -SMSInstall /x", "C:\\sp\\update.icf"),
              "C:\\sp\\SETUP\\setup.exe -SMSInstall:C:\\sp\\update.icf /x");
    EXPECT_EQ(InsertIcfPath("setup.exe -smsinstall", "C:\\i.icf"), "setup.exe -smsinstall");
    EXPECT_EQ(InsertIcfPath("a -SMSInstall -SMSInstall", "I"), "a -SMSInstall:I -SMSInstall");
    // A path with a blank would be cut there by the setup: it is quoted, and only then.
    EXPECT_EQ(InsertIcfPath(" -SMSInstall /x", "C:\\Program Files\\SP2\\update.icf"),
              " -SMSInstall:\"C:\\Program Files\\SP2\\update.icf\" /x");
    EXPECT_EQ(InsertIcfPath(" -SMSInstall", "C:\\SP2\\update.icf"), " -SMSInstall:C:\\SP2\\update.icf");

    // %1 and %2 are replaced by the two inserts in order. InsertText puts its text in place of %s,
    // and a % inside the inserted text stays literal.
    EXPECT_EQ(FormatInserts("Failed to complete setup for %1. Please see %2 file.", "SP2", "C:\\t\\x.LOG"),
              "Failed to complete setup for SP2. Please see C:\\t\\x.LOG file.");
    EXPECT_EQ(InsertText("Update %s error!", "100% Agent"), "Update 100% Agent error!");
}

// The plan switch leaves the line with its file, so that the rest is searched for "/Q", "/QC" and the
// map's switches as before; a file name that holds "/q" or "/u" must not turn into a switch.
TEST(UpdateText, PlanSwitchTakesItsFileOutOfTheLine) {
    // Each case gives the line, whether the switch is found, the file it names and what must be
    // left of the line. In the "/QC" case the blanks around the removed switch both stay, which
    // gives two blanks.
    struct Case {
        const char* line;
        bool found;
        const char* file;
        const char* rest;
    } cases[] = {
        {"/plan", true, "", ""},
        {"/PLAN:C:/quiet/u.txt", true, "C:/quiet/u.txt", ""},
        {"/QC /Plan:\"C:\\my plans\\qc /u.txt\" /i:x.icf", true, "C:\\my plans\\qc /u.txt", "/QC  /i:x.icf"},
        {"/plan\"C:\\q.txt\" /r:host", true, "C:\\q.txt", " /r:host"},
        {"/q /plan", true, "", "/q "},
        // Not the switch: part of another value, inside quotes, or a longer switch name.
        {"/i:C:/plan/u.icf", false, "", "/i:C:/plan/u.icf"},
        {"/i:\"C:\\x /plan\"", false, "", "/i:\"C:\\x /plan\""},
        {"/planned", false, "", "/planned"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        // The file starts as "unchanged", so the test can see that it is left alone when no switch
        // is found.
        std::string line = c.line, file = "unchanged";
        EXPECT_EQ(TakePlanSwitch(&line, &file), c.found) << c.line;
        EXPECT_EQ(line, c.rest) << c.line;
        EXPECT_EQ(file, c.found ? c.file : "unchanged") << c.line;
    }
}

}  // namespace
