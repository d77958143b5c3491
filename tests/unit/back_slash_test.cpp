// The trailing-backslash helpers on folder paths.
#include "tackle/back_slash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BackSlash, TrimAndAppendTable) {
    struct Case {
        const char* input;
        const char* trimmed;
        const char* appended;
    } cases[] = {
        {"", "", ""},
        {"\\", "", ""},                        // nothing but backslashes trims to empty, stays empty
        {"\\\\\\", "", ""},
        {"C:", "C:", "C:\\"},
        {"C:\\", "C:", "C:\\"},
        {"C:\\Program Files\\\\\\", "C:\\Program Files", "C:\\Program Files\\"},
        {"\\\\server\\share", "\\\\server\\share", "\\\\server\\share\\"},   // leading ones stay
        {"dir\\sub/", "dir\\sub/", "dir\\sub/\\"},                       // only backslashes count
        {"a\\ \\", "a\\ ", "a\\ \\"},                                     // a blank is not trimmed
    };
    for (const Case& c : cases) {
        std::string trimmed = c.input;
        EXPECT_EQ(TrimTailBackSlash(trimmed), static_cast<int>(strlen(c.trimmed))) << c.input;
        EXPECT_EQ(trimmed, c.trimmed) << c.input;
        std::string appended = c.input;
        EXPECT_EQ(AppendBackSlash(appended), static_cast<int>(strlen(c.appended))) << c.input;
        EXPECT_EQ(appended, c.appended) << c.input;
        // Appending is idempotent.
        EXPECT_EQ(AppendBackSlash(appended), static_cast<int>(strlen(c.appended))) << c.input;
        EXPECT_EQ(appended, c.appended) << c.input;
    }
}

}  // namespace
