// Installing the pack's sources for real: archives built by mfpack, version libraries that differ in
// their version resource, files in use, volume sets whose next volume is elsewhere or missing, damaged
// members, plain sources, the record of installed files and the shared counts.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/registry_key.h"
#include "common/sp_log.h"
#include "mender/archive/exceptions.h"
#include "mender/error_report.h"
#include "mender/install/file_placement.h"
#include "mender/install/install_entry.h"
#include "mender/install/install_multi_file.h"
#include "mender/install/install_observer.h"
#include "mender/install/installed_file_log.h"
#include "mender/removal/patch_removal.h"
#include "mender/removal/registry_record.h"
#include "mender/removal/run_journal.h"
#include "mender/module.h"
#include "mender/profile/profile_exception.h"
#include "mender/resource.h"
#include "mender/run_state.h"
#include "tackle/computer.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/service_pack.h"
#include "tests/win/support/window_driver.h"

namespace {

// Windows keeps per-path DWORD reference counts for shared files under this key; the tests read
// the count the engine sets for each file it installs.
const char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// Created empty in SetUp so the engine can write values here; the in-use test reads a Reboot DWORD
// of 1 from it after a file was moved aside.
const char kQuillonKey[] = "SOFTWARE\\Orvindel\\Quillon";

// "ab12cd34.dll": the name an in-use file is moved aside to.
bool IsAsideName(const std::string& name, const std::string& extension) {
    // The name must be exactly eight characters plus the extension, and end in that extension:
    // "ab12cd34.dll" with ".dll" is 12 = 8 + 4 long. With an empty extension only a bare
    // eight-character name passes, as for "README".
    if (name.size() != 8 + extension.size() || name.compare(8, std::string::npos, extension) != 0) return false;
    // Only the first eight characters are checked for hex digits; the cast to unsigned char keeps
    // isxdigit defined for bytes above 127.
    for (int i = 0; i < 8; ++i)
        if (!isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

void SetWriteTime(const std::string& path, int64_t secondsFrom1970) {
    // Opened for attribute writes only, with read and write sharing, so the time can be set even
    // while another handle has the file open.
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    ULARGE_INTEGER t;
    // Converts Unix seconds to a FILETIME count: add the 11644473600 seconds between 1601 and
    // 1970, then scale to 100-nanosecond units. For example, 1000000000 becomes (1000000000 +
    // 11644473600) × 10000000 = 126444736000000000.
    t.QuadPart = static_cast<ULONGLONG>(secondsFrom1970 + 11644473600LL) * 10000000ULL;
    FILETIME ft = {t.LowPart, t.HighPart};
    // Only the last-write time changes; the creation and access times are passed as null and stay
    // as they are.
    SetFileTime(file, nullptr, nullptr, &ft);
    CloseHandle(file);
}

// Produces the same bytes for the same size and seed, so a test can rebuild the expected content;
// for example, Text(30000, 3) is compared with the installed big.txt.
std::string Text(size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned x = seed;
    for (char& c : out) {
        // A linear congruential step with the classic C rand constants; the state wraps modulo
        // 2^32 in unsigned arithmetic.
        x = x * 1103515245u + 12345u;
        // The string holds 33 characters, so (x >> 16) % 33 can pick any of them, including CR and
        // LF, which gives text with line breaks.
        c = "setup engine volume member pack\r\n"[(x >> 16) % 33];
    }
    return out;
}

// Stands in for the user interface: it counts progress, records every warning instead of showing
// it, and answers with fields that the tests set before a run.
class RecordingObserver : public CInstallObserver {
public:
    struct Warning {
        unsigned messageId;
        std::string argument;
        std::string errorClass;
        int cause;
    };
    void SetCurrentEntry(CMultiFileEntry* entry) override { current = entry; }
    // Sums the bytes the engine reports; the plain-source test expects the total of both installs,
    // 12 + 15.
    void AddDone(uint64_t bytes) override { done += bytes; }
    void RefreshProgress() override { ++refreshes; }
    bool IsAborted() const override { return aborted; }
    void Abort() override { aborted = true; }
    // The cause comes first from the exception as CXException::FromException converts it. It is
    // then replaced by the CFileException's own m_cause when the error is one. The class name
    // comes from what(), which the tests compare with names such as "CFileException".
    bool WarningContinue(unsigned messageId, const std::exception& error, const std::string& argument) override {
        std::unique_ptr<CXException> x = CXException::FromException(error);
        int cause = x->m_cause;
        if (auto* f = dynamic_cast<const CFileException*>(&error)) cause = f->m_cause;
        warnings.push_back({messageId, argument, error.what(), cause});
        // Returning false is how a test makes the engine stop; the damaged-member test expects
        // aborted to be set afterwards.
        return answerContinue;
    }
    // Defaults to true, so a missing source ends the run without a dialog; the prompt fixture
    // clears it so the insert-disk dialog can appear.
    bool IsBatch() const override { return batch; }

    CMultiFileEntry* current = nullptr;
    uint64_t done = 0;
    int refreshes = 0;
    bool aborted = false;
    bool answerContinue = true;
    bool batch = true;
    std::vector<Warning> warnings;
};

class MenderInstall : public ::testing::Test {
protected:
    // Each test gets its own temporary tree: sources go under src, the Windows, system and default
    // destinations under win, sys and dest, and packing input under stage.
    void SetUp() override {
        for (const char* sub : {"src\\", "win\\", "sys\\", "dest\\", "stage\\", "other\\"}) {
            CreateDirectoryA((root.Path() + sub).c_str(), nullptr);
        }
        src = root.Path() + "src\\";
        win = root.Path() + "win\\";
        sys = root.Path() + "sys\\";
        dest = root.Path() + "dest\\";
        stage = root.Path() + "stage\\";
        // state is the process-wide run state, so the profile is cleared before the destination
        // table is rebuilt, and the previous source folder is saved for TearDown.
        state.ClearProfile();
        InitDestinations(state.m_destinations);
        SetDestinationPath(state.m_destinations, kDestWindows, win);
        SetDestinationPath(state.m_destinations, kDestSystem, sys);
        // Destination 0 is the default folder; the tests pack members for 0, for -2 (expected in
        // win) and for -3 (expected in sys).
        SetDestinationPath(state.m_destinations, 0, dest);
        // Resolution runs after all paths are set; a test that adds a destination later, such as
        // destination 5, must resolve again.
        ResolveDestinations(state.m_destinations);
        savedSourceFolder = state.m_strSourceFolder;
        state.m_strSourceFolder = src;
        group.m_strName = "Server";
        group.m_bSelected = true;
        // Errors go to a summary file in the test's own tree, which GetErrors and
        // GetNumberOfErrors read back.
        SetErrorSummaryPath(errorFile());
        registry.CreateKey(kSharedDlls);
        registry.CreateKey(kQuillonKey);
    }
    void TearDown() override {
        // Undoes SetUp's changes to shared state in reverse order: the summary path first, then
        // the saved source folder, then the profile.
        SetErrorSummaryPath("");
        state.m_strSourceFolder = savedSourceFolder;
        state.ClearProfile();
    }

    std::string errorFile() const { return root.Path() + "SpError.txt"; }

    // Copies files into the staging folder under their member names and packs them into src\archive.
    void Pack(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& members,
              const std::string& switches) {
        // A member with an empty source path must already be in stage under its name; the loop
        // copies only the members given a path.
        std::string list;
        for (const auto& [name, from] : members) {
            if (!from.empty()) {
                ASSERT_TRUE(CopyFileA(from.c_str(), (stage + name).c_str(), FALSE)) << from;
            }
            list += " \"" + stage + name + "\"";
        }
        // Every path is quoted because the temporary tree may contain spaces; the archive is
        // written straight into src, where Install looks for it.
        std::string command = "\"" + BinDir() + "mfpack.exe\" c " + switches + " \"" + src + archive + "\"" + list;
        // Waits up to 120000 ms; a failure to start or a nonzero exit fails the test and shows the
        // command line.
        ProgramResult result = RunProgram(command, 120000);
        ASSERT_TRUE(result.started);
        ASSERT_EQ(result.exitCode, 0u) << command;
    }

    void Install(const std::string& value, const std::string& name, CInstalledFileLog* record = nullptr) {
        // Each call builds a new source object, but the same observer and group are reused, so
        // warnings accumulate over all the installs in a test.
        CInstallMultiFile source(name, value, &group);
        source.InstallSource(observer, record);
    }

    // Prebuilt libraries that differ in their version resource, such as "100", "200", "200b" and
    // "none".
    std::string Lib(const char* variant) const { return BinDir() + "verlib_" + variant + ".dll"; }

    RegistrySandbox registry;
    TempDir root;
    std::string src, win, sys, dest, stage, savedSourceFolder;
    // A reference, not a copy: changes the engine makes, such as the new source folder the prompt
    // test checks, show up here.
    CMenderRunState& state = MenderRunState();
    CFileGroup group;
    RecordingObserver observer;
};

TEST_F(MenderInstall, ReplacesByVersionsThenTimes) {
    struct Case {
        const char* name;
        const char* existing;   // variant already in place, nullptr: none
        const char* incoming;
        const char* options;
        // Positive values make the file already in place later than the member; negative values
        // make it earlier.
        int existingTimeOffset;   // seconds relative to the new file's time
        bool expectNew;
    } cases[] = {
        {"new file", nullptr, "100", "newer", 0, true},
        {"newer version", "100", "200", "newer", 0, true},
        {"older version", "200", "100", "newer", -100, false},
        {"older version without newer", "200", "100", "", 100, true},
        {"new without version", "200", "none", "newer", -100, false},
        {"existing without version", "none", "100", "newer", 100, true},
        {"equal versions, existing later", "200", "200b", "newer", 100, false},
        {"equal versions, equal times", "200", "200b", "newer", 0, true},
        {"equal versions, existing earlier", "200", "200b", "newer", -100, true},
    };
    // The member and the existing file get times relative to this fixed instant, so each case's
    // ordering does not depend on when the files were copied.
    const int64_t kMemberTime = 1000000000;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh archive name per case keeps an archive from an earlier case from being installed
        // again.
        std::string archive = "case" + std::to_string(++n) + ".mf1";
        std::string staged = stage + "verlib.dll";
        ASSERT_TRUE(CopyFileA(Lib(c.incoming).c_str(), staged.c_str(), FALSE));
        SetWriteTime(staged, kMemberTime);
        // The options go quoted after -o; the empty option string packs the member without the
        // newer rule, which lets the older version replace a newer one.
        Pack(archive, {{"verlib.dll", ""}}, std::string("-d 0 -o \"") + c.options + "\"");
        std::string target = dest + "verlib.dll";
        // Removed first so each case starts with only the file it sets up, or with no file at all.
        DeleteFileA(target.c_str());
        if (c.existing) {
            ASSERT_TRUE(CopyFileA(Lib(c.existing).c_str(), target.c_str(), FALSE));
            SetWriteTime(target, kMemberTime + c.existingTimeOffset);
        }
        Install("0|1|1|0|-1", archive);
        // The observer is shared over all cases, so this checks that no case so far has warned.
        EXPECT_TRUE(observer.warnings.empty());
        EXPECT_FALSE(observer.aborted);
        EXPECT_EQ(FileText(target), FileText(Lib(c.expectNew ? c.incoming : c.existing)));
        // Only the target may remain; any temporary file written during the replace must be gone.
        EXPECT_EQ(FilesIn(dest), std::vector<std::string>{"verlib.dll"});   // no temporary file left
    }
    EXPECT_GT(observer.refreshes, 0);
}

TEST_F(MenderInstall, WindowsFolderMemberFoundInSystemFolderMovesThere) {
    // The Windows-folder member already exists in the system folder; the test expects it to be
    // removed there and written to win.
    WriteBytes(sys + "old.dll", "old system copy");
    WriteBytes(stage + "old.dll", "new windows copy");
    Pack("win.mf1", {{"old.dll", ""}}, "-d -2");
    Install("0|1|1|0|-1", "win.mf1");
    EXPECT_TRUE(observer.warnings.empty());
    EXPECT_FALSE(Exists(sys + "old.dll"));
    EXPECT_EQ(FileText(win + "old.dll"), "new windows copy");
    EXPECT_TRUE(FilesIn(sys).empty());
}

TEST_F(MenderInstall, FileInUseIsMovedAsideAndDeletedAtRestart) {
    std::string target = dest + "verlib.dll";
    // The holder program is given the target and a marker path; the test waits for the marker
    // before it relies on the file being held.
    ASSERT_TRUE(CopyFileA(Lib("100").c_str(), target.c_str(), FALSE));
    std::string ready = root.Path() + "held";
    HANDLE holder = StartProgram("\"" + BinDir() + "library_holder.exe\" \"" + target + "\" \"" + ready + "\"");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(window_driver::WaitUntil([&] { return Exists(ready); }));
    // Confirms the hold: a delete must fail while the holder runs.
    ASSERT_FALSE(DeleteFileA(target.c_str()));   // really in use

    ASSERT_TRUE(CopyFileA(Lib("200").c_str(), (stage + "verlib.dll").c_str(), FALSE));
    Pack("inuse.mf1", {{"verlib.dll", ""}}, "-d 0");
    Install("0|1|1|0|-1", "inuse.mf1");
    EXPECT_TRUE(observer.warnings.empty());
    EXPECT_EQ(FileText(target), FileText(Lib("200")));   // the new file is in place at once
    std::string aside;
    // Whatever name other than verlib.dll is left in dest is taken as the moved-aside old file.
    for (const std::string& name : FilesIn(dest))
        if (name != "verlib.dll") aside = name;
    EXPECT_TRUE(IsAsideName(aside, ".dll")) << aside;
    EXPECT_EQ(FilesIn(dest).size(), 2u);
    EXPECT_EQ(registry.GetDword(kQuillonKey, "Reboot"), 1u);

    TerminateProcess(holder, 0);
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);

    // The delete waits in the machine's own list, past the test's redirected HKEY_LOCAL_MACHINE.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    HKEY session = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                            &session),
              ERROR_SUCCESS);
    // A 1 MiB buffer for the multi-string value; on return, size holds the number of bytes read.
    std::vector<char> pending(1 << 20);
    DWORD size = static_cast<DWORD>(pending.size()), type = 0;
    LONG read = RegQueryValueExA(session, "PendingFileRenameOperations", nullptr, &type,
                                 reinterpret_cast<BYTE*>(pending.data()), &size);
    RegCloseKey(session);
    ASSERT_EQ(read, ERROR_SUCCESS);
    std::string list(pending.data(), size);
    // Both sides are lowercased so the match does not depend on how the engine cased the path.
    for (char& c : list) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::string asidePath = dest + aside;
    for (char& c : asidePath) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // substr(2) drops the drive letter and colon, so the entry matches whatever prefix the system
    // puts before the path.
    EXPECT_NE(list.find(asidePath.substr(2)), std::string::npos) << asidePath;

