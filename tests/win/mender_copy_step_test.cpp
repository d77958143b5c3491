// The copy step's preparation: which groups of the install profile are copied on this machine, which
// folders the product's destinations get, and the progress line.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "mender/profile/destination.h"
#include "mender/run_state.h"
#include "mender/steps/copy_files_step.h"
#include "mender/update_component.h"
#include "tackle/pell_registry.h"
#include "tackle/product_struct.h"
#include "tests/win/support/engine_host.h"
#include "tests/win/support/registry_sandbox.h"

namespace {

const char kProductKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";
const std::string kComponents = std::string(kProductKey) + "\\Base\\Components";
const std::string kProductsKey = std::string(kProductKey) + "\\Products";

// Builds a record of version 6.61 build 2200 with the given sub-type. UpdateCheckValue runs after
// the fields are set, so it is computed over their final values; the raw bytes are what the
// registry receives.
std::vector<uint8_t> Record(uint8_t subType) {
    tagProductStruct record;
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(6, 61, 2200));
    record.SetProductSubType(subType);
    record.UpdateCheckValue();
    return std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize);
}

class CopyPreparation : public ::testing::Test {
protected:
    // ComponentState is shared between tests, so it is cleared before and after each one. The
    // destinations start from InitDestinations.
    void SetUp() override {
        ComponentState().Clear();
        InitDestinations(state_.m_destinations);
    }
    void TearDown() override { ComponentState().Clear(); }

    void Groups(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            CFileGroup group;
            group.m_strName = name;
            state_.m_groups[name] = group;
        }
    }
    // Runs PrepareCopy over the current groups, with a fresh CPellRegistry each call, and returns
    // each group's selected flag keyed by its name.
    std::map<std::string, bool> Prepare() {
        CPellRegistry registry(1);
        PrepareCopy(state_, registry);
        std::map<std::string, bool> selected;
        for (const auto& entry : state_.m_groups) selected[entry.second.m_strName] = entry.second.m_bSelected;
        return selected;
    }

    RegistrySandbox machine_;
    EngineHostFolder host_;
    CMenderRunState state_;
};

