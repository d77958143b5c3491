// Program Files directory, Windows Installer version and Small Business Server checks.
#include <gtest/gtest.h>

#include <string>

#include "tackle/machine_checks.h"
#include "tests/win/support/registry_sandbox.h"

TEST(MachineChecks, SmallBusinessServer2000) {
    struct Case {
        const char* suite;
        const char* version;
        int result;
    } cases[] = {
        {"SBS", "2000", 1}, {"sbs", "2000", 1}, {"SBS", "4.5", 0}, {"BackOffice", "2000", 0},
        {nullptr, "2000", 0}, {"SBS", nullptr, 0},
    };
    // Each case gets a fresh sandbox and sets only the values it names. The suite name matches in
    // either case, while a missing suite name or version, or another suite or version, gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suite ? c.suite : "-") + " " + (c.version ? c.version : "-"));
        RegistrySandbox registry;
        registry.CreateKey("SOFTWARE\\Microsoft\\BackOffice");
        if (c.suite) registry.SetString("SOFTWARE\\Microsoft\\BackOffice", "SuiteName", c.suite);
        if (c.version) registry.SetString("SOFTWARE\\Microsoft\\BackOffice", "Version", c.version);
        EXPECT_EQ(IsSBS2000(), c.result);
    }
    // With no key at all, the check also returns 0.
    RegistrySandbox empty;
    EXPECT_EQ(IsSBS2000(), 0);
}

TEST(MachineChecks, ProgramFilesFromTheShellOrTheRegistry) {
    char path[MAX_PATH];
    unsigned long size = sizeof path;
    // Called without a registry root, it must return 0 and a path that exists on this machine.
    ASSERT_EQ(NVSetGetProgramFilesPath(path, &size), 0);
    EXPECT_NE(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES) << path;

    RegistrySandbox registry;
    size = sizeof path;
    // Inside the sandbox the value is missing, so the registry form returns ERROR_FILE_NOT_FOUND.
    // Once the value is set the path comes back exactly, and a zero-size buffer makes the call
    // fail.
    EXPECT_EQ(NVSetGetProgramFilesPath(path, &size, HKEY_LOCAL_MACHINE), ERROR_FILE_NOT_FOUND);
    registry.SetString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "E:\\Apps");
    size = sizeof path;
    EXPECT_EQ(NVSetGetProgramFilesPath(path, &size, HKEY_LOCAL_MACHINE), 0);
    EXPECT_STREQ(path, "E:\\Apps");
    size = 0;
    EXPECT_NE(NVSetGetProgramFilesPath(path, &size, HKEY_LOCAL_MACHINE), 0);
}

TEST(MachineChecks, WindowsInstallerVersion) {
    // This system's installer library reports a version well past 2.0.
    EXPECT_EQ(IsMsiVersionOK(nullptr), 1);
    // An unreachable machine name gives 0.
    EXPECT_EQ(IsMsiVersionOK("NO-SUCH-MACHINE-7"), 0);
}