    // wineboot -r runs the restart processing, which carries out pending renames and deletes; the
    // test then waits up to 30000 ms for the aside file to vanish.
    ProgramResult reboot = RunProgram("wineboot.exe -r", 120000, "C:\\");
    ASSERT_TRUE(reboot.started);
    EXPECT_TRUE(window_driver::WaitUntil([&] { return !Exists(dest + aside); }, 30000)) << aside;
    EXPECT_EQ(FileText(target), FileText(Lib("200")));
}

TEST_F(MenderInstall, MemberThatCannotBePutInPlaceIsReported) {
    std::string target = dest + "locked.txt";
    WriteBytes(target, "old text");
    // Sharing only reads denies write and delete access to others, so the engine cannot replace or
    // move the file while this handle is open.
    HANDLE lock = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    WriteBytes(stage + "locked.txt", "new text");
    Pack("locked.mf1", {{"locked.txt", ""}}, "-d 0");
    Install("0|1|1|0|-1", "locked.mf1");
    // Closed only after the install, so the whole attempt runs into the lock.
    CloseHandle(lock);

    ASSERT_EQ(observer.warnings.size(), 1u);
    EXPECT_EQ(observer.warnings[0].messageId, IDS_CANNOT_INSTALL_FROM);
    EXPECT_EQ(observer.warnings[0].argument, "locked.mf1");
    EXPECT_STREQ(observer.warnings[0].errorClass.c_str(), "CFileException");
    // answerContinue is still true, so the run goes on after the one warning.
    EXPECT_FALSE(observer.aborted);   // the warning was answered with continue
    EXPECT_EQ(FileText(target), "old text");
    EXPECT_EQ(FilesIn(dest), std::vector<std::string>{"locked.txt"});   // the temporary file is gone
    EXPECT_EQ(GetNumberOfErrors(errorFile()), 1);
    EXPECT_NE(GetErrors(errorFile()).find("Cannot install files from 'locked.mf1'"), std::string::npos);
    std::string log = FileText(SpLogPath());
    // The detailed reason, with the target's full path, goes to the setup log, while the error
    // summary names only the archive.
    EXPECT_NE(log.find("ERROR: Cannot replace the file '" + target + "'"), std::string::npos);
}

