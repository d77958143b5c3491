// The branding library replaces the suite's registry root strings; without it the defaults return.
// The test library lives in bin\brander, found only while that folder is the current directory.
#include <gtest/gtest.h>

#include <string>

#include "tackle/computer.h"
#include "tackle/pell_registry.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

// Switches the process's current directory for the object's lifetime and restores the saved one on
// destruction, so a brace scope bounds the stretch in which the branding library can be loaded.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path) {
        // The directory is saved before the switch so the destructor can return to it; if the
        // switch fails, EXPECT records the failure and the destructor still restores the saved
        // path.
        GetCurrentDirectoryA(MAX_PATH, saved_);
        EXPECT_TRUE(SetCurrentDirectoryA(path.c_str())) << path;
    }
    ~CurrentDirectory() { SetCurrentDirectoryA(saved_); }

private:
    char saved_[MAX_PATH];
};

// Builds a product record with code 133 and version 9.0.build and returns its kSize bytes as a
// registry binary value; for example, Record(3000) is what GetNorvaleBuildNumber later reads back
// as 3000.
std::vector<uint8_t> Record(uint16_t build) {
    tagProductStruct record;
    record.SetProductCode(133);
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(9, 0, build));
    return std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize);
}

}  // namespace

// Both the branded and the default keys are filled, with different builds (3000 against 2000) and
// home folders, so every read shows which root the object used.
TEST(PellRegistryBranding, BrandedStringsReplaceTheDefaultsAndGoAgainWithoutTheLibrary) {
    RegistrySandbox registry;
    registry.SetBinary("SOFTWARE\\Testbrand\\Branded Backup\\Products", "LumoraAB", Record(3000));
    registry.SetString("SOFTWARE\\Testbrand\\Branded Backup\\Core\\Path", "HOME", "C:\\Branded");
    registry.SetBinary("SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products", "LumoraAB", Record(2000));
    registry.SetString("SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Base\\Path", "HOME", "C:\\Default");
    {
        CurrentDirectory brander(BinDir() + "brander");
        // The root strings are set when a CPellRegistry is constructed: this one is made while the
        // branding library can be found, so the static getters below return the branded keys.
        CPellRegistry pell;
        EXPECT_EQ(CPellRegistry::m_sPellamarKey, "SOFTWARE\\Testbrand");
        EXPECT_STREQ(CPellRegistry::GetNorvaleKey(), "SOFTWARE\\Testbrand\\Branded Backup");
        EXPECT_STREQ(CPellRegistry::GetNorvaleBaseKey(), "SOFTWARE\\Testbrand\\Branded Backup\\Core");
        EXPECT_STREQ(CPellRegistry::GetProductsKey(), "SOFTWARE\\Testbrand\\Branded Backup\\Products");
        EXPECT_STREQ(CPellRegistry::GetAgentKey(), "SOFTWARE\\Testbrand\\Branded Backup\\ClientAgent\\Common");
        EXPECT_STREQ(CPellRegistry::GetLumoraProdKey(), "Branded Backup");
        // 3000 can only come from the branded Products key, so the lookup went through the branded
        // root.
        EXPECT_EQ(pell.GetNorvaleBuildNumber(), 3000);
        EXPECT_STREQ(pell.GetNorvaleHomeDir(), "C:\\Branded");
        // Writers follow the branded keys too.
        EXPECT_TRUE(CPellRegistry::AddNorvaleKey("Extra"));
        EXPECT_TRUE(registry.KeyExists("SOFTWARE\\Testbrand\\Branded Backup\\Extra"));
    }
    // This object is made after the directory is restored, and the statics return to the defaults,
    // so the branded strings do not outlive the construction that set them.
    CPellRegistry pell;
    EXPECT_EQ(CPellRegistry::m_sPellamarKey, "SOFTWARE\\Orvindel");
    EXPECT_STREQ(CPellRegistry::GetNorvaleKey(), "SOFTWARE\\Orvindel\\Lumora Norvale Backup");
    EXPECT_STREQ(CPellRegistry::GetNorvaleBaseKey(), "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Base");
    EXPECT_STREQ(CPellRegistry::GetLumoraProdKey(), "Lumora Norvale Backup");
    EXPECT_STREQ(CPellRegistry::GetLumoraProdName(), "LumoraAB");
    // 2000 and C:\Default come only from the default keys filled at the top of the test.
    EXPECT_EQ(pell.GetNorvaleBuildNumber(), 2000);
    EXPECT_STREQ(pell.GetNorvaleHomeDir(), "C:\\Default");
}

// The answer comes from the library while it is loadable: 1 for all of 5.0.0 and 4.0.6, 0 for
// 4.0.5, and 0 without it.
TEST(PellRegistryBranding, WindowsVersionCheckIsTheLibrarysAnswer) {
    EXPECT_EQ(CComputer::IsWindowsVersionOK(5, 0, 0), 0);   // no library: not OK
    CurrentDirectory brander(BinDir() + "brander");
    EXPECT_EQ(CComputer::IsWindowsVersionOK(5, 0, 0), 1);
    // Under the test library only the third argument differs between this call and the next: 6
    // gives 1 and 5 gives 0.
    EXPECT_EQ(CComputer::IsWindowsVersionOK(4, 0, 6), 1);
    EXPECT_EQ(CComputer::IsWindowsVersionOK(4, 0, 5), 0);
}
