/*
 * Tests CMIF, which writes MIF status files in two layouts: Create with type 1 or 2 starts the
 * group layout, and Create without a type starts the DMTF layout. Each layout is written in
 * sequence: Create makes the file anew, WriteStatus appends the status entry, and WriteEndOfMIF
 * closes the group layout. Every call comes in a static form taking the path and a member form
 * bound to a path, and each returns 1 on success or 0 on failure. Output is compared with golden
 * fixtures, with the DMTF timestamp masked first.
 */
#include "tackle/mif.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/win/support/run_program.h"

namespace {

// Reads the fixture's bytes unchanged; a missing fixture yields an empty string, which is why the
// first test asserts a golden file is not empty before comparing against it.
std::string Golden(const std::string& name) {
    std::ifstream in(BinDir() + "fixtures\\mif\\" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The DMTF layout carries the time of the installation: the golden files hold @DATETIME@ in its place.
std::string WithoutDateTime(const std::string& content) {
    // Every match is replaced, not just the first: two-digit fields joined by slashes, a space and
    // colons.
    return std::regex_replace(content, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)"), "@DATETIME@");
}

// Keeps the test libraries out of the search path for the other tests of this process.
struct DllDirectory {
    // The directory stays in the DLL search path only while this object lives, and the destructor
    // restores the default search order with a null argument.
    explicit DllDirectory(const std::string& dir) { SetDllDirectoryA(dir.c_str()); }
    ~DllDirectory() { SetDllDirectoryA(nullptr); }
};

}  // namespace

TEST(Mif, StatusGroupLayoutsMatchTheirGoldenFiles) {
    TempDir dir;
    const std::string install = dir.Path() + "install.mif";
    ASSERT_FALSE(Golden("install_uncompleted.mif").empty());
    EXPECT_EQ(CMIF::Create(install.c_str(), 1), 1);
    EXPECT_EQ(CMIF::WriteStatus(install.c_str(), "Installation Uncompleted", 0), 1);
    EXPECT_EQ(CMIF::WriteEndOfMIF(install.c_str()), 1);
    EXPECT_EQ(dir.Read("install.mif"), Golden("install_uncompleted.mif"));

    // Member forms; the file is created anew over an old one.
    dir.Write("uninstall.mif", "old content that must go");
    CMIF mif((dir.Path() + "uninstall.mif").c_str());
    EXPECT_EQ(mif.Create(2), 1);
    EXPECT_EQ(mif.WriteStatus("Uninstallation Completed", 1), 1);
    EXPECT_EQ(mif.WriteEndOfMIF(), 1);
    EXPECT_EQ(dir.Read("uninstall.mif"), Golden("uninstall_completed.mif"));
}

TEST(Mif, StatusWordsOfBothLayouts) {
    TempDir dir;
    const std::string file = dir.Path() + "s.mif";
    struct Case {
        int status;
        const char* word;
    } groupCases[] = {{1, "\"SUCCESS\""}, {0, "\"FAILED\""}, {2, "\"FAILED\""}, {-1, "\"FAILED\""}};
    for (const Case& c : groupCases) {
        // Create runs before every case, so the search sees only the status just written.
        ASSERT_EQ(CMIF::Create(file.c_str(), 1), 1);
        ASSERT_EQ(CMIF::WriteStatus(file.c_str(), "d", c.status), 1);
        EXPECT_NE(dir.Read("s.mif").find("\t\t\tValue = " + std::string(c.word) + "\r\n"), std::string::npos)
            << c.status;
    }
    // The DMTF layout reverses the meaning: status 0 writes Success, and 1, 2 and -1 write Failed.
    Case dmtfCases[] = {{0, "\"Success\""}, {1, "\"Failed\""}, {2, "\"Failed\""}, {-1, "\"Failed\""}};
    for (const Case& c : dmtfCases) {
        ASSERT_EQ(CMIF::Create(file.c_str()), 1);
        ASSERT_EQ(CMIF::WriteStatus(file.c_str(), "t", c.status, "d"), 1);
        EXPECT_NE(dir.Read("s.mif").find("NAME = \"Status\"\r\nID = 1\r\nACCESS = READ-ONLY\r\n"
                                         "STORAGE = SPECIFIC\r\nTYPE = STRING(100)\r\nVALUE = " +
                                         std::string(c.word) + "\r\n"),
                  std::string::npos)
            << c.status;
    }
}

TEST(Mif, WritersNeverCreateAMissingFile) {
    TempDir dir;
    const std::string file = dir.Path() + "never.mif";
    EXPECT_EQ(CMIF::WriteStatus(file.c_str(), "Installation Uncompleted", 0), 0);
    EXPECT_EQ(CMIF::WriteEndOfMIF(file.c_str()), 0);
    EXPECT_EQ(CMIF::WriteStatus(file.c_str(), "serial", 0, "desc"), 0);
    CMIF mif(file.c_str(), "serial");
    EXPECT_EQ(mif.WriteStatus("d", 1), 0);
    EXPECT_EQ(mif.WriteEndOfMIF(), 0);
    EXPECT_EQ(mif.WriteStatus(0, "d"), 0);
    EXPECT_FALSE(dir.Exists("never.mif"));

    // The folder in this path does not exist, so both Create forms fail rather than make it.
    const std::string unreachable = dir.Path() + "no folder\\x.mif";
    EXPECT_EQ(CMIF::Create(unreachable.c_str(), 1), 0);
    EXPECT_EQ(CMIF::Create(unreachable.c_str()), 0);
    // A type other than 1 or 2 is refused, and the file is left empty.
    EXPECT_EQ(CMIF::Create(file.c_str(), 3), 0);
    EXPECT_TRUE(dir.Exists("never.mif"));
    EXPECT_EQ(dir.Read("never.mif"), "");
}

TEST(Mif, DmtfLayoutWithoutTheSuiteLibraries) {
    // The library must be absent next to the binaries, so this golden file records what the DMTF
    // layout writes without it.
    ASSERT_EQ(GetFileAttributesA((BinDir() + "PellProd.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    TempDir dir;
    const std::string file = dir.Path() + "dmtf.mif";
    EXPECT_EQ(CMIF::Create(file.c_str()), 1);
    EXPECT_EQ(CMIF::WriteStatus(file.c_str(), "SN-0042", 1, "Setup aborted"), 1);
    std::string content = dir.Read("dmtf.mif");
    ASSERT_EQ(WithoutDateTime(content), Golden("dmtf_without_libraries.mif"));
    ASSERT_NE(content, Golden("dmtf_without_libraries.mif"));   // a real time stands in the file
}

TEST(Mif, DmtfLayoutWithProductNameAndVersionFromTheLibraries) {
    // Libraries are loaded from mif_libs only for this test; the guard is destroyed when the test
    // returns.
    DllDirectory libs(BinDir() + "mif_libs");
    TempDir dir;
    CMIF mif((dir.Path() + "dmtf.mif").c_str());   // no serial text: empty
    EXPECT_EQ(mif.Create(), 1);
    // In the member DMTF form the status comes first and the description second, the reverse of
    // the group form used earlier.
    EXPECT_EQ(mif.WriteStatus(0, "Installation Completed"), 1);
    EXPECT_EQ(WithoutDateTime(dir.Read("dmtf.mif")), Golden("dmtf_with_libraries.mif"));
}