TEST_F(MenderInstall, DamagedMemberContinuesOrCancels) {
    // Twenty thousand bytes of seeded text, so the changed byte falls inside stored data.
    std::string data = Text(20000, 7);
    WriteBytes(stage + "bad.txt", data);
    Pack("bad.mf1", {{"bad.txt", ""}}, "-m 2 -d 0");
    WriteBytes(stage + "good.txt", "good");
    Pack("good.mf1", {{"good.txt", ""}}, "-d 0");
    // One byte of the stored data changed: its checksum no longer matches.
    std::string archive = FileText(src + "bad.mf1");
    // XOR with 0x20 flips one bit and keeps the archive's length the same.
    archive[8 + 346 + 100] ^= 0x20;
    WriteBytes(src + "bad.mf1", archive);

    Install("0|1|1|0|-1", "bad.mf1");
    // Installed after the damaged archive to show that continuing past the warning still installs
    // later sources.
    Install("0|1|1|0|-1", "good.mf1");
    ASSERT_EQ(observer.warnings.size(), 1u);
    EXPECT_EQ(observer.warnings[0].argument, "bad.mf1");
    EXPECT_EQ(observer.warnings[0].errorClass, "CMultiFileException");
    // Cause 5 is what the engine reports for this damage; the summary text below reads it as a CRC
    // mismatch.
    EXPECT_EQ(observer.warnings[0].cause, 5);
    EXPECT_FALSE(observer.aborted);
    EXPECT_EQ(FilesIn(dest), std::vector<std::string>{"good.txt"});   // nothing of the damaged member
    EXPECT_EQ(GetErrors(errorFile()), "Cannot install files from 'bad.mf1': Archive file damaged (CRC Mismatch)");

    // From here the warning is answered with stop; the test expects Abort to have been called and
    // still nothing of the damaged member in dest.
    observer.answerContinue = false;
    Install("0|1|1|0|-1", "bad.mf1");
    EXPECT_TRUE(observer.aborted);
    EXPECT_EQ(FilesIn(dest), std::vector<std::string>{"good.txt"});
}

