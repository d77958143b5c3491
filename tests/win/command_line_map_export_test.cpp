// The command-line map as callers of the library use it: built inside tackle.dll, read by the caller.
#include "tackle/command_line_map.h"

#include <gtest/gtest.h>

#include <string>

// A switch written as "-r:HOST" reads back HOST, and one given with no value reads back a default
// file name; text 0 is the program path, so size() counts the path and two switches.
TEST(CommandLineMapExport, BuiltInTheLibraryAndReadByTheCaller) {
    CCommandLineMap settings("C:\\Sp\\setup.exe -r:HOST -SMSInstall", '-');
    std::string value;
    EXPECT_TRUE(settings.GetSwitch("r", value, nullptr));
    EXPECT_EQ(value, "HOST");
    EXPECT_TRUE(settings.GetSwitch("SMSInstall", value, nullptr));
    EXPECT_EQ(value, "NORVALE.ICF");
    EXPECT_TRUE(settings.GetText(0, value));
    EXPECT_EQ(value, "C:\\Sp\\setup.exe");
    EXPECT_EQ(settings.size(), 3u);

    // In the update variant with '/', a value follows the letter at once and its quotes are
    // removed; a switch that is absent reads back false.
    CCommandLineMap update("/i\"C:\\Sp Files\\update.icf\" /Q /r\"HOST\"", '/', CCommandLineMap::kUpdateVariant);
    EXPECT_TRUE(update.GetSwitch('i', value, nullptr));
    EXPECT_EQ(value, "C:\\Sp Files\\update.icf");
    EXPECT_TRUE(update.GetSwitch('Q', value, nullptr));
    EXPECT_EQ(value, "NORVALE.ICF");
    EXPECT_TRUE(update.GetSwitch('r', value, nullptr));
    EXPECT_EQ(value, "HOST");
    EXPECT_FALSE(update.GetSwitch('u'));
}
