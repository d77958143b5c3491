/*
 * Exercises CSetupInf, which SetNorvalesetupINFName points at a SETUP.INF. That call reads the
 * file's entries, makes the file's folder the process's current directory, and turns file-name
 * entries into absolute paths resolved against that folder. Getters then answer from the values
 * kept by the last read, and a missing or sparse later file leaves some of them in place. A
 * fixture saves and restores the current directory, since both construction and the setter change
 * it.
 */
#include "tackle/setup_inf.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/win/support/run_program.h"

namespace {

// A trailing backslash is added so the result compares equal to TempDir::Path() and BinDir(),
// which the tests join file names onto.
std::string CurrentDirectory() {
    char dir[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof dir, dir);
    std::string text(dir);
    if (!text.empty() && text.back() != '\\') text += '\\';
    return text;
}

// Restores the process's current directory, which the reader changes.
class SetupInfTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = CurrentDirectory(); }
    void TearDown() override { SetCurrentDirectoryA(saved_.c_str()); }
    std::string saved_;
};

// CRLF lines as a real INF file has. Agent's ten digits and Bad's empty upper bound probe
// build-range parsing, and MSMSetup climbs to the parent folder.
const char kFullInf[] =
    "[Components]\r\n"
    "DataMigration=1\r\n"
    "NMXFrameWork=2\r\n"
    "NMXFrameWorkSetupFileName=nmx\\setup.exe\r\n"
    "OV_IE5InstallFileName=ie5\\ie5setup.exe\r\n"
    "ConfigFile=conf.ini\r\n"
    "MSISetup=Agent.msi\r\n"
    "MSMSetup=..\\merge.msm\r\n"
    "[Support]\r\n"
    "ProductName=NorvaleIT Backup Server\r\n"
    "SetupFileName=setup.exe\r\n"
    "[Setup]\r\n"
    "ProdSubType=3\r\n"
    "ProductType=24\r\n"
    "LicenseTextFile=license.txt\r\n"
    "[BuildNumber]\r\n"
    "Server=800,900\r\n"
    "Agent=1234567890\r\n"
    "Bad=800,\r\n";

}  // namespace

TEST_F(SetupInfTest, ReadsEveryEntryAndMakesFileNamesAbsolute) {
    TempDir dir;
    dir.Write("SETUP.INF", kFullInf);
    CSetupInf inf;
    // The setter reports 1 whether or not the file exists; see the missing-file test.
    EXPECT_EQ(inf.SetNorvalesetupINFName((dir.Path() + "SETUP.INF").c_str()), 1);
    ASSERT_EQ(inf.IsFileFound(), 1);
    // The folder of the file becomes the current directory.
    EXPECT_STREQ(CurrentDirectory().c_str(), dir.Path().c_str());

    EXPECT_EQ(inf.IsHSMAvailable(), 1);
    EXPECT_EQ(inf.IsNMXFWAvailable(), 2);
    EXPECT_STREQ(inf.GetNMXFWSetupFileName(), "nmx\\setup.exe");   // plain text, not a file name
    EXPECT_STREQ(inf.GetSetupProductName(), "NorvaleIT Backup Server");
    EXPECT_STREQ(inf.GetSetupFileName(), "setup.exe");
    // Relative file names become absolute under the INF's folder.
    EXPECT_EQ(inf.GetIE5InstallFileName(), dir.Path() + "ie5\\ie5setup.exe");
    EXPECT_EQ(inf.GetConfigFileName(), dir.Path() + "conf.ini");
    EXPECT_EQ(inf.GetMsiFileName(), dir.Path() + "Agent.msi");
    // The parent is cut at the backslash before the trailing one, e.g. "C:\T\x\" gives "C:\T\",
    // because "..\" climbs one folder.
    std::string parent = dir.Path().substr(0, dir.Path().find_last_of('\\', dir.Path().size() - 2) + 1);
    EXPECT_EQ(inf.GetMsmFileName(), parent + "merge.msm");
    EXPECT_EQ(inf.GetLicenseTextFileName(), dir.Path() + "license.txt");
    EXPECT_EQ(inf.GetProductSubType(), 3);
    EXPECT_EQ(inf.GetProductType(), 24);
}

TEST_F(SetupInfTest, BuildRangesFromTheBuildNumberSection) {
    TempDir dir;
    dir.Write("SETUP.INF", kFullInf);
    CSetupInf inf;
    inf.SetNorvalesetupINFName((dir.Path() + "SETUP.INF").c_str());
    struct Case {
        const char* product;
        int low, high, result;
    } cases[] = {
        {"Server", 800, 900, 1},
        {"Agent", 123456789, 123456789, 1},   // cut to its first nine characters
        {"Bad", 800, 0, 0},
        {"Missing", 0, 0, 0},
        {"server", 800, 900, 1},              // keys are found regardless of case
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at -1, so each row proves the call writes both. A missing or empty
        // product sets both to 0, and "800," yields 800 and 0 with result 0.
        int low = -1, high = -1;
        EXPECT_EQ(inf.GetUpdateBuildNoRange(c.product, &low, &high), c.result) << c.product;
        EXPECT_EQ(low, c.low) << c.product;
        EXPECT_EQ(high, c.high) << c.product;
    }
}