TEST_F(MenderInstall, PlainSourcesAndDestinationsThatInstallNothing) {
    WriteBytes(src + "readme.txt", "plain source");
    // The plain source's time is set so the test can check that the copy keeps it.
    SetWriteTime(src + "readme.txt", 1100000000);
    WriteBytes(src + "skip.txt", "never installed");
    Install("12|0|1|0|0", "readme.txt");
    // The last field, -1, makes this source install nothing, though its size still counts towards
    // done.
    Install("15|0|1|0|-1", "skip.txt");
    EXPECT_TRUE(observer.warnings.empty());
    EXPECT_EQ(FileText(dest + "readme.txt"), "plain source");
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExA((dest + "readme.txt").c_str(), GetFileExInfoStandard, &info));
    ULARGE_INTEGER t = {{info.ftLastWriteTime.dwLowDateTime, info.ftLastWriteTime.dwHighDateTime}};
    // Reverses SetWriteTime's conversion: 100-nanosecond units become seconds, then the
    // 1601-to-1970 offset is removed, giving back 1100000000.
    EXPECT_EQ(t.QuadPart / 10000000ULL - 11644473600ULL, 1100000000ULL);
    EXPECT_EQ(observer.done, 12u + 15u);
    EXPECT_EQ(FilesIn(dest), std::vector<std::string>{"readme.txt"});

    // Members for destination -1 are passed over; the next member still installs.
    WriteBytes(stage + "none.txt", "no destination");
    Pack("none.mf1", {{"none.txt", ""}}, "-d -1");
    WriteBytes(stage + "after.txt", "after");
    Pack("after.mf1", {{"after.txt", ""}}, "-d 0");
    // The second archive is appended without its first 8 bytes, so both.mf1 holds two members; the
    // third field of the value below is 2 to match.
    std::string both = FileText(src + "none.mf1") + FileText(src + "after.mf1").substr(8);
    WriteBytes(src + "both.mf1", both);
    Install("0|1|2|0|-1", "both.mf1");
    EXPECT_TRUE(observer.warnings.empty());
    EXPECT_EQ(FilesIn(dest), (std::vector<std::string>{"after.txt", "readme.txt"}));

    // A source name that leaves the source folder, and a destination no table holds, are errors:
    // nothing is written anywhere.
    WriteBytes(root.Path() + "outside.txt", "outside");
    WriteBytes(stage + "lost.txt", "lost");
    Pack("lost.mf1", {{"lost.txt", ""}}, "-d 12");
    // The current folder is saved to check that an undefined destination does not fall back to
    // writing there.
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    Install("7|0|1|0|0", "..\\outside.txt");
    Install("0|1|1|0|-1", "lost.mf1");
    ASSERT_EQ(observer.warnings.size(), 2u);
    EXPECT_EQ(observer.warnings[0].errorClass, "CFileException");
    EXPECT_EQ(observer.warnings[0].cause, CFileException::badPath);
    EXPECT_EQ(observer.warnings[1].errorClass, "CInstallProfileException");
    EXPECT_EQ(GetErrors(errorFile()),
              "Cannot install files from 'lost.mf1': Incomplete or missing profile. (destination 12 is not defined)");
    EXPECT_EQ(FilesIn(dest), (std::vector<std::string>{"after.txt", "readme.txt"}));
    EXPECT_FALSE(Exists(std::string(cwd) + "\\lost.txt"));

    // A destination folder that cannot be made (a file is in the way) is the source's error.
    SetDestinationPath(state.m_destinations, 5, dest + "readme.txt\\sub");
    // Destination 5 runs through readme.txt, which is a file, so the folder cannot be made;
    // readme.txt itself must be left as it was.
    ResolveDestinations(state.m_destinations);
    Install("12|0|1|0|5", "readme.txt");
    ASSERT_EQ(observer.warnings.size(), 3u);
    EXPECT_EQ(observer.warnings[2].errorClass, "CFileException");
    EXPECT_EQ(FileText(dest + "readme.txt"), "plain source");
}