TEST_F(CopyPreparation, GroupsAreSelectedFromWhatIsInstalled) {
    // The order of this list fixes the digit positions in each expected string.
    const char* const groups[] = {"Common", "Manager", "Admin", "Server", "Database", "Changer", "RAID", "ntAGENT",
                                  "NasAg", "Device", "Bootdisk", "BootdiskW2K", "DRPatch", "Dr", "TLO", "OPNF",
                                  "NOTESOPNF", "NOTESNA", "Help"};
    const struct {
        const char* name;
        unsigned long mask;
        bool manager, admin, server;
        int subType;            // of the backup server's record; -1: no record
        bool changerOption, notesOpenFiles, notesAgent;
        const char* expected;   // one digit per group above
    } cases[] = {
        {"nothing installed", 0, false, false, false, -1, false, false, false, "0000000000000000001"},
        {"server with RAID on an NT agent", 1 | 4, true, false, true, 1, true, true, false, "1101111101000010101"},
        {"server with a changer, NAS agent, disaster recovery, open files", 16 | 16384 | 1048576, false, true, true, 3,
         false, false, true, "0011110010111101011"},
    };
    // Every case starts from an empty sandbox and cleared state and sets the three component
    // flags. It writes the server record only when subType is not -1, then adds the optional
    // records and feature values. The groups are rebuilt from scratch so selections from the
    // previous case cannot carry over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistrySandbox machine;
        ComponentState().Clear();
        ComponentState().m_dwMask = c.mask;
        machine.SetDword(kComponents, "MANAGER", c.manager ? 1 : 0);
        machine.SetDword(kComponents, "ADMIN", c.admin ? 1 : 0);
        machine.SetDword(kComponents, "SERVER", c.server ? 1 : 0);
        if (c.subType >= 0) machine.SetBinary(kProductsKey, "LumoraAB", Record(static_cast<uint8_t>(c.subType)));
        if (c.changerOption) machine.SetBinary(kProductsKey, "ChangerOption", Record(0));
        if (c.notesOpenFiles) machine.SetString(std::string(kProductKey) + "\\DSAgent\\feature", "OVBACKUPAGENT", "1");
        if (c.notesAgent) machine.SetString(std::string(kProductKey) + "\\DSAgent\\feature", "NOTESBACKUPAGENT", "1");
        state_.m_groups.clear();
        for (const char* group : groups) Groups({group});
        std::map<std::string, bool> selected = Prepare();
        std::string got;
        for (const char* group : groups) got += selected[group] ? '1' : '0';
        // The string is compared whole, so a failure shows which positions differ. With nothing
        // installed, only the last group, Help, is selected.
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(CopyPreparation, TheProductsFoldersBecomeTheFirstDestinations) {
    // The component's home folder is destination 0 for the ordinary groups.
    ComponentState().m_component.m_dwComponentBit = 4;
    ComponentState().m_dwMask = 4;
    ComponentState().m_homeDirectories[4] = "C:\\Agent\\";
    Groups({"Files"});
    Prepare();
    EXPECT_EQ(GetDestinationPath(state_.m_destinations, 0), "C:\\Agent\\");

    // The alert group brings its own: the temporary folder.
    Groups({"Alert"});
    // The Files group from before is still in m_groups, yet the temporary folder takes destination
    // 0.
    Prepare();
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    EXPECT_EQ(GetDestinationPath(state_.m_destinations, 0), temp);

    // No home folder found: the profile's own destination 0 stays as it is.
    ComponentState().m_homeDirectories.clear();
    state_.m_groups.clear();
    Groups({"Files"});
    SetDestinationPath(state_.m_destinations, 0, "D:\\Given");
    Prepare();
    // The given path comes back with a trailing backslash added.
    EXPECT_EQ(GetDestinationPath(state_.m_destinations, 0), "D:\\Given\\");
}

TEST_F(CopyPreparation, DatabaseAgentsShareTheFolderOfTheLinkServiceWhoseProgramGoes) {
    // A real program file sits in a folder under the host root, and the service's ImagePath points
    // at it.
    const std::string folder = host_.Root() + "dbx\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string program = folder + "dbxlink.exe";
    const struct {
        const char* name;
        bool sapOnOracle;
        int16_t destination;
    } cases[] = {{"SQL agent", false, 1}, {"SAP agent on Oracle", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-created in each case because preparation deletes it.
        HANDLE file = CreateFileA(program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(file);
        machine_.SetString("SYSTEM\\CurrentControlSet\\Services\\DbxLinkService", "ImagePath", program);
        ComponentState().Clear();
        // The two agents differ in mask bit. In the second case the backint folder takes
        // destination 1, so the shared folder moves to destination 2.
        ComponentState().m_dwMask = c.sapOnOracle ? 4096 : 2;
        ComponentState().m_bSapOnOracle = c.sapOnOracle;
        ComponentState().m_strSapBackintDirectory = "C:\\sap\\backint\\";
        state_.m_groups.clear();
        Groups({"DbaCommon"});
        EXPECT_TRUE(Prepare()["DbaCommon"]);
        EXPECT_EQ(GetDestinationPath(state_.m_destinations, c.destination), folder);
        if (c.sapOnOracle) {
            EXPECT_EQ(GetDestinationPath(state_.m_destinations, 1), "C:\\sap\\backint\\");
        }
        EXPECT_EQ(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES);   // deleted
        std::string missing;
        // The log must hold these lines in this order; missing receives what was not found.
        EXPECT_TRUE(InOrder(host_.Log(), {"UISETUP - DBagentCommonDir() - Start", "Successfully deleted: " + program,
                                          "DBagent Common path location: " + folder, "UISETUP - DBagentCommonDir() - End"},
                            &missing))
            << missing;
    }
    // Without a database agent the group stays out and nothing is deleted.
    HANDLE file = CreateFileA(program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    ComponentState().Clear();
    // The same service key and program as in the cases above remain, so only the mask decides.
    ComponentState().m_dwMask = 4;
    EXPECT_FALSE(Prepare()["DbaCommon"]);
    EXPECT_NE(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(CopyProgress, TheLineShowsThePartDoneClampedToAHundred) {
    const struct {
        uint64_t done, size;
        const char* line;
    } cases[] = {{0, 200, "agent.dll (0%)"},   {50, 200, "agent.dll (25%)"}, {199, 200, "agent.dll (99%)"},
                 {200, 200, "agent.dll (100%)"}, {300, 200, "agent.dll (100%)"}, {0, 0, "agent.dll (100%)"}};
    // The percent is done/size rounded down (199/200 gives 99) and capped at 100 (300/200 gives
    // 100). A zero size counts as fully done instead of dividing by zero.
    for (const auto& c : cases) EXPECT_EQ(CCopyFilesStep::ProgressText("agent.dll", c.done, c.size), c.line);
}

}  // namespace
