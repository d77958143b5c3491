// The network login to another machine: the connections it asks for and cancels, and the shares it
// lists, seen through the system-call seam (this platform's connection and share functions are stubs).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tackle/computer.h"
#include "tackle/nv_remote.h"
#include "tackle/platform.h"

namespace {

// Records the arguments of each connection, cancellation and share-listing call, and answers with
// values the test sets; PlatformOverride routes the code under test to it.
class FakeNetwork : public PlatformApi {
public:
    struct Connection {
        std::string remote, user, password, comment;
        DWORD type, scope;
    };
    // Returned by every WNetAddConnection2A, so one value lets a case simulate a failed login.
    DWORD addAnswer = NO_ERROR;
    std::vector<Connection> added;
    std::vector<std::string> cancelled;
    std::vector<std::pair<std::wstring, DWORD>> shares;
    std::wstring enumeratedServer;
    DWORD enumeratedLevel = 0, preferred = 0;

    DWORD WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR user, DWORD) override {
        // Null user, password or comment pointers are stored as empty strings so the cases can
        // compare plain strings.
        added.push_back({resource->lpRemoteName, user ? user : "", password ? password : "",
                         resource->lpComment ? resource->lpComment : "", resource->dwType, resource->dwScope});
        return addAnswer;
    }
    DWORD WNetCancelConnection2A(LPCSTR name, DWORD, BOOL force) override {
        // Every cancellation the code makes must be forced.
        EXPECT_TRUE(force);
        cancelled.push_back(name);
        return NO_ERROR;
    }
    NET_API_STATUS NetShareEnum(LPWSTR server, DWORD level, LPBYTE* buffer, DWORD preferredMaximum, LPDWORD read,
                                LPDWORD total, LPDWORD) override {
        enumeratedServer = server ? server : L"(null)";
        enumeratedLevel = level;
        preferred = preferredMaximum;
        // The array gets one zeroed entry beyond the shares, and each name points into the shares
        // vector, so that vector must outlive the buffer until NetApiBufferFree releases it with
        // free.
        auto* info = static_cast<SHARE_INFO_2*>(calloc(shares.size() + 1, sizeof(SHARE_INFO_2)));
        for (size_t i = 0; i < shares.size(); ++i) {
            info[i].shi2_netname = const_cast<LPWSTR>(shares[i].first.c_str());
            info[i].shi2_type = shares[i].second;
        }
        *buffer = reinterpret_cast<LPBYTE>(info);
        *read = *total = static_cast<DWORD>(shares.size());
        return NERR_Success;
    }
    NET_API_STATUS NetApiBufferFree(LPVOID buffer) override {
        free(buffer);
        return NERR_Success;
    }
};

class NVRemoteTest : public ::testing::Test {
protected:
    // Declared before use_, so the fake is built before the override installs it and is destroyed
    // only after the override is removed.
    FakeNetwork fake;

private:
    PlatformOverride use_{fake};
};

}  // namespace