TEST(MenderInstallEntry, TemporaryNamesKeepFolderAndExtension) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {{"lib.dll", ".dll"}, {"lib.v2.dll", ".dll"}, {"README", ""}};
    // The checks require the temporary name to sit in the target's folder and to end in only the
    // last extension. "lib.v2.dll" must give eight hex digits plus ".dll", and "README" a bare
    // eight-digit name.
    for (const Case& c : cases) {
        std::string temp = MakeTempName(dir.Path() + c.name);
        ASSERT_EQ(temp.compare(0, dir.Path().size(), dir.Path()), 0) << temp;
        EXPECT_TRUE(IsAsideName(temp.substr(dir.Path().size()), c.extension)) << temp;
    }
}

TEST_F(MenderInstall, MissingSourceInABatchRunAbortsWithoutAPrompt) {
    // Batch mode is on by default, so no dialog is shown; the test expects an abort with no
    // warning and the error written to the summary.
    Install("5|0|1|0|0", "absent.txt");
    EXPECT_TRUE(observer.aborted);
    EXPECT_TRUE(observer.warnings.empty());
    EXPECT_EQ(GetErrors(errorFile()), "Cannot find the file 'absent.txt' in '" + src + "'");
    EXPECT_TRUE(FilesIn(dest).empty());
}

// The insert-disk prompt from the engine's own resources, answered by a driver thread.
class MenderInstallPrompt : public MenderInstall {
protected:
    void SetUp() override {
        MenderInstall::SetUp();
        // The insert-disk dialog and its strings come from mender.dll, which is loaded here and
        // set as the engine's module.
        resources = LoadLibraryA((BinDir() + "mender.dll").c_str());
        ASSERT_NE(resources, nullptr);
        previous = MenderModule();
        SetMenderModule(resources);
        observer.batch = false;
        // 30000 bytes packed with -v 8192 span several volumes; the tests move or delete disk.mf2
        // and later volumes to force the prompt.
        WriteBytes(stage + "big.txt", Text(30000, 3));
        Pack("disk.mf1", {{"big.txt", ""}}, "-m 2 -v 8192 -d 0");
    }
    void TearDown() override {
        // The previous module is set back before the library is freed, so the engine is not left
        // pointing at the freed module.
        SetMenderModule(previous);
        if (resources) FreeLibrary(resources);
        MenderInstall::TearDown();
    }
    HMODULE resources = nullptr;
    HMODULE previous = nullptr;
};

TEST_F(MenderInstallPrompt, NextVolumeFromTheFolderTheUserEnters) {
    std::string other = root.Path() + "other\\";
    for (const char* volume : {"disk.mf2", "disk.mf3", "disk.mf4"})
        ASSERT_TRUE(MoveFileA((src + volume).c_str(), (other + volume).c_str())) << volume;
    std::string seenMessage;
    bool stayedOpen = false;
    std::thread driver([&] {
        // Looks only for an "Insert CD" window of this process, for up to 20000 ms; if none
        // appears, the thread ends and the expectations fail instead of hanging.
        HWND prompt = window_driver::WaitForWindow(nullptr, "Insert CD", 20000, nullptr, GetCurrentProcessId());
        if (!prompt) return;
        seenMessage = window_driver::ControlText(prompt, IDC_INSERT_DISK_MESSAGE);
        // The root folder holds none of the volumes, so OK must leave the dialog open; 500 ms
        // later the thread checks that it did.
        SetWindowTextA(GetDlgItem(prompt, IDC_INSERT_DISK_FOLDER), root.Path().c_str());   // not there
        window_driver::PressControl(prompt, IDOK);
        Sleep(500);
        stayedOpen = IsWindow(prompt) != FALSE;
        SetWindowTextA(GetDlgItem(prompt, IDC_INSERT_DISK_FOLDER), other.c_str());
        window_driver::PressControl(prompt, IDOK);
    });
    // The install blocks on the dialog in this thread while the driver thread answers it; the join
    // comes after, so the driver's results are set before they are checked.
    Install("30000|1|1|0|-1", "disk.mf1");
    driver.join();
    EXPECT_EQ(seenMessage, "Setup cannot find the file 'disk.mf2' on the drive and directory specified below. "
                           "Please insert the CD in this drive. If the files can be found in a different "
                           "location, type the location below or pick with Browse.");
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(observer.warnings.empty());
    EXPECT_FALSE(observer.aborted);
    EXPECT_EQ(FileText(dest + "big.txt"), Text(30000, 3));
    // Accepting a folder moves the run's source folder there, so the later volumes are read from
    // it; TearDown restores the saved folder.
    EXPECT_EQ(state.m_strSourceFolder, other);
}

TEST_F(MenderInstallPrompt, MissingVolumeCancelledAbortsTheRun) {
    DeleteFileA((src + "disk.mf2").c_str());
    std::thread driver([&] {
        HWND prompt = window_driver::WaitForWindow(nullptr, "Insert CD", 20000, nullptr, GetCurrentProcessId());
        // Cancel ends the run as an abort rather than as a warning.
        if (prompt) window_driver::PressControl(prompt, IDCANCEL);
    });
    Install("30000|1|1|0|-1", "disk.mf1");
    driver.join();
    EXPECT_TRUE(observer.aborted);
    EXPECT_TRUE(observer.warnings.empty());   // a cancel is no error to show
    EXPECT_TRUE(FilesIn(dest).empty());       // not even the temporary file of the member
}

