#include "tackle/remote_mailslot.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/run_program.h"
#include "tests/win/support/status_listener.h"

namespace {

std::string ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
}

std::string Lower(std::string text) {
    CharLowerA(&text[0]);
    return text;
}

// The product identifier comes from a SETUP.INF beside the running program: none lies beside the tests.
void ExpectNoSetupInfBesideTests() {
    ASSERT_EQ(GetFileAttributesA((BinDir() + "SETUP.INF").c_str()), INVALID_FILE_ATTRIBUTES)
        << "a SETUP.INF in the bin folder would change what these tests send";
}

}  // namespace

TEST(RemoteMailslot, EveryFormReachesTheLocalListener) {
    ExpectNoSetupInfBesideTests();
    const std::string me = ComputerName();
    ASSERT_FALSE(me.empty());
    StatusListener listener(8);
    ASSERT_TRUE(listener.Listening());

    EXPECT_NE(CRemoteMailslot::SendStatus(me.c_str(), 1, 1), 0);
    EXPECT_NE(CRemoteMailslot::SendStatus(Lower(me).c_str(), 2, 1, "Copying Files ..."), 0);
    EXPECT_NE(CRemoteMailslot::SendStatus(me.c_str(), 3, 0, "first", "second"), 0);
    EXPECT_NE(CRemoteMailslot::SendStatus(me.c_str(), 4, 2, "text", "not sent", 7, 9), 0);
    CRemoteMailslot object(Lower(me).c_str());
    EXPECT_NE(object.SendStatus(5, 1), 0);
    EXPECT_NE(object.SendStatus(6, 1, "Initializing."), 0);
    // No machine named: the local mailslot. Codes are printed signed.
    EXPECT_NE(CRemoteMailslot::SendStatus(nullptr, 0xFFFFFFFFu, 1), 0);
    EXPECT_NE(CRemoteMailslot::SendStatus("", 8, 1, nullptr), 0);

    std::vector<std::string> expected = {
        me + "\\1\\1\\0",
        me + "\\2\\1\\Copying Files ...\\0",
        me + "\\3\\0\\first\\second",
        me + "\\4\\2\\text\\Reserved String\\7\\9",
        me + "\\5\\1\\0",
        me + "\\6\\1\\Initializing.\\0",
        me + "\\-1\\1\\0",
        me + "\\8\\1\\\\0",
    };
    EXPECT_EQ(listener.Messages(), expected);
}

TEST(RemoteMailslot, LongMessagesAreCutTo259Characters) {
    ExpectNoSetupInfBesideTests();
    const std::string me = ComputerName();
    const std::string head = me + "\\3\\1\\";   // form C with an empty second text adds one backslash
    std::string exact(260 - head.size() - 1, 'x');   // message of exactly 260 characters: sent whole
    std::string over(300, 'y');

    StatusListener listener(2);
    ASSERT_TRUE(listener.Listening());
    EXPECT_NE(CRemoteMailslot::SendStatus(me.c_str(), 3, 1, exact.c_str(), ""), 0);
    EXPECT_NE(CRemoteMailslot::SendStatus(me.c_str(), 3, 1, over.c_str(), ""), 0);
    std::vector<std::string> messages = listener.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], head + exact + "\\");
    EXPECT_EQ(messages[0].size(), 260u);
    EXPECT_EQ(messages[1], (head + over).substr(0, 259));
}

TEST(RemoteMailslot, NobodyListeningOrUnknownMachineFails) {
    StatusMailslotLock lock;   // no other test's listener may pick these up
    const std::string me = ComputerName();
    EXPECT_EQ(CRemoteMailslot::SendStatus(me.c_str(), 1, 1), 0);
    EXPECT_EQ(CRemoteMailslot(me.c_str()).SendStatus(2, 1, "x"), 0);
    EXPECT_EQ(CRemoteMailslot::SendStatus("NO-SUCH-HOST-9Z", 1, 1, "a", "b"), 0);
}

// A program of its own, copied with the library into a folder, so that the test controls the SETUP.INF
// beside it: the identifier is looked for again while it is 0, then kept for the life of the process.
TEST(RemoteMailslot, ProductIdentifierComesFromSetupInfBesideTheProgram) {
    TempDir dir;
    for (const char* file : {"status_sender.exe", "tackle.dll"})
        ASSERT_TRUE(CopyFileA((BinDir() + file).c_str(), (dir.Path() + file).c_str(), FALSE)) << file;
    const std::string me = ComputerName();

    StatusListener listener(5);
    ASSERT_TRUE(listener.Listening());
    ProgramResult run = RunProgram("\"" + dir.Path() + "status_sender.exe\" " + me +
                                   " a inf:Unknown.dll a inf:nvsqlSETUPui.DLL b:Copying a noinf a");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::string> expected = {
        me + "\\1\\1\\0",    // no SETUP.INF
        me + "\\1\\1\\0",    // a library the suite doesn't know
        me + "\\2\\1\\Copying\\37",
        me + "\\1\\1\\37",
        me + "\\1\\1\\37",   // kept after the file is gone
    };
    std::vector<std::string> messages = listener.Messages();
    EXPECT_EQ(messages, expected);
}
