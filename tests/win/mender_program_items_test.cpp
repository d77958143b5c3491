// Removing the product's program items: the DDE client against a stand-in Program Manager that records
// every command it receives (dde_server.exe), and the shortcut files in a scratch Programs folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mender/install/program_items.h"
#include "mender/install/progman_conversation.h"
#include "mender/run_state.h"
#include "tests/win/support/run_program.h"

namespace {

// Lines reads the file line by line in binary mode, so any '\r' stays on its line. A file that
// does not exist or cannot be opened gives an empty vector, which the polling loops rely on.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Exists is true for folders as well as files.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A service name of this test alone, so that no other conversation (Wine's own shell) answers it.
std::string UniqueService(const char* tag) {
    // The tag keeps the service names of the tests in one process apart from each other.
    return std::string("PMTEST") + tag + std::to_string(GetCurrentProcessId());
}

// "<command>|<bytes sent>" as the stand-in records it: the command goes with its terminating NUL.
std::string Received(const std::string& command) { return command + "|" + std::to_string(command.size() + 1); }

// Items keys each item by ProgramItemKey of its file name, the same key the removal code iterates
// in.
CProgramItemMap Items(std::initializer_list<std::pair<const char*, const char*>> entries) {
    CProgramItemMap items;
    for (const auto& entry : entries) {
        items.emplace(ProgramItemKey(entry.first), CProgramItem(entry.first, entry.second));
    }
    return items;
}

// The stand-in Program Manager, running until the test ends.
class FakeProgman {
public:
    FakeProgman(const std::string& service, const std::string& record) : record_(record) {
        process_ = StartProgram("\"" + BinDir() + "dde_server.exe\" " + service + " \"" + record + "\" 60");
        for (int i = 0; i < 100 && Lines(record).empty(); ++i) Sleep(50);
    }
    // The process is killed and waited on for up to five seconds before its handle is closed.
    ~FakeProgman() {
        if (process_) {
            TerminateProcess(process_, 0);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
    }
    // Started is true only when the record's first line is "started".
    bool Started() const { return !Lines(record_).empty() && Lines(record_)[0] == "started"; }

private:
    std::string record_;
    HANDLE process_ = nullptr;
};

class ProgramItemsTest : public ::testing::Test {
protected:
    // The tests replace the process-wide server name, its program and the platform hooks, so
    // TearDown puts the defaults back for the tests that follow.
    void TearDown() override {
        CProgmanConversation::SetServer("PROGMAN", "progman.exe");
        ProgramItemsPlatform() = SystemProgramItemsPlatform();
    }
    TempDir dir_;
};

// These functions are assigned to ProgramItemsPlatform().mechanism, which is called to choose
// between the two removal paths.
ProgramItemMechanism UseProgman() { return ProgramItemMechanism::ProgramManager; }
ProgramItemMechanism UseShortcuts() { return ProgramItemMechanism::ShortcutFiles; }
// ScratchPrograms returns g_programs, so the global must be set before that function is installed
// as the programsFolder hook.
std::string g_programs;
std::string ScratchPrograms() { return g_programs; }

TEST_F(ProgramItemsTest, ProgramManagerReceivesTheGroupThenEachInstalledItemUnquoted) {
    const std::string service = UniqueService("A");
    const std::string record = dir_.Path() + "commands.txt";
    FakeProgman progman(service, record);
    ASSERT_TRUE(progman.Started());
    // If the conversation fails, it falls back to starting a program that does not exist, so it
    // cannot reach a real Program Manager.
    CProgmanConversation::SetServer(service, "none-such-program.exe");
    ProgramItemsPlatform().mechanism = UseProgman;

    // Table order is the lower-cased key's; an item whose program was never installed is skipped.
    CProgramItemMap items = Items({{"Manager.EXE", "0|-1|0|Backup Manager|/s||C:\\App\\manager.exe"},
                                   {"admin.exe", "0|-1|0|Admin Tool|||C:\\App\\admin.exe"},
                                   {"readme.txt", "0|-1|0|Read Me|||"}});
    RemoveProgramItems(items, "Backup Suite", false);

    // CreateGroup comes first, then one DeleteItem per installed item in key order: "admin.exe"
    // sorts before "manager.exe". readme.txt has an empty installed path and sends nothing.
    const std::vector<std::string> expected = {
        "started",
        Received("[CreateGroup (\"Backup Suite\",1)]"),
        Received("[DeleteItem (Admin Tool)]"),
        Received("[DeleteItem (Backup Manager)]"),
    };
    EXPECT_EQ(Lines(record), expected);

    // A second pass that also removes the group adds four lines to the first four: CreateGroup,
    // two DeleteItem commands and DeleteGroup, for eight in all. The conversation is left
    // disconnected afterwards.
    CProgmanConversation conversation;
    RemoveProgramItemsWithProgman(conversation, items, "Backup Suite", true);
    std::vector<std::string> lines = Lines(record);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.back(), Received("[DeleteGroup(\"Backup Suite\",1)]"));
    EXPECT_FALSE(conversation.Connected());
}

TEST_F(ProgramItemsTest, ACommandPastTheBufferIsRefusedWholeAndTheNextOneStillGoes) {
    const std::string service = UniqueService("B");
    const std::string record = dir_.Path() + "commands.txt";
    FakeProgman progman(service, record);
    ASSERT_TRUE(progman.Started());
    CProgmanConversation::SetServer(service, "none-such-program.exe");

    CProgmanConversation conversation;
    ASSERT_TRUE(conversation.Connect(false));
    // "[DeleteItem (" + name + ")]" is 15 characters around the name: 496 fill the 511 usable bytes.
    const std::string fits(496, 'f');
    const std::string tooLong(497, 't');
    // 496 + 15 = 511 characters fit. 497 would need 512 characters plus the NUL, so that command
    // is refused whole, neither cut nor split.
    EXPECT_TRUE(conversation.Execute(kProgmanDeleteItem, fits.c_str()));
    EXPECT_FALSE(conversation.Execute(kProgmanDeleteItem, tooLong.c_str()));
    // A refused command leaves the conversation usable: the next short command is still delivered.
    EXPECT_TRUE(conversation.Execute(kProgmanDeleteItem, "After"));
    conversation.Disconnect();

    const std::vector<std::string> expected = {
        "started",
        Received("[DeleteItem (" + fits + ")]"),
        Received("[DeleteItem (After)]"),
    };
    EXPECT_EQ(Lines(record), expected);
    // The command that went is 511 characters, 512 bytes with its NUL: the whole buffer.
    EXPECT_EQ(Lines(record)[1].substr(511), "|512");
}

TEST_F(ProgramItemsTest, ProgramManagerNotRunningIsStartedOnce) {
    const std::string service = UniqueService("C");
    const std::string record = dir_.Path() + "commands.txt";
    CProgmanConversation::SetServer(service, "\"" + BinDir() + "dde_server.exe\" " + service + " \"" + record + "\" 20");

    CProgramItemMap items = Items({{"admin.exe", "0|-1|0|Admin Tool|||C:\\App\\admin.exe"}});
    CProgmanConversation conversation;
    RemoveProgramItemsWithProgman(conversation, items, "Suite", false);
    const std::vector<std::string> expected = {"started", Received("[CreateGroup (\"Suite\",1)]"),
                                               Received("[DeleteItem (Admin Tool)]")};
    EXPECT_EQ(Lines(record), expected);

    // Let the started stand-in go.
    CProgmanConversation closer;
    if (closer.Connect(false)) closer.Execute("[Exit]");
}

TEST_F(ProgramItemsTest, ProgramManagerThatNeverAnswersIsStartedOnceAndNothingIsSent) {
    const std::string record = dir_.Path() + "starts.txt";
    // A program that starts, notes it, and ends without serving anything.
    CProgmanConversation::SetServer(UniqueService("D"), "\"" + BinDir() + "stub_program.exe\" --record \"" + record + "\"");

    CProgmanConversation conversation;
    EXPECT_FALSE(conversation.Connect(true));
    EXPECT_FALSE(conversation.Execute(kProgmanCreateGroup, "Suite", 1));
    EXPECT_FALSE(conversation.Connect(false));
    // After waiting up to 40 × 50 ms for the record, exactly one line is expected: across both
    // Connect calls the program was started once. The Execute in between fails without a
    // connection.
    for (int i = 0; i < 40 && Lines(record).empty(); ++i) Sleep(50);
    EXPECT_EQ(Lines(record).size(), 1u);
}

class ShortcutFilesTest : public ProgramItemsTest {
protected:
    void SetUp() override {
        programs_ = dir_.Path() + "Programs";
        CreateDirectoryA(programs_.c_str(), nullptr);
    }
    // Group creates a folder under the scratch Programs folder, fills it with placeholder shortcut
    // files and returns the folder's path.
    std::string Group(const std::string& name, std::initializer_list<const char*> files) {
        const std::string folder = programs_ + "\\" + name;
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const char* file : files) dir_.Write("Programs\\" + name + "\\" + file, "shortcut");
        return folder;
    }
    std::string programs_;
};