TEST_F(MenderInstall, RecordsEveryRunPerProductAndRaisesSharedCountsOnce) {
    // One log file is shared by both products, each of which writes its own section.
    std::string log = root.Path() + "UNINPTCH.LOG";
    WriteBytes(stage + "common.dll", "shared library");
    WriteBytes(stage + "sys.dll", "system library");
    WriteBytes(stage + "one.txt", "first run only");
    Pack("shared.mf1", {{"common.dll", ""}}, "-d 0 -o shared");
    Pack("system.mf1", {{"sys.dll", ""}}, "-d -3");
    Pack("one.mf1", {{"one.txt", ""}}, "-d 0");

    // The second argument names the product whose records and section this object reads and
    // writes.
    CInstalledFileLog productA(log, "Server Agent - NT");
    Install("0|1|1|0|-1", "shared.mf1", &productA);
    Install("0|1|1|0|-1", "system.mf1", &productA);
    Install("0|1|1|0|-1", "one.mf1", &productA);
    // A second run of the same product installs the first two again.
    Install("0|1|1|0|-1", "shared.mf1", &productA);
    Install("0|1|1|0|-1", "system.mf1", &productA);
    // Another product shares the library.
    CInstalledFileLog productB(log, "Client Agent");
    Install("0|1|1|0|-1", "shared.mf1", &productB);
    ASSERT_TRUE(observer.warnings.empty());

    std::vector<CInstalledFileRecord> a = productA.Records();
    // Five installs for product A yield three records: installing the same member again does not
    // add another record.
    ASSERT_EQ(a.size(), 3u);
    std::vector<std::string> lines;
    for (const auto& r : a)
        lines.push_back(r.m_strGroup + "/" + r.m_strKey + "=" + std::to_string(r.m_nDestination) + "|" +
                        std::to_string(r.m_bInstalled) + "|" + std::to_string(r.m_bReplaced) + "|" +
                        std::to_string(r.m_bShared));
    // The second run replaced its own files; the record keeps what the first run found.
    EXPECT_EQ(lines, (std::vector<std::string>{"Server/common.dll=0|1|0|1", "Server/sys.dll=-3|1|0|0",
                                               "Server/one.txt=0|1|0|0"}));
    // Each destination used gets a line with its folder; for -3 that is the system folder.
    EXPECT_EQ(productA.DestinationLine(0), "|-1|" + dest);
    EXPECT_EQ(productA.DestinationLine(-3), "|-1|" + sys);
    ASSERT_EQ(productB.Records().size(), 1u);
    EXPECT_EQ(productB.Records()[0].m_strFileName, "common.dll");
    EXPECT_EQ(productA.Products(), (std::vector<std::string>{"Server Agent - NT", "Client Agent"}));

    // Once per product that installed it: the removal of each product takes one away.
    EXPECT_EQ(registry.GetDword(kSharedDlls, dest + "common.dll"), 2u);
    // common.dll stands at two because two products installed it; product A's second run did not
    // raise it again. sys.dll was packed without the shared option yet gets a count at destination
    // -3, while one.txt in the default folder gets none.
    EXPECT_EQ(registry.GetDword(kSharedDlls, sys + "sys.dll"), 1u);
    EXPECT_FALSE(registry.ValueExists(kSharedDlls, dest + "one.txt"));

    // The same file name for another destination gets a key of its own.
    WriteBytes(stage + "common.dll", "shared library, windows copy");
    Pack("shared2.mf1", {{"common.dll", ""}}, "-d -2 -o shared");
    Install("0|1|1|0|-1", "shared2.mf1", &productA);
    char value[64] = {};
    // The ":1" suffix is the key for the second common.dll record, whose destination, -2, differs
    // from the first.
    GetPrivateProfileStringA(productA.SectionName("Server").c_str(), "common.dll:1", "", value, sizeof value, log.c_str());
    EXPECT_STREQ(value, "-2|1|0|1");
}

