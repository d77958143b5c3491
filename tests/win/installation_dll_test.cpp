// The installation library bridge: all six entry points or nothing, arguments and answers passed
// through, and copies that each hold their own reference on the library.
#include "tackle/installation_dll.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/win/support/run_program.h"

namespace {

void ExpectAllNotLoaded(CInstallationObject& object) {
    int flag = 5;
    char buf[16] = "same";
    unsigned long word = 1;
    EXPECT_EQ(object.Install(&word), 0xFFFFFFFFu);
    EXPECT_EQ(object.UnInstall(), 0xFFFFFFFFu);
    EXPECT_EQ(object.IsInstalled(&flag), 0xFFFFFFFFu);
    EXPECT_EQ(object.IsInstalledVersionNewer(&flag), 0xFFFFFFFFu);
    EXPECT_EQ(object.GetDebugErrorString(1, buf, sizeof buf), 0xFFFFFFFFu);
    EXPECT_EQ(object.GetInstallPath(buf, sizeof buf), 0xFFFFFFFFu);
    EXPECT_EQ(flag, 5);
    EXPECT_STREQ(buf, "same");
}

TEST(InstallationDll, KeepsALibraryOnlyWithAllSixEntryPoints) {
    CInstallationDll dll;
    EXPECT_EQ(dll.Module(), nullptr);
    ExpectAllNotLoaded(dll);
    EXPECT_EQ(dll.Unload(), 0u);

    EXPECT_EQ(dll.Load((BinDir() + "no_such_library.dll").c_str()), static_cast<unsigned long>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(dll.Module(), nullptr);

    const std::string partial = BinDir() + "fake_install_partial.dll";
    EXPECT_EQ(dll.Load(partial.c_str()), static_cast<unsigned long>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(dll.Module(), nullptr);
    ExpectAllNotLoaded(dll);
    EXPECT_EQ(GetModuleHandleA(partial.c_str()), nullptr);   // released again
}

TEST(InstallationDll, PassesArgumentsAndAnswersThrough) {
    const std::string full = BinDir() + "fake_install_full.dll";
    {
        CInstallationDll dll;
        ASSERT_EQ(dll.Load(full.c_str()), 0u);
        EXPECT_EQ(dll.Module(), GetModuleHandleA(full.c_str()));
        CInstallationObject& object = dll;
        unsigned long word = 41;
        EXPECT_EQ(object.Install(&word), 42u);
        EXPECT_EQ(object.UnInstall(), 3010u);
        int flag = 7;
        EXPECT_EQ(object.IsInstalled(&flag), 11u);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(object.IsInstalledVersionNewer(&flag), 12u);
        EXPECT_EQ(flag, 0);
        char buf[32];
        EXPECT_EQ(object.GetDebugErrorString(1603, buf, sizeof buf), 32u);
        EXPECT_STREQ(buf, "error 1603");
        EXPECT_EQ(object.GetInstallPath(buf, 8), 7u);   // the library honours the size it is given
        EXPECT_STREQ(buf, "C:\\Inst");

        // Loading another library replaces the first; a failed load leaves nothing loaded.
        EXPECT_NE(dll.Load((BinDir() + "fake_install_partial.dll").c_str()), 0u);
        ExpectAllNotLoaded(dll);
        EXPECT_EQ(GetModuleHandleA(full.c_str()), nullptr);
        ASSERT_EQ(dll.Load(full.c_str()), 0u);
    }
    EXPECT_EQ(GetModuleHandleA(full.c_str()), nullptr);   // the destructor unloaded it
}

TEST(InstallationDll, CopiesHoldTheirOwnReference) {
    const std::string full = BinDir() + "fake_install_full.dll";
    auto original = std::make_unique<CInstallationDll>();
    ASSERT_EQ(original->Load(full.c_str()), 0u);
    CInstallationDll copy(*original);
    CInstallationDll assigned;
    assigned = *original;
    EXPECT_EQ(copy.Module(), original->Module());
    EXPECT_EQ(assigned.Module(), original->Module());

    original.reset();   // the copies still work
    EXPECT_EQ(copy.UnInstall(), 3010u);
    EXPECT_EQ(assigned.UnInstall(), 3010u);
    EXPECT_EQ(copy.Unload(), 0u);
    ExpectAllNotLoaded(copy);
    EXPECT_NE(GetModuleHandleA(full.c_str()), nullptr);   // still held by the assigned one
    assigned = copy;                                       // assigning an empty object releases it
    ExpectAllNotLoaded(assigned);
    EXPECT_EQ(GetModuleHandleA(full.c_str()), nullptr);

    CInstallationDll empty;
    CInstallationDll emptyCopy(empty);
    ExpectAllNotLoaded(emptyCopy);
}

}  // namespace