TEST_F(ShortcutFilesTest, ItemsGoAndTheGroupFolderOnlyWhenEmptyUnlessAskedTo) {
    // The item whose installed path is empty is removed all the same: its shortcut is there.
    CProgramItemMap items = Items({{"admin.exe", "0|-1|0|Admin Tool|||C:\\App\\admin.exe"},
                                   {"manager.exe", "0|-1|0|Backup Manager|||"}});
    struct Case {
        const char* name;
        std::vector<const char*> files;
        bool removeGroup;
        bool folderStays;
        const char* survivor;   // a file that must still be there, or nullptr
    };
    // The shortcut names are the item names plus ".lnk" in either case. The group folder is
    // removed when it ends up empty, and a whole tree, subfolder included, is removed only when
    // removeGroup is set. Unrelated files keep the folder in place.
    const Case cases[] = {
        {"Only Items", {"Admin Tool.LNK", "Backup Manager.lnk"}, false, false, nullptr},
        {"With Others", {"Admin Tool.LNK", "Other Program.LNK"}, false, true, "Other Program.LNK"},
        {"Whole Tree", {"Admin Tool.LNK", "Other Program.LNK", "Sub\\"}, true, false, nullptr},
        {"Missing Items", {"Unrelated.LNK"}, false, true, "Unrelated.LNK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = programs_ + "\\" + c.name;
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const char* file : c.files) {
            std::string relative = std::string("Programs\\") + c.name + "\\" + file;
            // A name ending in a backslash stands for a subfolder. It gets an inner.LNK of its own
            // so that removing the group has to delete a non-empty subtree.
            if (relative.back() == '\\') {
                CreateDirectoryA((dir_.Path() + relative).c_str(), nullptr);
                dir_.Write(relative + "inner.LNK", "shortcut");
            } else {
                dir_.Write(relative, "shortcut");
            }
        }
        RemoveShortcutFiles(programs_, items, c.name, c.removeGroup);
        EXPECT_EQ(Exists(folder), c.folderStays);
        EXPECT_FALSE(Exists(folder + "\\Admin Tool.LNK"));
        EXPECT_FALSE(Exists(folder + "\\Backup Manager.lnk"));
        if (c.survivor) {
            EXPECT_TRUE(Exists(folder + "\\" + c.survivor));
        }
    }
    // The Programs folder itself is never removed, whatever happens to the groups under it.
    EXPECT_TRUE(Exists(programs_));
}

