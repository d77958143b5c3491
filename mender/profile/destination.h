#pragma once
// The destination table: the folders that members and plain sources go to, keyed by a signed 16-bit
// id. -2, -3 and -4 (Windows, System and temporary folder) exist before the profile is read; the
// profile adds or replaces records, the engine sets product folders, ResolveDestinations computes
// every folder from its parent.
#include <cstdint>
#include <map>
#include <string>

class CDestination {
public:
    int16_t m_nId = 0;
    std::string m_strName;      // folder name below the parent
    int16_t m_nParent = -1;     // -1: none
    std::string m_strPath;      // the folder given by the profile or the engine ("": from the parent)
    std::string m_strResolved;  // the folder ResolveDestinations found, ending with a backslash
    bool m_bResolved = false;
};

using CDestinationMap = std::map<int16_t, CDestination>;

enum : int16_t { kDestNone = -1, kDestWindows = -2, kDestSystem = -3, kDestTemp = -4 };

// Empties the table and adds -2, -3 and -4 from the system.
void InitDestinations(CDestinationMap& table);

// Sets a destination's own folder (a product's home folder), creating the record when it is new. The
// folder is kept as given; resolution appends the backslash.
void SetDestinationPath(CDestinationMap& table, int16_t id, const std::string& folder);

// In passes, at most one per record: a record without parent or with a folder of its own is resolved;
// one whose parent is resolved with a folder gets the parent's folder plus its name. Every resolution
// starts again from the records' own folders, so a changed product folder reaches its sub-folders.
// Throws CInstallProfileException cause 1 when records are left unresolved (missing parent, cycle).
void ResolveDestinations(CDestinationMap& table);

// The resolved folder of a destination (ending with a backslash). A destination that is not in the
// table, not resolved, or resolved to no folder at all throws CInstallProfileException cause 1
// naming it: nothing is ever written into whatever the current folder happens to be.
std::string GetDestinationPath(const CDestinationMap& table, int16_t id);
