// The registry layer, inside a sandboxed HKLM.
#include "common/registry_key.h"

#include <gtest/gtest.h>

#include "tests/win/support/registry_sandbox.h"

namespace {

// One key written through one handle and read through another; reads of the wrong type must fail
// and leave the outputs untouched.
TEST(RegistryKey, ReadsWhatItWritesAndRefusesOtherTypes) {
    RegistrySandbox sandbox;
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Product"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetString("Path", "C:\\Program Files\\Product"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDword("Count", 3), ERROR_SUCCESS);
    // The zero inside the record checks that binary reads keep every byte, not just those up to a
    // NUL.
    const uint8_t record[] = {1, 2, 0, 4};
    EXPECT_EQ(key.SetBinary("Record", record, sizeof record), ERROR_SUCCESS);

    RegistryKey reader;
    ASSERT_EQ(reader.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Product"), ERROR_SUCCESS);
    std::string text = "unchanged";
    DWORD number = 99;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(reader.QueryString("Path", &text));
    EXPECT_EQ(text, "C:\\Program Files\\Product");
    EXPECT_TRUE(reader.QueryDword("Count", &number));
    EXPECT_EQ(number, 3u);
    EXPECT_TRUE(reader.QueryBinary("Record", &bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>(record, record + 4));

    // Reset so the failing queries below can be shown to change nothing.
    text = "unchanged";
    number = 99;
    EXPECT_FALSE(reader.QueryString("Count", &text));   // a DWORD is not text
    EXPECT_FALSE(reader.QueryDword("Path", &number));
    EXPECT_FALSE(reader.QueryString("Missing", &text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(number, 99u);
    EXPECT_TRUE(reader.HasValue("Record"));
    EXPECT_FALSE(reader.HasValue("Missing"));
    // Expected in sorted order, which differs from the order the values were written (Path, Count,
    // Record).
    EXPECT_EQ(reader.ValueNames(), (std::vector<std::string>{"Count", "Path", "Record"}));

    RegistryKey missing;
    // A missing key fails to open with ERROR_FILE_NOT_FOUND, stays closed, and writes through it
    // answer ERROR_INVALID_HANDLE.
    EXPECT_EQ(missing.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.SetString("x", "y"), ERROR_INVALID_HANDLE);
}

TEST(RegistryKey, DeleteTreeRemovesEveryLevel) {
    RegistrySandbox sandbox;
    // Three levels under A plus the sibling D, so the delete has to walk more than one branch.
    sandbox.SetString("SOFTWARE\\Maker\\A\\B\\C", "v", "1");
    sandbox.SetString("SOFTWARE\\Maker\\A\\D", "v", "2");
    sandbox.SetString("SOFTWARE\\Maker\\Keep", "v", "3");
    RegistryKey maker;
    ASSERT_EQ(maker.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker"), ERROR_SUCCESS);
    // Only direct children are listed: A and Keep, not B, C or D.
    EXPECT_EQ(maker.SubKeyNames(), (std::vector<std::string>{"A", "Keep"}));
    EXPECT_EQ(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\A"), ERROR_SUCCESS);
    EXPECT_FALSE(sandbox.KeyExists("SOFTWARE\\Maker\\A"));
    EXPECT_TRUE(sandbox.KeyExists("SOFTWARE\\Maker\\Keep"));
    // Deleting a tree that is already gone reports ERROR_FILE_NOT_FOUND rather than success.
    EXPECT_EQ(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\A"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
