/*
 * Writes raw REG_MULTI_SZ bytes with RegSetValueExA and checks the texts QueryMultiString splits
 * them into; for a value of another type or a missing value it must answer false and leave the
 * vector as it was.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/registry_key.h"
#include "tests/win/support/registry_sandbox.h"

TEST(RegistryMultiString, ReadsEveryTextOfTheList) {
    RegistrySandbox sandbox;
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\SpTest"), ERROR_SUCCESS);
    // Each case pairs the exact stored bytes, with their length given so embedded NULs survive,
    // with the texts expected back.
    struct Case {
        std::string bytes;
        std::vector<std::string> texts;
    } cases[] = {
        {std::string("OVSDBEngine\0RpcSs\0\0", 20), {"OVSDBEngine", "RpcSs"}},
        {std::string("\0", 1), {}},
        {std::string("Tcpip", 5), {"Tcpip"}},                     // stored without its NULs
        {std::string("A\0\0B\0\0", 6), {"A"}},                    // an empty text ends the list
    };
    // Every case overwrites the same value, so each query sees only that case's bytes.
    for (const Case& c : cases) {
        ASSERT_EQ(RegSetValueExA(key.Handle(), "DependOnService", 0, REG_MULTI_SZ,
                                 reinterpret_cast<const BYTE*>(c.bytes.data()), static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS);
        // Prefilled with "old" so the check proves the query replaces the list rather than
        // appending to it.
        std::vector<std::string> texts = {"old"};
        EXPECT_TRUE(key.QueryMultiString("DependOnService", &texts));
        EXPECT_EQ(texts, c.texts);
    }
    // A REG_SZ value, to show that a plain string is refused as a multi-string.
    key.SetString("Text", "x");
    std::vector<std::string> untouched = {"old"};
    EXPECT_FALSE(key.QueryMultiString("Text", &untouched));
    EXPECT_FALSE(key.QueryMultiString("Missing", &untouched));
    EXPECT_EQ(untouched, std::vector<std::string>{"old"});
}
