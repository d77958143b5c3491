/*
 * Removes program items from a group by one of two roads: a DDE conversation with Program Manager,
 * or deleting ".LNK" files under the Programs folder. The choice and the folder come from the
 * function pointers in ProgramItemsPlatform(), a static filled with the system's answers on first
 * use, so a test that replaces it steers RemoveProgramItems without touching the removal code.
 */
#include "mender/install/program_items.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include "mender/host.h"
#include "mender/install/progman_conversation.h"
#include "tackle/computer.h"

namespace {

ProgramItemMechanism SystemMechanism() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // NT 4.0 and later by version number, Windows 95 through CComputer; anything else, NT 3.x
    // included, uses Program Manager.
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion > 3)
        return ProgramItemMechanism::ShortcutFiles;
    if (CComputer::IsWindows95()) return ProgramItemMechanism::ShortcutFiles;
    return ProgramItemMechanism::ProgramManager;
}

std::string SystemProgramsFolder() {
    const int folder = CComputer::IsWindows95() ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS;
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list)) || !list) return std::string();
    char path[MAX_PATH + 1] = {};
    const BOOL found = SHGetPathFromIDListA(list, path);
    // The item list from the shell is freed whether or not a path was found.
    CoTaskMemFree(list);
    return found ? std::string(path) : std::string();
}

void PumpMessages() {
    MSG message;
    // Dispatches every queued message of the thread, so DDE traffic and repaints are handled
    // between commands.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

CProgramItemsPlatform SystemProgramItemsPlatform() { return {SystemMechanism, SystemProgramsFolder}; }

CProgramItemsPlatform& ProgramItemsPlatform() {
    static CProgramItemsPlatform platform = SystemProgramItemsPlatform();
    return platform;
}

void RemoveProgramItemsWithProgman(CProgmanConversation& progman, const CProgramItemMap& items,
                                   const std::string& group, bool removeGroup) {
    // The result is not checked: when not connected, each Execute returns false and sends nothing.
    progman.Connect(true);
    // Creating a group that exists makes it the active one, which DeleteItem works on.
    progman.Execute(kProgmanCreateGroup, group.c_str(), 1);
    for (const auto& entry : items) {
        const CProgramItem& item = entry.second;
        // Only items the installation gave an installed path are deleted.
        if (item.m_strInstalledPath.empty()) continue;
        progman.Execute(kProgmanDeleteItem, item.m_strItemName.c_str());
        PumpMessages();
    }
    if (removeGroup) progman.Execute(kProgmanDeleteGroup, group.c_str(), 1);
    PumpMessages();
    progman.Disconnect();
    // Afterwards the engine's main window is brought back to the top and repainted.
    if (HWND main = host::FindMainWindow(host::ThreadId())) {
        SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        InvalidateRect(main, nullptr, TRUE);
        UpdateWindow(main);
    }
}

void RemoveShortcutFiles(const std::string& programsFolder, const CProgramItemMap& items, const std::string& group,
                         bool removeGroup) {
    // A group name that is not one folder name would put the Programs folder itself (or a folder
    // outside it) in the place of the group folder: nothing is touched then.
    if (programsFolder.empty() || group.empty() || group == "." || group == ".." ||
        group.find_first_of("\\/:") != std::string::npos)
        return;
    const HRESULT com = CoInitialize(nullptr);
    const std::string groupFolder = programsFolder + "\\" + group;
    for (const auto& entry : items)
        DeleteFileA((groupFolder + "\\" + entry.second.m_strItemName + ".LNK").c_str());
    if (removeGroup)
        CComputer::DeleteTree(groupFolder.c_str());
    else
        RemoveDirectoryA(groupFolder.c_str());
    // CoUninitialize is called only to balance a successful CoInitialize, S_FALSE included.
    if (SUCCEEDED(com)) CoUninitialize();
}

void RemoveProgramItems(const CProgramItemMap& items, const std::string& group, bool removeGroup) {
    const CProgramItemsPlatform& platform = ProgramItemsPlatform();
    if (platform.mechanism() == ProgramItemMechanism::ShortcutFiles) {
        RemoveShortcutFiles(platform.programsFolder(), items, group, removeGroup);
    } else {
        CProgmanConversation progman;
        RemoveProgramItemsWithProgman(progman, items, group, removeGroup);
    }
}