TEST_F(SetupInfTest, MissingFileLeavesDefaults) {
    TempDir dir;
    CSetupInf inf;
    // Even for a missing file the current directory still moves to its folder.
    EXPECT_EQ(inf.SetNorvalesetupINFName((dir.Path() + "SETUP.INF").c_str()), 1);
    EXPECT_EQ(inf.IsFileFound(), 0);
    EXPECT_STREQ(CurrentDirectory().c_str(), dir.Path().c_str());
    EXPECT_EQ(inf.IsHSMAvailable(), 0);
    EXPECT_EQ(inf.IsNMXFWAvailable(), 0);
    EXPECT_STREQ(inf.GetSetupProductName(), "");
    EXPECT_STREQ(inf.GetMsiFileName(), "");
    EXPECT_EQ(inf.GetProductSubType(), -1);
    EXPECT_EQ(inf.GetProductType(), 0);
    int low = -1, high = -1;
    EXPECT_EQ(inf.GetUpdateBuildNoRange("Server", &low, &high), 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
}

TEST_F(SetupInfTest, AnswersAreKeptWhenALaterReadYieldsNothing) {
    TempDir full, sparse, none;
    full.Write("SETUP.INF", kFullInf);
    // The sparse file has an out-of-range ProdSubType, a non-numeric ProductType, no Support
    // section and no NMXFrameWork key.
    sparse.Write("SETUP.INF", "[Setup]\r\nProdSubType=5\r\nProductType=x\r\n[Components]\r\nDataMigration=0\r\n");
    CSetupInf inf;
    inf.SetNorvalesetupINFName((full.Path() + "SETUP.INF").c_str());
    EXPECT_EQ(inf.IsNMXFWAvailable(), 2);
    EXPECT_EQ(inf.IsHSMAvailable(), 1);
    EXPECT_STREQ(inf.GetSetupProductName(), "NorvaleIT Backup Server");
    std::string msi = inf.GetMsiFileName();

    inf.SetNorvalesetupINFName((sparse.Path() + "SETUP.INF").c_str());
    // Text entries the sparse file lacks keep their earlier answers, while numbers from a found
    // file are all replaced, even by defaults.
    EXPECT_STREQ(inf.GetSetupProductName(), "NorvaleIT Backup Server");
    EXPECT_EQ(inf.GetMsiFileName(), msi);
    EXPECT_EQ(inf.IsHSMAvailable(), 0);          // found: the value read counts
    EXPECT_EQ(inf.IsNMXFWAvailable(), 0);        // found, key missing: 0
    EXPECT_EQ(inf.GetProductSubType(), -1);      // 5 is out of range
    EXPECT_EQ(inf.GetProductType(), 0);          // not a number

    inf.SetNorvalesetupINFName((full.Path() + "SETUP.INF").c_str());
    EXPECT_EQ(inf.IsNMXFWAvailable(), 2);
    inf.SetNorvalesetupINFName((none.Path() + "SETUP.INF").c_str());
    // A file that is not found updates nothing.
    EXPECT_EQ(inf.IsNMXFWAvailable(), 2);        // not found: the value cached before

    // A copy carries the kept answers and the file name.
    CSetupInf copy(inf);
    EXPECT_STREQ(copy.GetSetupProductName(), "NorvaleIT Backup Server");
    EXPECT_STREQ(copy.GetFileName(), inf.GetFileName());
}

TEST_F(SetupInfTest, DefaultIsSetupInfBesideTheProgram) {
    TempDir dir;
    SetCurrentDirectoryA(dir.Path().c_str());
    CSetupInf inf;
    // The default constructor picks SETUP.INF beside the program and moves the current directory
    // there, away from the folder set just before.
    EXPECT_EQ(inf.GetFileName(), BinDir() + "SETUP.INF");
    EXPECT_EQ(CurrentDirectory(), BinDir());
    // A null name keeps that default.
    inf.SetNorvalesetupINFName(nullptr);
    EXPECT_EQ(inf.GetFileName(), BinDir() + "SETUP.INF");
}

TEST_F(SetupInfTest, RelativeNameIsTakenFromTheCurrentDirectory) {
    TempDir dir;
    dir.Write("SETUP.INF", kFullInf);
    SetCurrentDirectoryA(dir.Path().c_str());
    CSetupInf inf;   // moves to the program's folder
    inf.SetNorvalesetupINFName((dir.Path() + "SETUP.INF").c_str());
    // Constructing moves the directory to the program's folder again, so the test moves back
    // before giving a relative name. That name resolves against the current directory at call
    // time.
    CSetupInf relative;
    ASSERT_EQ(CurrentDirectory(), BinDir());
    SetCurrentDirectoryA(dir.Path().c_str());
    relative.SetNorvalesetupINFName("SETUP.INF");
    EXPECT_EQ(relative.IsFileFound(), 1);
    EXPECT_EQ(relative.GetFileName(), dir.Path() + "SETUP.INF");
    EXPECT_EQ(relative.GetProductType(), 24);
}
