/*
 * Reads the install profile's sections into the run state through CProfileSection and the
 * "|"-separated field helpers. LoadInstallProfile empties the tables and seeds the system
 * destinations, then calls the five readers in a fixed order. That order matters because each
 * group's own source section can only be found once "groups" has filled the group table. A
 * callback may run between readers to let window messages through.
 */
#include "mender/profile/install_profile.h"

#include <windows.h>

#include "common/sp_log.h"
#include "mender/profile/profile_exception.h"
#include "mender/profile/profile_fields.h"
#include "mender/profile/profile_section.h"
#include "mender/run_state.h"

void DispatchPendingMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Taking WM_QUIT off the queue would swallow it; posting it again leaves it for the
            // thread's own message loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void ReadDestinations(const std::string& profile, CMenderRunState& state) {
    CProfileSection section("destinations", profile);
    std::string key, value;
    if (!section.GetFirstEntry(&key, &value))
        throw CInstallProfileException(CInstallProfileException::kNoDestinations,
                                       "no \"destinations\" in '" + profile + "'");
    do {
        // The key is narrowed to 16 bits; a key equal to an existing id, -2, -3 or -4 included,
        // overwrites that record's fields.
        int16_t id = static_cast<int16_t>(ProfileNumber(key));
        CDestination& d = state.m_destinations[id];
        d.m_nId = id;
        ExtractProfileField(value, 0, &d.m_strName);
        // Field 0 is the folder name, field 1 the parent, field 2 the record's own folder; the
        // parent is -1 only when the field is absent, while an empty field reads as 0.
        d.m_nParent = static_cast<int16_t>(ProfileNumberField(value, 1, -1));
        ExtractProfileField(value, 2, &d.m_strPath);
        d.m_bResolved = false;
        d.m_strResolved.clear();
    } while (section.GetNextEntry(&key, &value));
}

void ReadGroups(const std::string& profile, CMenderRunState& state) {
    CProfileSection section("groups", profile);
    std::string key, value;
    // Unlike "destinations", a missing or empty "groups" section throws nothing and simply adds no
    // groups.
    for (bool more = section.GetFirstEntry(&key, &value); more; more = section.GetNextEntry(&key, &value)) {
        CFileGroup& group = state.m_groups[key];
        group.m_strName = key;
        ExtractProfileField(value, 0, &group.m_strText1);
        ExtractProfileField(value, 1, &group.m_strText2);
        group.m_bFlag1 = ProfileNumberField(value, 2) != 0;
        group.m_bFlag2 = ProfileNumberField(value, 3) != 0;
        group.m_bFlag3 = ProfileNumberField(value, 4) != 0;
        group.m_bSelected = false;
    }
}

void ReadTargets(const std::string& profile, CMenderRunState& state) {
    CProfileSection section("targets", profile);
    std::string key, value;
    for (bool more = section.GetFirstEntry(&key, &value); more; more = section.GetNextEntry(&key, &value)) {
        std::string itemKey = ProgramItemKey(key);
        // emplace would keep an existing entry, so it is erased first: the last line with the same
        // item key wins.
        state.m_programItems.erase(itemKey);
        state.m_programItems.emplace(itemKey, CProgramItem(key, value));
    }
}

void ReadGroupSources(const std::string& profile, CMenderRunState& state) {
    // Each group's section is named after the group; each source keeps a pointer to its group's
    // record in m_groups, so that record must outlive the source.
    for (auto& [name, group] : state.m_groups) {
        CProfileSection section(name, profile);
        std::string key, value;
        for (bool more = section.GetFirstEntry(&key, &value); more; more = section.GetNextEntry(&key, &value))
            state.InsertSource(std::make_unique<CInstallMultiFile>(key, value, &group));
    }
}

void ReadDiskettes(const std::string& profile, CMenderRunState& state) {
    CProfileSection section("diskettes", profile);
    std::string key, value;
    for (bool more = section.GetFirstEntry(&key, &value); more; more = section.GetNextEntry(&key, &value)) {
        CDiskette disk;
        disk.m_nNumber = ProfileNumber(key);
        ExtractProfileField(value, 0, &disk.m_strLabel);
        ExtractProfileField(value, 1, &disk.m_strText);
        state.m_diskettes.push_back(disk);
    }
}

void LoadInstallProfile(const std::string& profile, CMenderRunState& state, void (*between)()) {
    TraceScope trace("LoadInstallProfile");
    state.ClearProfile();
    InitDestinations(state.m_destinations);
    void (*step[])(const std::string&, CMenderRunState&) = {ReadDestinations, ReadGroups, ReadTargets,
                                                            ReadGroupSources, ReadDiskettes};
    // `between` also runs after the last reader, not only between them.
    for (auto read : step) {
        read(profile, state);
        if (between) between();
    }
}
