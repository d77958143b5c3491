// The engine's install profile: field grammar, section reading, the destination table and its
// resolution, the source list's order; the error summary and trace-line writers; the shared-file count.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sp_log.h"
#include "mender/error_report.h"
#include "mender/install/shared_dll_count.h"
#include "mender/profile/install_profile.h"
#include "mender/profile/profile_exception.h"
#include "mender/profile/profile_fields.h"
#include "mender/profile/profile_section.h"
#include "mender/run_state.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

std::string Fixture(const std::string& name) { return BinDir() + "fixtures\\profiles\\" + name; }

// ExtractProfileField numbers the bar-separated fields from 0 and returns false once the index
// passes the last field. Every value has at least one field, so "" has an empty field 0 but no
// field 1, and "a|b|" has three fields, the third empty. The field is set to "" when it is absent
// as well as when it is empty.
TEST(MenderProfileFields, SplitsAtBarsAndReadsNumbersLikeAtoi) {
    struct Case {
        const char* value;
        int n;
        bool present;
        const char* field;
    } cases[] = {
        {"a|b|c", 0, true, "a"},     {"a|b|c", 2, true, "c"},   {"a|b|c", 3, false, ""},
        {"a||c", 1, true, ""},       {"", 0, true, ""},         {"", 1, false, ""},
        {"a|b|", 2, true, ""},       {"only", 1, false, ""},
    };
    for (const Case& c : cases) {
        // The output starts as "junk" so the expectations show that the field is overwritten even
        // when the call returns false.
        std::string field = "junk";
        EXPECT_EQ(ExtractProfileField(c.value, c.n, &field), c.present) << c.value << " #" << c.n;
        EXPECT_EQ(field, c.field) << c.value << " #" << c.n;
    }
    // ProfileNumber reads like atoi: it skips leading spaces, takes one sign and stops at the
    // first non-digit, so "  -7x" gives -7. Text with no digits, such as "-", gives 0. Values out
    // of range are clamped to INT32_MAX or INT32_MIN instead of wrapping.
    struct Number {
        const char* text;
        int32_t value;
    } numbers[] = {{"42", 42},   {"  -7x", -7}, {"+3", 3},         {"abc", 0},
                   {"", 0},      {"-", 0},      {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
    for (const Number& n : numbers) EXPECT_EQ(ProfileNumber(n.text), n.value) << n.text;
    // The default is returned only for an absent field: "1|2" has fields 0 and 1, so index 5 gives
    // -1.
    EXPECT_EQ(ProfileNumberField("1|2", 5, -1), -1);
    EXPECT_EQ(ProfileNumberField("1||3", 1, -1), 0);   // present but empty: atoi gives 0
}

// The keys are written in descending name order while the values count upwards, so any sorting by
// the reader would break the pairing key(1999-i) = value(i).
TEST(MenderProfileSection, ReadsKeysInFileOrderAndCutsLongValues) {
    TempDir dir;
    std::ostringstream text;
    text << "[big]\r\n";
    for (int i = 0; i < 2000; ++i) text << "key" << (1999 - i) << "=value" << i << "\r\n";
    text << "[long]\r\nv=" << std::string(300, 'x') << "\r\n";
    std::string file = dir.Write("p.ini", text.str());

    CProfileSection big("big", file);
    ASSERT_EQ(big.Count(), 2000u);
    std::string key, value;
    int i = 0;
    // GetFirstEntry restarts the walk and GetNextEntry advances it, and both return false when no
    // entry is left. i counts the pairs that were read.
    for (bool more = big.GetFirstEntry(&key, &value); more; more = big.GetNextEntry(&key, &value), ++i) {
        ASSERT_EQ(key, "key" + std::to_string(1999 - i));
        ASSERT_EQ(value, "value" + std::to_string(i));
    }
    EXPECT_EQ(i, 2000);

    CProfileSection longValue("long", file);
    ASSERT_TRUE(longValue.GetFirstEntry(&key, &value));
    // A 300-character value comes back as 254 characters: the reader cuts long values instead of
    // failing.
    EXPECT_EQ(value, std::string(254, 'x'));
    EXPECT_FALSE(longValue.GetNextEntry(&key, &value));

    // A section missing from the file gives no first entry and does not throw.
    CProfileSection none("absent", file);
    EXPECT_FALSE(none.GetFirstEntry(&key, &value));
}

// LoadInstallProfile fills the process-wide MenderRunState, so the state is cleared on both sides
// of each test to keep tables from leaking between tests.
class MenderProfile : public ::testing::Test {
protected:
    void SetUp() override { MenderRunState().ClearProfile(); }
    void TearDown() override { MenderRunState().ClearProfile(); }
    // This is a reference to that shared state, not a copy, so the tests read exactly what the
    // loader wrote.
    CMenderRunState& state = MenderRunState();
};

TEST_F(MenderProfile, LoadsEverySectionAndOrdersTheSources) {
    LoadInstallProfile(Fixture("sample.ini"), state);

    // Destinations: predefined ones first, the profile's with missing fields at their defaults.
    ASSERT_EQ(state.m_destinations.size(), 8u);
    // The expected path for the predefined destination -2 is the Windows directory with a trailing
    // backslash added.
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    EXPECT_EQ(state.m_destinations.at(-2).m_strPath, std::string(windows) + "\\");
    EXPECT_EQ(state.m_destinations.at(0).m_nParent, -1);   // field 1 missing
    EXPECT_EQ(state.m_destinations.at(3).m_nParent, 6);
    EXPECT_EQ(state.m_destinations.at(9).m_nParent, 0);    // present but empty: 0
    EXPECT_EQ(state.m_destinations.at(9).m_strPath, "D:\\Tools");

    // The product folder, destination 0, has no parent to resolve from, so it is set explicitly
    // before resolution. The input has no trailing backslash, and the results below show one
    // added.
    SetDestinationPath(state.m_destinations, 0, "C:\\Product");
    ResolveDestinations(state.m_destinations);
    // Destination 3 names parent 6, which is resolved later in the table, so resolution has to
    // repeat until nothing changes.
    EXPECT_EQ(GetDestinationPath(state.m_destinations, 3), "C:\\Product\\Sub\\Bin\\");   // parent later: next pass
    EXPECT_EQ(GetDestinationPath(state.m_destinations, 6), "C:\\Product\\Sub\\");
    EXPECT_EQ(GetDestinationPath(state.m_destinations, 7), std::string(windows) + "\\Fonts\\");
    // Destination 9 keeps its own absolute path "D:\Tools" although its parent field reads 0. It
    // only gains the trailing backslash.
    EXPECT_EQ(GetDestinationPath(state.m_destinations, 9), "D:\\Tools\\");

    // A product folder set again reaches its sub-folders at the next resolution.
    SetDestinationPath(state.m_destinations, 0, "E:\\Moved\\");
    // "E:\Moved\" already ends with a backslash, and the resolved sub-paths show no doubled
    // separator.
    ResolveDestinations(state.m_destinations);
    EXPECT_EQ(GetDestinationPath(state.m_destinations, 3), "E:\\Moved\\Sub\\Bin\\");

    // Groups, with missing flags clear and nothing selected yet.
    ASSERT_EQ(state.m_groups.size(), 2u);
    const CFileGroup& server = state.m_groups.at("server");   // names compare without case
    EXPECT_EQ(server.m_strText1, "Server files");
    EXPECT_EQ(server.m_strText2, "srv");
    EXPECT_TRUE(server.m_bFlag1);
    EXPECT_FALSE(server.m_bFlag2);
    EXPECT_TRUE(server.m_bFlag3);
    // No group is selected after loading. The test later selects one in place to show that sources
    // follow it.
    EXPECT_FALSE(server.m_bSelected);
    EXPECT_FALSE(state.m_groups.at("Agent").m_bFlag1);

    // Program items keyed by the lower-cased file name.
    ASSERT_EQ(state.m_programItems.count("manager.exe"), 1u);
    const CProgramItem& manager = state.m_programItems.at("manager.exe");
    EXPECT_EQ(manager.m_nIconIndex, 2);
    EXPECT_EQ(manager.m_nHotKey, -1);
    EXPECT_TRUE(manager.m_bMinimized);
    EXPECT_EQ(manager.m_strItemName, "Backup Manager");
    EXPECT_EQ(manager.m_strArguments, "/m");
    EXPECT_EQ(manager.m_strIconFile, "icons.dll");
    EXPECT_EQ(manager.m_strInstalledPath, "");
    EXPECT_EQ(state.m_programItems.at("console.exe").m_nHotKey, -1);   // missing field

    // Sources: order number, then the order flag, then the order they were read in (groups by name).
    std::vector<std::string> order;
    // m_sources holds pointers, and they are collected here in the container's iteration order.
    for (const auto& source : state.m_sources) order.push_back(source->m_strSourceName);
    EXPECT_EQ(order, (std::vector<std::string>{"early.dll", "agent.mf1", "core.mf1", "late.mf1"}));
    // The third source in that order is core.mf1.
    const CInstallMultiFile& core = **std::next(state.m_sources.begin(), 2);
    EXPECT_EQ(core.m_nSize, 1000u);
    EXPECT_EQ(core.m_nKind, CInstallMultiFile::kArchive);
    EXPECT_EQ(core.m_nFileCount, 3u);
    EXPECT_EQ(core.m_strText, "core");
    // The source's group pointer refers to the map's own entry, not a copy. Setting m_bSelected on
    // that entry therefore changes what core.IsSelected() returns.
    EXPECT_EQ(core.m_pGroup, &state.m_groups.at("Server"));
    const CInstallMultiFile& late = *state.m_sources.back();
    EXPECT_EQ(late.m_nOrder, 2);
    EXPECT_TRUE(late.m_bOrderFlag);
    EXPECT_EQ(late.m_nDestinationId, -1);   // missing field
    EXPECT_EQ(state.m_sources.front()->m_nDestinationId, 3);
    EXPECT_FALSE(core.IsSelected());
    state.m_groups.at("Server").m_bSelected = true;
    EXPECT_TRUE(core.IsSelected());

    ASSERT_EQ(state.m_diskettes.size(), 2u);
    EXPECT_EQ(state.m_diskettes[0].m_strLabel, "Disk 1");
    EXPECT_EQ(state.m_diskettes[0].m_strText, "first");
    EXPECT_EQ(state.m_diskettes[1].m_nNumber, 2);
}

// atLoad marks causes that LoadInstallProfile raises itself. The other profiles must load cleanly
// and fail only when their destinations are resolved.
TEST_F(MenderProfile, DamagedProfilesFailWithTheirCause) {
    struct Case {
        const char* fixture;
        int cause;
        bool atLoad;
    } cases[] = {
        {"no_destinations.ini", CInstallProfileException::kNoDestinations, true},
        {"empty_destinations.ini", CInstallProfileException::kNoDestinations, true},
        {"missing_parent.ini", CInstallProfileException::kUnresolved, false},
        {"cycle.ini", CInstallProfileException::kUnresolved, false},
        {"not_there.ini", CInstallProfileException::kNoDestinations, true},
    };
    // Each case must throw either at load or at resolution: reaching ADD_FAILURE means nothing
    // threw. A missing file is reported as kNoDestinations, the same cause as a profile with no
    // destinations.
    for (const Case& c : cases) {
        try {
            LoadInstallProfile(Fixture(c.fixture), state);
            EXPECT_FALSE(c.atLoad) << c.fixture << " loaded";
            SetDestinationPath(state.m_destinations, 0, "C:\\Product");
            ResolveDestinations(state.m_destinations);
            ADD_FAILURE() << c.fixture << " resolved";
        } catch (const CInstallProfileException& e) {
            EXPECT_EQ(e.m_cause, c.cause) << c.fixture;
        }
    }
}

TEST_F(MenderProfile, UnknownOrFolderlessDestinationIsAnErrorNamingIt) {
    InitDestinations(state.m_destinations);
    // An empty product path leaves destination 0 without a folder even after resolution.
    SetDestinationPath(state.m_destinations, 0, "");   // a product folder nobody found
    ResolveDestinations(state.m_destinations);
    // Both an identifier absent from the table (12) and a present but folderless one (0) must
    // throw kUnresolved, with the detail text containing "destination <id>".
    for (int16_t id : {int16_t(12), int16_t(0)}) {
        try {
            GetDestinationPath(state.m_destinations, id);
            ADD_FAILURE() << id;
        } catch (const CInstallProfileException& e) {
            EXPECT_EQ(e.m_cause, CInstallProfileException::kUnresolved);
            EXPECT_NE(e.m_strDetail.find("destination " + std::to_string(id)), std::string::npos) << e.m_strDetail;
        }
    }
}

// The cases trace RequiredSpace. For "1000|1|3", three half clusters (3 × 4096 / 2 = 6144) are
// added to the 1000 bytes, giving 7144. For "8193|0|0", 8193 bytes need three whole 4096-byte
// clusters, giving 12288. A cluster size of 0 returns the byte size unrounded, and a size of 0
// gives 0.
TEST(MenderSources, RequiredSpaceByClusters) {
    struct Case {
        const char* line;
        uint32_t cluster;
        uint64_t space;
    } cases[] = {
        {"1000|1|3", 4096, 4096 * 3 / 2 + 1000},  // several files: half a cluster each
        {"1000|0|1", 4096, 4096},                  // one file: whole clusters
        {"8192|0|1", 4096, 8192},
        {"8193|0|0", 4096, 12288},
        {"1000|0|1", 0, 1000},
        {"0|0|1", 512, 0},
    };
    for (const Case& c : cases) {
        // The name is arbitrary, and no group is attached.
        CInstallMultiFile source("x", c.line, nullptr);
        EXPECT_EQ(source.RequiredSpace(c.cluster), c.space) << c.line << " / " << c.cluster;
    }
}

// The summary file goes into the parent of the host's folder: C:\sp\nt\setup.exe gives
// C:\sp\SpError.txt. A host one level down or at the drive root both land at C:\, and UNC paths
// follow the same rule.
TEST(MenderErrorReport, SummaryBesideTheHostFolderCountsEveryError) {
    struct Case {
        const char* host;
        const char* file;
    } cases[] = {
        {"C:\\sp\\nt\\setup.exe", "C:\\sp\\SpError.txt"},
        {"C:\\sp\\setup.exe", "C:\\SpError.txt"},
        {"C:\\setup.exe", "C:\\SpError.txt"},
        {"\\\\srv\\share\\sp\\nt\\setup.exe", "\\\\srv\\share\\sp\\SpError.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorSummaryPathFor(c.host), c.file) << c.host;

    TempDir dir;
    std::string file = dir.Path() + "SpError.txt";
    // The summary path is set for the two writes and reset to "" afterwards so that later tests do
    // not append to this file.
    SetErrorSummaryPath(file);
    WriteErrorSummary("first failure");
    WriteErrorSummary("second failure");
    SetErrorSummaryPath("");
    // The summary is an INI file with numbered keys ERROR1, ERROR2 and so on in section ERROR.
    // GetNumberOfErrors counts the entries, and GetErrors returns the last one written.
    EXPECT_EQ(GetNumberOfErrors(file), 2);
    char text[64] = {};
    GetPrivateProfileStringA("ERROR", "ERROR1", "", text, sizeof text, file.c_str());
    EXPECT_STREQ(text, "first failure");
    EXPECT_EQ(GetErrors(file), "second failure");
}

TEST(MenderErrorReport, TraceLinesCarryTheirPrefixAndAreCut) {
    // The marker built from the process id and the tick count keeps lines that earlier runs left
    // in the shared log from matching.
    std::string unique = "engine-line-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    WriteErrorLine(unique + std::string(400, 'e'));
    WriteWarningLine(unique + "-warned");
    // The log is read in binary so that the "\r\n" ends stay intact for the search below.
    std::ifstream log(SpLogPath(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    size_t error = all.find("--> ERROR: " + unique);
    ASSERT_NE(error, std::string::npos);
    size_t end = all.find("\r\n", error);
    // After its "--> ERROR: " prefix, the over-long message is kept to exactly 260 characters.
    EXPECT_EQ(end - (error + std::string("--> ERROR: ").size()), 260u);
    EXPECT_NE(all.find("--> WARNING: " + unique + "-warned\r\n"), std::string::npos);
}

TEST(MenderSharedDllCount, CountsWritesBackAndRefusesOtherTypes) {
    RegistrySandbox registry;
    const std::string key = CSharedDllCount::kKey;
    {
        // Two increments on a value that does not exist yet leave 2 in the registry once the
        // object is gone: the count is written back when the object is destroyed.
        CSharedDllCount count("C:\\x\\a.dll");   // neither key nor value yet
        EXPECT_EQ(count.Count(), 0u);
        EXPECT_FALSE(count.IsInUse());
        count.Increment();
        count.Increment();
    }
    EXPECT_EQ(registry.GetDword(key, "C:\\x\\a.dll"), 2u);   // the key was created for it
    {
        CSharedDllCount count("C:\\x\\a.dll");
        EXPECT_EQ(count.Count(), 2u);
        // Three decrements from 2 stop at 0, and a count of 0 removes the value instead of storing
        // 0.
        count.Decrement();
        count.Decrement();
        count.Decrement();   // never below 0
        EXPECT_EQ(count.Count(), 0u);
    }
    EXPECT_FALSE(registry.ValueExists(key, "C:\\x\\a.dll"));

    // A string value is not read as a count. Count gives 0, LastError gives 1804, and the value is
    // left unchanged.
    registry.SetString(key, "C:\\x\\b.dll", "3");
    {
        CSharedDllCount count("C:\\x\\b.dll");
        EXPECT_EQ(count.Count(), 0u);
        EXPECT_EQ(count.LastError(), 1804);
    }
    EXPECT_EQ(registry.GetString(key, "C:\\x\\b.dll"), "3");   // not counted, not removed
}

}  // namespace
