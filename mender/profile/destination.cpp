/*
 * Builds and resolves the destination table, which maps signed 16-bit ids to folders.
 * InitDestinations seeds the Windows, System and temporary folders as records that are already
 * resolved. The profile loader and SetDestinationPath then add or change records.
 * ResolveDestinations must run after the last change and before GetDestinationPath is asked,
 * because it alone fills m_strResolved, from each record's own folder or from its parent's.
 */
#include "mender/profile/destination.h"

#include <windows.h>

#include "common/sp_log.h"
#include "mender/profile/profile_exception.h"

namespace {

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

void AddSystemFolder(CDestinationMap& table, int16_t id, const std::string& folder) {
    CDestination& d = table[id];
    d.m_nId = id;
    d.m_nParent = -1;
    d.m_strPath = WithBackslash(folder);
    d.m_strResolved = d.m_strPath;
    d.m_bResolved = true;
}

}  // namespace

void InitDestinations(CDestinationMap& table) {
    table.clear();
    char folder[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
    // A failed answer, or one longer than the buffer, leaves the record with an empty folder,
    // which GetDestinationPath later refuses.
    AddSystemFolder(table, kDestWindows, n && n < MAX_PATH ? folder : "");
    n = GetSystemDirectoryA(folder, MAX_PATH);
    AddSystemFolder(table, kDestSystem, n && n < MAX_PATH ? folder : "");
    DWORD t = GetTempPathA(MAX_PATH, folder);
    AddSystemFolder(table, kDestTemp, t && t < MAX_PATH ? std::string(folder, t) : "");
}

void SetDestinationPath(CDestinationMap& table, int16_t id, const std::string& folder) {
    CDestination& d = table[id];
    d.m_nId = id;
    d.m_strPath = folder;
}

void ResolveDestinations(CDestinationMap& table) {
    for (auto& [id, d] : table) {
        // Every record is reset, the system ones too, so no folder computed from an earlier parent
        // folder survives.
        d.m_bResolved = false;
        d.m_strResolved.clear();
    }
    // A chain of n records needs at most n passes, since each pass resolves at least one more
    // level; a pass that leaves nothing open returns early.
    size_t passes = table.size();
    for (size_t pass = 0; pass < passes; ++pass) {
        bool all = true;
        for (auto& [id, d] : table) {
            if (d.m_bResolved) continue;
            // A record with a folder of its own ignores its parent; a record with no parent and no
            // folder resolves to an empty folder.
            if (d.m_nParent == -1 || !d.m_strPath.empty()) {
                d.m_strResolved = WithBackslash(d.m_strPath);
                d.m_bResolved = true;
                continue;
            }
            auto parent = table.find(d.m_nParent);
            // A parent resolved to an empty folder does not count, so its children stay open and
            // end in the exception below.
            if (parent != table.end() && parent->second.m_bResolved && !parent->second.m_strResolved.empty()) {
                // Example: parent "C:\App\" and name "bin" give "C:\App\bin\"; an empty name gives
                // the parent's folder itself.
                d.m_strResolved = parent->second.m_strResolved + (d.m_strName.empty() ? "" : WithBackslash(d.m_strName));
                d.m_bResolved = true;
                continue;
            }
            all = false;
        }
        if (all) return;
    }
    for (auto& [id, d] : table) {
        if (!d.m_bResolved) {
            WriteErrorToOVSpLog("destination " + std::to_string(id) + " cannot be resolved");
            throw CInstallProfileException(CInstallProfileException::kUnresolved,
                                           "destination " + std::to_string(id) + " cannot be resolved (parent " +
                                               std::to_string(d.m_nParent) + ")");
        }
    }
}

std::string GetDestinationPath(const CDestinationMap& table, int16_t id) {
    auto it = table.find(id);
    if (it == table.end())
        throw CInstallProfileException(CInstallProfileException::kUnresolved,
                                       "destination " + std::to_string(id) + " is not defined");
    if (!it->second.m_bResolved || it->second.m_strResolved.empty())
        throw CInstallProfileException(CInstallProfileException::kUnresolved,
                                       "destination " + std::to_string(id) + " has no folder");
    return it->second.m_strResolved;
}
