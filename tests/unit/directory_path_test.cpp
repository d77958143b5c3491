// Where a path is split into directories to create, with the double-byte rule of the code page.
#include <gtest/gtest.h>

#include "tackle/directory_path.h"

namespace {

bool NoLeadBytes(unsigned char) { return false; }
// Lead bytes of a double-byte code page (Shift-JIS ranges).
bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

using Points = std::vector<std::string>;

}  // namespace

TEST(DirectoryPath, SplitPointsTable) {
    struct Case {
        const char* path;
        bool lastIsFile;
        Points points;
    } cases[] = {
        {"C:\\a\\b\\c\\d", false, {"C:\\a", "C:\\a\\b", "C:\\a\\b\\c", "C:\\a\\b\\c\\d"}},
        {"C:\\a\\b\\", false, {"C:\\a", "C:\\a\\b"}},
        {"C:\\a\\b\\\\", false, {"C:\\a", "C:\\a\\b"}},
        {"C:\\", false, {"C:\\"}},
        {"C:\\a\\setup.log", true, {"C:\\a"}},
        {"setup.log", true, {}},
        {"a\\b", false, {"a", "a\\b"}},
        {"\\\\server\\share\\dir\\sub", false, {"\\\\server\\share\\dir", "\\\\server\\share\\dir\\sub"}},
        {"\\\\server\\share", false, {}},
        {"\\top\\dir", false, {"\\top", "\\top\\dir"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirectoryCreationPoints(c.path, c.lastIsFile, NoLeadBytes), c.points) << c.path;
}

TEST(DirectoryPath, BackslashAsSecondByteOfADoubleByteCharacterIsNoSplitPoint) {
    // 0x95 0x5C is one character whose second byte is a backslash.
    const std::string path = "C:\\\x95\\x\\y";
    EXPECT_EQ(DirectoryCreationPoints(path, false, ShiftJisLeadByte), (Points{"C:\\\x95\\x", path}));
    // Read as single bytes the same text splits after 0x95.
    EXPECT_EQ(DirectoryCreationPoints(path, false, NoLeadBytes), (Points{"C:\\\x95", "C:\\\x95\\x", path}));
    // A name that ends in such a character keeps its last byte.
    EXPECT_EQ(DirectoryCreationPoints("C:\\d\\\x95\\", false, ShiftJisLeadByte), (Points{"C:\\d", "C:\\d\\\x95\\"}));
    EXPECT_EQ(DirectoryCreationPoints("C:\\d\\\x95\\\\f.txt", true, ShiftJisLeadByte),
              (Points{"C:\\d", "C:\\d\\\x95\\"}));
}
