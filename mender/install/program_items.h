#pragma once
// Removing the product's program items (the "targets" of the install profile) from its program group:
// through Program Manager on systems whose shell it is, by deleting the shortcut files in the start
// menu's Programs folder on Windows 95 and on Windows NT 4.0 and later.
//
// The two calls that depend on the system (which mechanism, and where the Programs folder is) go
// through ProgramItemsPlatform(), which tests replace.
#include <string>

#include "mender/run_state.h"

class CProgmanConversation;

enum class ProgramItemMechanism { ProgramManager, ShortcutFiles };

struct CProgramItemsPlatform {
    // Shortcut files on NT with a major version above 3 and on Windows 95, else Program Manager.
    ProgramItemMechanism (*mechanism)();
    // The common Programs folder on NT, the user's on Windows 95; "" when the shell has none.
    std::string (*programsFolder)();
};
CProgramItemsPlatform& ProgramItemsPlatform();
// The system's own answers (what ProgramItemsPlatform() holds until a test replaces it).
CProgramItemsPlatform SystemProgramItemsPlatform();

// Removes every program item of the table from the group, then the group when `removeGroup` is set
// (Program Manager), or the group folder (shortcut files: the whole tree when `removeGroup` is set,
// else only when it is empty). Nothing is reported: what cannot be removed stays.
void RemoveProgramItems(const CProgramItemMap& items, const std::string& group, bool removeGroup);

// The two roads on their own.
void RemoveProgramItemsWithProgman(CProgmanConversation& progman, const CProgramItemMap& items,
                                   const std::string& group, bool removeGroup);
void RemoveShortcutFiles(const std::string& programsFolder, const CProgramItemMap& items, const std::string& group,
                         bool removeGroup);
