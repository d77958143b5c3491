#pragma once
// The install profile: which folders files go to ("destinations"), which groups of sources exist
// ("groups"), the program items ("targets"), one section per group listing its source files, and the
// disk labels ("diskettes"). Loading fills the engine's process-wide tables (run_state.h).
#include <string>

struct CMenderRunState;

class CFileGroup {
public:
    std::string m_strName;
    std::string m_strText1;
    std::string m_strText2;
    bool m_bFlag1 = false;
    bool m_bFlag2 = false;
    bool m_bFlag3 = false;
    bool m_bSelected = false;  // set by the engine from the installed products before the copy
};

class CDiskette {
public:
    int m_nNumber = 0;
    std::string m_strLabel;
    std::string m_strText;
};

// Reads the profile into the tables, in this order: "destinations", "groups", "targets", every group's
// section (in the group table's order), "diskettes"; `between` runs after each (pending window
// messages). Throws CInstallProfileException cause 0 for a missing or empty "destinations" section.
// The tables are emptied first; -2, -3 and -4 are in the destination table before the profile.
void LoadInstallProfile(const std::string& profile, CMenderRunState& state, void (*between)() = nullptr);

// The single sections, for the loader and for tests.
void ReadDestinations(const std::string& profile, CMenderRunState& state);
void ReadGroups(const std::string& profile, CMenderRunState& state);
void ReadTargets(const std::string& profile, CMenderRunState& state);
void ReadGroupSources(const std::string& profile, CMenderRunState& state);
void ReadDiskettes(const std::string& profile, CMenderRunState& state);

// Lets pending window messages of this thread run; a WM_QUIT is posted again and ends the dispatch.
void DispatchPendingMessages();
