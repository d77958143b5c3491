/*
 * Checks the status-message helpers: four formats that join a machine name and fields with
 * backslashes, the length cut, the choice of mailslot path, and the identifier looked up from a
 * library file name. Each test compares a helper's result with literal expectations, and no state
 * is shared between them.
 */
#include "tackle/status_message.h"

#include <gtest/gtest.h>

#include <string>

using namespace status_message;

TEST(StatusMessage, FormsJoinFieldsWithBackslashes) {
    EXPECT_EQ(FormatA("HOST", 1, 1, 24), "HOST\\1\\1\\24");
    // 0xFFFFFFFF prints as -1, so the second field is written as signed. A null text becomes an
    // empty field.
    EXPECT_EQ(FormatA("", 0xFFFFFFFFu, 2, 65535), "\\-1\\2\\65535");
    EXPECT_EQ(FormatB("HOST", 2, 1, "Copying Files ...", 37), "HOST\\2\\1\\Copying Files ...\\37");
    EXPECT_EQ(FormatB("HOST", 2, 1, nullptr, 0), "HOST\\2\\1\\\\0");
    // The text is copied as it stands, not used as a format, so "%s" stays in the output.
    EXPECT_EQ(FormatC("HOST", 3, 0, "a%sb", "c"), "HOST\\3\\0\\a%sb\\c");
    EXPECT_EQ(FormatC("HOST", 3, 0, nullptr, nullptr), "HOST\\3\\0\\\\");
    EXPECT_EQ(FormatD("HOST", 4, 1, "t", 5, 6), "HOST\\4\\1\\t\\Reserved String\\5\\6");
}

TEST(StatusMessage, MessagesOver260CharactersAreCutTo259) {
    struct Case {
        size_t in, out;
    } cases[] = {{0, 0}, {259, 259}, {260, 260}, {261, 259}, {5000, 259}};
    for (const Case& c : cases) {
        std::string message(c.in, 'm');
        EXPECT_EQ(Cut(message).size(), c.out) << c.in;
    }
    std::string text(400, 'x');
    std::string message = FormatB("HOST", 1, 1, text.c_str(), 1);
    EXPECT_EQ(message, ("HOST\\1\\1\\" + text).substr(0, 259));
}

TEST(StatusMessage, LocalMailslotForThisComputerOrUnknownNames) {
    struct Case {
        const char* local;
        const char* machine;
        const char* path;
    } cases[] = {
        {"HOST", "HOST", "\\\\.\\mailslot\\status"},
        {"HOST", "host", "\\\\.\\mailslot\\status"},
        {"Host", "hOST", "\\\\.\\mailslot\\status"},
        {"", "SERVER1", "\\\\.\\mailslot\\status"},      // local name unknown
        {"HOST", nullptr, "\\\\.\\mailslot\\status"},
        {"HOST", "", "\\\\.\\mailslot\\status"},
        {"HOST", "SERVER1", "\\\\SERVER1\\mailslot\\status"},
        {"HOST", "HOST2", "\\\\HOST2\\mailslot\\status"},
    };
    // The local path is used when the names match ignoring case, or when either name is empty or
    // null. Otherwise the machine name goes into the path.
    for (const Case& c : cases)
        EXPECT_EQ(MailslotPath(c.local, c.machine), c.path) << c.local << " / " << (c.machine ? c.machine : "null");
}

TEST(StatusMessage, ProductIdentifierByLibraryNameIgnoringCase) {
    EXPECT_EQ(ProductIdentifier("NvSrvSetupUI.dll"), 24);
    EXPECT_EQ(ProductIdentifier("nvnwsetupui.DLL"), 105);
    EXPECT_EQ(ProductIdentifier("NvNw2SetupUI.dll"), 105);
    EXPECT_EQ(ProductIdentifier("NvDba2SetupUI.dll"), 99);
    // Only the whole file name matches: without ".dll" the result is 0.
    EXPECT_EQ(ProductIdentifier("NvSqlSetupUI"), 0);
    EXPECT_EQ(ProductIdentifier(""), 0);
    EXPECT_EQ(ProductIdentifier("Other.dll"), 0);
}
