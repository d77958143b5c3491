#pragma once
// The engine's process-wide state: the tables of the install profile (destinations, groups, program
// items, the ordered source list, the disk labels) and the source folder. They are created when the
// library is loaded and deleted when it is unloaded; a program that links the engine statically
// calls MenderLibInit and MenderLibTerm itself.
#include <windows.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mender/install/install_multi_file.h"
#include "mender/install/program_item.h"
#include "mender/profile/destination.h"
#include "mender/profile/install_profile.h"

// Group names and program-item keys compare without regard to case.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using CFileGroupMap = std::map<std::string, CFileGroup, CaseLess>;
using CProgramItemMap = std::map<std::string, CProgramItem>;   // keyed by the lower-cased key
using CSourceList = std::list<std::unique_ptr<CInstallMultiFile>>;
using CDisketteArray = std::vector<CDiskette>;

struct CMenderRunState {
    CDestinationMap m_destinations;
    CFileGroupMap m_groups;
    CProgramItemMap m_programItems;
    CSourceList m_sources;
    CDisketteArray m_diskettes;
    // Where the pack's sources are looked for: the host executable's folder at first (ending with a
    // backslash); the insert-disk prompt may change it.
    std::string m_strSourceFolder;

    // Empties the profile tables (the source folder stays).
    void ClearProfile();
    // Inserts a source in list order (after the sources of equal key).
    void InsertSource(std::unique_ptr<CInstallMultiFile> source);
};

// Creates the state (source folder = the folder of the process's executable). Called when the library
// loads; calling it again leaves the state as it is.
void MenderLibInit();
// Deletes the state. Called when the library unloads.
void MenderLibTerm();
// The state; creates it when MenderLibInit has not run.
CMenderRunState& MenderRunState();

// The running-services mask and what the update step stopped, for the service step: srv_state.h.
#include "mender/srv_state.h"