TEST_F(ShortcutFilesTest, AGroupNameThatIsNotOneFolderTouchesNothing) {
    CProgramItemMap items = Items({{"admin.exe", "0|-1|0|Admin Tool|||C:\\App\\admin.exe"}});
    // This shortcut would vanish if "" or "." were treated as the Programs folder itself, and the
    // one outside would vanish if ".." escaped it. removeGroup is true to make either mistake
    // show.
    dir_.Write("Programs\\Admin Tool.LNK", "shortcut");   // a shortcut directly in Programs
    const std::string outside = dir_.Write("Admin Tool.LNK", "shortcut");
    for (const char* group : {"", ".", "..", "..\\Programs", "Sub/Dir"}) {
        SCOPED_TRACE(group);
        RemoveShortcutFiles(programs_, items, group, true);
        EXPECT_TRUE(Exists(programs_ + "\\Admin Tool.LNK"));
        EXPECT_TRUE(Exists(outside));
    }
}

TEST_F(ShortcutFilesTest, RemoveProgramItemsTakesTheShortcutRoadOnThisSystem) {
    // Wine reports an NT system of version 4 or later: the shell's Programs folder is the place.
    EXPECT_EQ(SystemProgramItemsPlatform().mechanism(), ProgramItemMechanism::ShortcutFiles);
    EXPECT_FALSE(SystemProgramItemsPlatform().programsFolder().empty());

    // The hooks send the removal to the scratch folder instead of the system's Programs folder,
    // and TearDown restores them.
    g_programs = programs_;
    ProgramItemsPlatform().mechanism = UseShortcuts;
    ProgramItemsPlatform().programsFolder = ScratchPrograms;
    const std::string folder = Group("Suite", {"Admin Tool.LNK"});
    // The item's installed path is empty, yet its shortcut is removed. The folder is then empty
    // and goes even though removeGroup is false.
    RemoveProgramItems(Items({{"admin.exe", "0|-1|0|Admin Tool|||"}}), "Suite", false);
    EXPECT_FALSE(Exists(folder));
}

}  // namespace
