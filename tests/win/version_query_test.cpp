// Version queries over real version libraries: the option version library and test builds of it that
// answer other texts, answer nothing, lack the exports, or are missing.
#include <gtest/gtest.h>

#include "tackle/version_query.h"
#include "tests/win/support/run_program.h"

TEST(VersionQuery, AnswersOfEachLibrary) {
    struct Case {
        const char* library;
        const char* version;
        const char* build;
        unsigned short versionWord;
        unsigned short buildNumber;
        unsigned long versionBuild;
    } cases[] = {
        {"gauge.dll", "9.0", "2000", 0x900, 2000, 0x07D00900},
        {"version_661.dll", "6.61", "1234", 0x63D, 1234, 0x04D2063D},
        {"version_7.dll", "7", "", 0x700, 0, 0x700},
        {"gauge_blank.dll", "", "", 0, 0, 0},             // answers nothing
        {"tackle.dll", "", "", 0, 0, 0},                  // no such exports
        {"no_such_version_library.dll", "", "", 0, 0, 0},  // missing
        {"", "", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        EXPECT_EQ(TackleGetVersionString(c.library), c.version);
        EXPECT_EQ(TackleGetBuildString(c.library), c.build);
        EXPECT_EQ(TackleGetVersionNumber(c.library), c.versionWord);
        EXPECT_EQ(TackleGetBuildNumber(c.library), c.buildNumber);
        EXPECT_EQ(TackleGetVersionBuildNumber(c.library), c.versionBuild);
    }
}

TEST(VersionQuery, LibraryNamedByFullPathIsLoadedFromThere) {
    TempDir dir;
    std::string copy = dir.Path() + "elsewhere.dll";
    ASSERT_TRUE(CopyFileA((BinDir() + "version_661.dll").c_str(), copy.c_str(), FALSE));
    EXPECT_EQ(TackleGetVersionBuildNumber(copy), 0x04D2063Du);
    // Released again: the file can be deleted.
    EXPECT_TRUE(DeleteFileA(copy.c_str()));
}

TEST(VersionQuery, OverlongAnswerIsCutAndHarmless) {
    // gauge_long writes a 300-character build text: far beyond the suite's 32-character field.
    std::string build = TackleGetBuildString("gauge_long.dll");
    EXPECT_EQ(build.size(), 31u);
}