// A user without a backslash is sent as the machine name plus user, so "admin" on \\FILER7 becomes
// "FILER7\admin", while "CORP\admin" is sent unchanged. A null share connects to the machine
// alone. With test set to 1, the connection is cancelled at once and is not kept.
TEST_F(NVRemoteTest, ConnectionRequests) {
    struct Case {
        const char* user;
        const char* share;
        int test;
        DWORD answer;
        const char* remote;
        const char* loginUser;
        bool connected;
        size_t cancelledAtOnce;
    } cases[] = {
        {"admin", "C$", 0, NO_ERROR, "\\\\FILER7\\C$", "FILER7\\admin", true, 0},
        {"CORP\\admin", nullptr, 0, NO_ERROR, "\\\\FILER7", "CORP\\admin", true, 0},
        {"admin", "ipc$", 1, NO_ERROR, "\\\\FILER7\\ipc$", "FILER7\\admin", false, 1},   // credential test
        {"admin", "C$", 0, ERROR_LOGON_FAILURE, "\\\\FILER7\\C$", "FILER7\\admin", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        // Each case gets its own fake and override in an inner scope, so the remote's destructor
        // runs at the closing brace before the cancellations are checked.
        FakeNetwork net;
        net.addAnswer = c.answer;
        {
            PlatformOverride use(net);
            CNVRemote remote("\\\\FILER7", c.user, "pw");
            EXPECT_TRUE(remote.IsRemoteMachine());
            EXPECT_EQ(remote.Connect(c.share, c.test), c.answer);
            ASSERT_EQ(net.added.size(), 1u);
            EXPECT_EQ(net.added[0].remote, c.remote);
            EXPECT_EQ(net.added[0].user, c.loginUser);
            EXPECT_EQ(net.added[0].password, "pw");
            EXPECT_EQ(net.added[0].comment, "Norvale Remote Install Login");
            EXPECT_EQ(net.added[0].type, static_cast<DWORD>(RESOURCETYPE_DISK));
            EXPECT_EQ(net.added[0].scope, static_cast<DWORD>(RESOURCE_GLOBALNET));
            EXPECT_EQ(remote.IsConnect(), c.connected ? 1 : 0);
            EXPECT_EQ(net.cancelled.size(), c.cancelledAtOnce);
            // A kept connection makes the second Connect return NO_ERROR without a new login,
            // while an unkept one logs in again and repeats the answer.
            EXPECT_EQ(remote.Connect(c.share, c.test), c.connected ? NO_ERROR : c.answer);   // no second login
            EXPECT_EQ(net.added.size(), c.connected ? 1u : 2u);
            // Only cancellations from the destructor remain to be checked after the scope ends.
            net.cancelled.clear();
        }
        // Leaving (the destructor disconnects) cancels the machine's ipc$ connection when connected.
        if (c.connected) {
            ASSERT_FALSE(net.cancelled.empty());
            EXPECT_EQ(net.cancelled[0], "\\\\FILER7\\ipc$");
        } else {
            EXPECT_TRUE(net.cancelled.empty());
        }
    }
}

TEST_F(NVRemoteTest, MachineRegistryRoot) {
    char local[256];
    unsigned long size = sizeof local;
    // The real local name is used so the comparison with this machine's name succeeds.
    ASSERT_TRUE(CComputer::GetComputerNameA(local, &size));
    CNVRemote here(local, "admin", "pw");
    EXPECT_FALSE(here.IsRemoteMachine());
    EXPECT_EQ(here.GetMachineRegKey(), nullptr);
    EXPECT_TRUE(CNVRemote::IsLocalMachine(local));
    // A null name counts as the local machine.
    EXPECT_TRUE(CNVRemote::IsLocalMachine(nullptr));

    CNVRemote away("FILER7", "admin", "pw");
    EXPECT_EQ(away.GetMachineRegKey(), HKEY_LOCAL_MACHINE);   // not connected
    ASSERT_EQ(away.Connect("C$"), NO_ERROR);
    EXPECT_EQ(away.GetMachineRegKey(), nullptr);   // connected, but the remote registry can't be reached
    EXPECT_STREQ(away.MachineName(), "FILER7");
    EXPECT_STREQ(away.UserName(), "admin");
}

// Names are copied into fixed fields: the machine name keeps 15 characters and the user name 259.
TEST_F(NVRemoteTest, LongNamesAreCutToTheirFields) {
    std::string user(400, 'u');
    CNVRemote remote("AVERYLONGMACHINENAME", user.c_str(), "pw");
    EXPECT_STREQ(remote.MachineName(), "AVERYLONGMACHIN");   // 15 characters and the terminator
    EXPECT_EQ(strlen(remote.UserName()), 259u);
}

TEST_F(NVRemoteTest, ListsOnlyHiddenAdministrativeDiskShares) {
    // The filter keeps shares of type 0x80000000 only, yet it drops ADMIN$ of the same type. It
    // also drops IPC$, the printer share and the unhidden DATA, and it cuts VERYLONGSHARENAME$ to
    // 12 characters.
    fake.shares = {{L"C$", 0x80000000}, {L"ADMIN$", 0x80000000}, {L"IPC$", 0x80000003}, {L"D$", 0x80000000},
                   {L"DATA", 0},        {L"VERYLONGSHARENAME$", 0x80000000}, {L"PRINT$", 0x80000001}};
    CNVRemote remote("FILER7", "admin", "pw");
    EXPECT_EQ(remote.EnumerateShares(nullptr), 3);
    EXPECT_EQ(remote.GetShareCount(), 3);
    EXPECT_EQ(remote.GetAllSahres(), (std::vector<std::string>{"C$", "D$", "VERYLONGSHAR"}));
    // The plain machine name is passed with two leading backslashes added, at information level 2
    // and a preferred size of 0x4000 bytes.
    EXPECT_EQ(fake.enumeratedServer, L"\\\\FILER7");
    EXPECT_EQ(fake.enumeratedLevel, 2u);
    EXPECT_EQ(fake.preferred, 0x4000u);

    // When given a combo box, the listing adds one item per kept share to it.
    HWND combo = CreateWindowA("COMBOBOX", "", CBS_DROPDOWNLIST, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    remote.EnumerateShares(combo);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
    DestroyWindow(combo);
    // Disconnect also empties the stored share list, so the count drops to 0.
    remote.Disconnect();
    EXPECT_EQ(remote.GetShareCount(), 0);
}
