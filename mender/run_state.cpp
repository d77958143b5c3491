/*
 * Holds the engine's state behind one file-local pointer, which MenderLibInit creates,
 * MenderRunState creates on demand and MenderLibTerm deletes.
 */
#include "mender/run_state.h"

#include <cstring>

namespace {
CMenderRunState* g_pState = nullptr;

std::string ExecutableFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A failed call, or a name cut off at the buffer's size, gives an empty folder.
    if (length == 0 || length >= MAX_PATH) return std::string();
    std::string folder(path, length);
    size_t cut = folder.find_last_of("\\/");
    // The folder keeps its trailing separator; a path without a separator gives "".
    return cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
}
}  // namespace

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
    return _stricmp(a.c_str(), b.c_str()) < 0;
}

void CMenderRunState::ClearProfile() {
    m_destinations.clear();
    m_groups.clear();
    m_programItems.clear();
    m_sources.clear();
    m_diskettes.clear();
}

void CMenderRunState::InsertSource(std::unique_ptr<CInstallMultiFile> source) {
    auto at = m_sources.end();
    // After every source that does not come after it: equal keys keep profile order.
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
        // Example: sources with keys A, B, B, C and a new B: the first source it comes before is
        // C, so it goes after both Bs; with none, it goes at the end.
        if (CInstallMultiFile::ComesBefore(*source, **it)) {
            at = it;
            break;
        }
    }
    m_sources.insert(at, std::move(source));
}

void MenderLibInit() {
    if (g_pState) return;
    g_pState = new CMenderRunState;
    g_pState->m_strSourceFolder = ExecutableFolder();
}

void MenderLibTerm() {
    delete g_pState;
    // Reset so that a later MenderRunState creates a fresh state rather than using the deleted
    // one.
    g_pState = nullptr;
}

CMenderRunState& MenderRunState() {
    if (!g_pState) MenderLibInit();
    return *g_pState;
}