// A run killed in the middle of a large member leaves every target whole (old or new) and nothing
// but the member being written under a temporary name.
TEST_F(MenderInstall, KilledRunLeavesNoHalfTarget) {
    // 16 MiB each, so writing big.bin lasts long enough to be caught and killed.
    std::string oldBig = Text(16 << 20, 11), newBig = Text(16 << 20, 12);
    WriteBytes(dest + "big.bin", oldBig);
    WriteBytes(dest + "a.txt", "old a");
    WriteBytes(stage + "a.txt", "new a");
    WriteBytes(stage + "big.bin", newBig);
    WriteBytes(stage + "z.txt", "new z");
    Pack("kill.mf1", {{"a.txt", ""}, {"big.bin", ""}, {"z.txt", ""}}, "-m 3 -d 0");

    // Folders without their last backslash: before a closing quote it would escape the quote.
    auto bare = [](const std::string& folder) { return folder.substr(0, folder.size() - 1); };
    HANDLE runner = StartProgram("\"" + BinDir() + "install_runner.exe\" \"" + bare(src) + "\" kill.mf1 \"" +
                                 bare(dest) + "\"");
    ASSERT_NE(runner, nullptr);
    // Looked for as often as the system lets this thread run: the member takes well under a second.
    auto writing = [&] {
            // A temporary .bin larger than 1 MiB means the runner is in the middle of writing the
            // large member.
            for (const std::string& name : FilesIn(dest)) {
                WIN32_FILE_ATTRIBUTE_DATA info;
                if (IsAsideName(name, ".bin") &&
                    GetFileAttributesExA((dest + name).c_str(), GetFileExInfoStandard, &info) &&
                    info.nFileSizeLow > (1u << 20))
                    return true;
            }
            return false;
    };
    bool caught = false;
    // Polls for at most 60000 ms; the unsigned subtraction keeps GetTickCount differences correct
    // across its wraparound.
    for (DWORD start = GetTickCount(); !caught && GetTickCount() - start < 60000;) {
        caught = writing();
        // If the runner exits before it is caught, the loop ends and the assertion below reports
        // its exit code.
        if (!caught && WaitForSingleObject(runner, 0) == WAIT_OBJECT_0) break;   // finished unseen
        Sleep(1);
    }
    // Killed whether or not it was caught, so no runner outlives the test; the exit code is read
    // only for the failure message.
    TerminateProcess(runner, 9);
    WaitForSingleObject(runner, 10000);
    DWORD exitCode = 0;
    GetExitCodeProcess(runner, &exitCode);
    CloseHandle(runner);
    ASSERT_TRUE(caught) << "the runner was never seen writing the large member; it ended with " << exitCode;

    std::string big = FileText(dest + "big.bin");
    // The target must be whole: exactly the old content or exactly the new.
    EXPECT_TRUE(big == oldBig || big == newBig);
    EXPECT_EQ(FileText(dest + "a.txt"), "new a");   // finished before the large member
    std::vector<std::string> names = FilesIn(dest);
    int temporary = 0;
    for (const std::string& name : names) {
        if (name == "big.bin" || name == "a.txt" || name == "z.txt") continue;
        EXPECT_TRUE(IsAsideName(name, ".bin")) << name;
        ++temporary;
    }
    // At most one temporary file may remain: the one being written when the runner died.
    EXPECT_LE(temporary, 1);
}

// ---- Keeping what a run replaces -------------------------------------------------------------------

// A run that keeps what it replaces: its journal records into a log of the test's own.
class KeepingRun : public MenderInstall {
protected:
    void SetUp() override {
        MenderInstall::SetUp();
        // Begins journaling into this fixture's log, so the files a run replaces are kept for a
        // rollback or a later removal.
        RunJournal().Begin(log);
    }
    void TearDown() override {
        // The run's backups are in the Windows folder, not in the test's own.
        CComputer::DeleteTree(RunJournal().BackupFolder().c_str());
        // Ended only after the backup folder was taken from the journal and deleted.
        RunJournal().End();
        MenderInstall::TearDown();
    }
    // Declared before log so it is initialized first; log is built from it.
    std::string logPath = root.Path() + "UNINPTCH.LOG";
    CInstalledFileLog log{logPath, "Server Agent - NT"};
};

TEST_F(KeepingRun, AFileInUseGoesIntoTheBackupAtTheRestartAndARemovalPutsItBack) {
    const std::string target = dest + "busy.dll";
    WriteBytes(target, "the product's busy.dll");
    // Open for nothing but its rename: its bytes cannot be copied now.
    HANDLE busy = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    // Sharing only delete lets the engine rename the file but not read it, so its bytes cannot be
    // copied into the backup yet; this failed copy confirms that.
    ASSERT_FALSE(CopyFileA(target.c_str(), (root.Path() + "probe").c_str(), FALSE));

    WriteBytes(stage + "busy.dll", "the patch's busy.dll");
    Pack("busy.mf1", {{"busy.dll", ""}}, "-d 0");
    Install("0|1|1|0|-1", "busy.mf1", &log);
    EXPECT_TRUE(observer.warnings.empty());
    EXPECT_EQ(FileText(target), "the patch's busy.dll");
    std::string kept, original;
    // The log already names the kept copy and the original path, although the copy itself appears
    // only after the restart.
    ASSERT_TRUE(log.KeptCopy(target, &kept, &original));
    EXPECT_EQ(original, target);
    EXPECT_EQ(kept.rfind(RunJournal().BackupFolder(), 0), 0u) << kept;
    EXPECT_FALSE(Exists(kept));   // not before the restart
    CloseHandle(busy);

    ProgramResult reboot = RunProgram("wineboot.exe -r", 120000, "C:\\");
    ASSERT_TRUE(reboot.started);
    // The restart's pending operations move the aside file into the backup folder.
    ASSERT_TRUE(window_driver::WaitUntil([&] { return Exists(kept); }, 30000)) << kept;
    EXPECT_EQ(FileText(kept), "the product's busy.dll");
    EXPECT_EQ(FilesIn(dest), std::vector<std::string>{"busy.dll"});   // the aside name went into the backup

    // Removal reads the kept copy from the log and puts it back over the patch's file.
    CRemovalResult removed = RemovePatchFiles(log, nullptr);
    EXPECT_EQ(removed.m_nRestored, 1);
    EXPECT_EQ(removed.m_nFailed, 0);
    EXPECT_EQ(FileText(target), "the product's busy.dll");
}

TEST_F(KeepingRun, RollBackPutsBackReplacedFilesRemovesAddedOnesAndTheirRecords) {
    WriteBytes(dest + "old.txt", "old text");
    WriteBytes(sys + "sysold.dll", "old system library");
    // The file already has a count of 2, to check that the install adds one and the rollback takes
    // it back to 2.
    registry.SetDword(kSharedDlls, sys + "sysold.dll", 2);
    WriteBytes(stage + "old.txt", "new text");
    WriteBytes(stage + "added.txt", "added text");
    WriteBytes(stage + "sysold.dll", "new system library");
    WriteBytes(stage + "sysnew.dll", "new system file");
    Pack("dest.mf1", {{"old.txt", ""}, {"added.txt", ""}}, "-d 0");
    Pack("sys.mf1", {{"sysold.dll", ""}, {"sysnew.dll", ""}}, "-d -3");
    Install("0|1|2|0|-1", "dest.mf1", &log);
    Install("0|1|2|0|-1", "sys.mf1", &log);
    ASSERT_TRUE(observer.warnings.empty());
    ASSERT_EQ(FileText(dest + "old.txt"), "new text");
    ASSERT_EQ(registry.GetDword(kSharedDlls, sys + "sysold.dll"), 3u);
    // Four records, one per member of the two archives, all of which the rollback must remove.
    ASSERT_EQ(log.Records().size(), 4u);

    // The expectations below require the rollback to restore replaced files, delete added ones,
    // reset the shared counts, and drop the run's records and backup folder.
    EXPECT_TRUE(RunJournal().RollBack());
    EXPECT_EQ(FileText(dest + "old.txt"), "old text");
    EXPECT_EQ(FileText(sys + "sysold.dll"), "old system library");
    EXPECT_EQ(FilesIn(dest), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(FilesIn(sys), std::vector<std::string>{"sysold.dll"});
    EXPECT_EQ(registry.GetDword(kSharedDlls, sys + "sysold.dll"), 2u);
    EXPECT_FALSE(registry.ValueExists(kSharedDlls, sys + "sysnew.dll"));
    // With both the records and the kept copies gone, a later removal has nothing of this run to
    // restore.
    EXPECT_TRUE(log.Records().empty());
    std::string kept, original;
    EXPECT_FALSE(log.KeptCopy(dest + "old.txt", &kept, &original));
    EXPECT_FALSE(Exists(RunJournal().BackupFolder()));
}

TEST_F(KeepingRun, ASecondRunKeepsTheFirstCopyForTheRemoval) {
    WriteBytes(dest + "twice.txt", "before any patch");
    // The same member is installed twice with the journal open; the removal must restore the state
    // from before the first install.
    for (const char* version : {"patch one", "patch two"}) {
        WriteBytes(stage + "twice.txt", version);
        Pack("twice.mf1", {{"twice.txt", ""}}, "-d 0");
        Install("0|1|1|0|-1", "twice.mf1", &log);
    }
    ASSERT_EQ(FileText(dest + "twice.txt"), "patch two");
    // One file is restored, to the content from before patch one, not patch two.
    CRemovalResult removed = RemovePatchFiles(log, nullptr);
    EXPECT_EQ(removed.m_nRestored, 1);
    EXPECT_EQ(FileText(dest + "twice.txt"), "before any patch");
}

TEST_F(KeepingRun, RegistryValuesRecordedBeforeAChangeComeBack) {
    const std::string product = "SOFTWARE\\Orvindel\\Quillon\\Products";
    // Raw bytes stored as a binary value; the check compares them back byte for byte.
    const std::vector<uint8_t> descriptor = {0x24, 0, 0, 0, '|', 0xFF, 0x00, '=', 0x5D};
    registry.SetBinary(product, "LumoraAB", descriptor);
    registry.SetString(product, "UninstallString", "C:\\Old\\remove.exe /x");
    registry.SetDword(product, "Build", 2200);

    struct Change {
        const char* name;
        std::function<void(RegistryKey&)> apply;
    };
    // Covers each kind of change: a binary value overwritten, a string overwritten, a value
    // deleted, and a value added that did not exist before.
    const Change changes[] = {
        {"LumoraAB", [](RegistryKey& k) { k.SetBinary("LumoraAB", "\x01\x02", 2); }},
        {"UninstallString", [](RegistryKey& k) { k.SetString("UninstallString", "C:\\New\\remove.exe"); }},
        {"Build", [](RegistryKey& k) { k.DeleteValue("Build"); }},
        {"Added", [](RegistryKey& k) { k.SetString("Added", "by the patch"); }},
    };
    auto expectAsBefore = [&] {
        EXPECT_EQ(registry.GetBinary(product, "LumoraAB"), descriptor);
        EXPECT_EQ(registry.GetString(product, "UninstallString"), "C:\\Old\\remove.exe /x");
        EXPECT_EQ(registry.GetDword(product, "Build"), 2200u);
        EXPECT_FALSE(registry.ValueExists(product, "Added"));
    };
    auto changeAll = [&] {
        RegistryKey key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, product, KEY_ALL_ACCESS), ERROR_SUCCESS);
        for (const Change& change : changes) {
            // Recorded before the change, so the journal holds the old value or its absence; the
            // second record, made after the change, must not replace the first.
            RecordRegistryValueBeforeChange(HKEY_LOCAL_MACHINE, product, change.name);
            change.apply(key);
            // A second change of the same value in the run keeps the first value seen.
            RecordRegistryValueBeforeChange(HKEY_LOCAL_MACHINE, product, change.name);
        }
    };

    // A run that stops: its journal puts the values back, and the log forgets them.
    changeAll();
    // The rollback restores all four values, including removing Added, and clears them from the
    // log.
    EXPECT_TRUE(RunJournal().RollBack());
    expectAsBefore();
    EXPECT_TRUE(log.RegistryValues().empty());

    // A run that completes: a later removal puts them back from the log.
    changeAll();
    // Ending the journal leaves the four recorded values in the log for a later removal.
    RunJournal().End();
    EXPECT_EQ(log.RegistryValues().size(), 4u);
    // The test expects 0 from the restore, then the values as they were and an empty log.
    EXPECT_EQ(RestoreRecordedRegistryValues(log), 0);
    expectAsBefore();
    EXPECT_TRUE(log.RegistryValues().empty());
}

}  // namespace
