/*
 * Locates the host executable and its folders, and finds and remembers the main window of the
 * host's thread, to which the end message is posted. Bind must run on the host's thread for
 * ThreadId and the remembered window to be the host's; before Bind, ThreadId is the calling
 * thread's.
 */
#include "mender/host.h"

#include <cstring>
#include <vector>

namespace {

std::string g_programPath;   // set by tests; empty: the process's module file
DWORD g_threadId = 0;
HWND g_mainWindow = nullptr;

struct FindContext {
    const HWND* skip;
    size_t skipCount;
    HWND found;
};

// A class name longer than 63 characters is cut and so never matches.
bool IsHelperWindow(HWND window) {
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    return strcmp(className, "IME") == 0 || strcmp(className, "MSCTFIME UI") == 0;
}

BOOL CALLBACK FindMain(HWND window, LPARAM lParam) {
    auto* context = reinterpret_cast<FindContext*>(lParam);
    // Returning TRUE continues the enumeration; the first window that passes every test ends it
    // with FALSE.
    if (GetWindow(window, GW_OWNER) != nullptr || IsHelperWindow(window)) return TRUE;
    for (size_t i = 0; i < context->skipCount; ++i)
        if (context->skip[i] == window) return TRUE;
    context->found = window;
    return FALSE;
}

}  // namespace

namespace host {

std::string ProgramPath() {
    if (!g_programPath.empty()) return g_programPath;
    std::vector<char> path(MAX_PATH + 1);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        // A result of size - 1 or more may be a cut path, so the buffer doubles and the call
        // repeats: with 261 bytes, a 260-character path returns 260 and is retried with 522 bytes.
        if (length < path.size() - 1) return std::string(path.data(), length);
        path.resize(path.size() * 2);
    }
}

void SetProgramPath(const std::string& path) { g_programPath = path; }

std::string Folder() {
    std::string path = ProgramPath();
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FilePath(const std::string& name) { return Folder() + name; }

std::string ParentFolder() {
    std::string folder = Folder();
    if (folder.size() < 2) return folder;
    // Searching from the character before the trailing backslash skips that backslash: "C:\sp\nt\"
    // gives "C:\sp\", while "C:\" finds none and is returned as it is.
    size_t slash = folder.find_last_of("\\/", folder.size() - 2);
    if (slash == std::string::npos) return folder;
    return folder.substr(0, slash + 1);
}

HWND FindMainWindow(DWORD threadId, const HWND* skip, size_t skipCount) {
    FindContext context = {skip, skipCount, nullptr};
    EnumThreadWindows(threadId, FindMain, reinterpret_cast<LPARAM>(&context));
    return context.found;
}

void Bind() {
    g_threadId = GetCurrentThreadId();
    g_mainWindow = FindMainWindow(g_threadId);
}

DWORD ThreadId() { return g_threadId ? g_threadId : GetCurrentThreadId(); }

void PostEndMessage(int result, const HWND* skip, size_t skipCount) {
    // The skip list applies only to a new search, not to a remembered window that still exists.
    HWND target = g_mainWindow && IsWindow(g_mainWindow) ? g_mainWindow : FindMainWindow(ThreadId(), skip, skipCount);
    if (target)
        PostMessageA(target, kEndMessage, static_cast<WPARAM>(result), 0);
    else
        PostThreadMessageA(ThreadId(), kEndMessage, static_cast<WPARAM>(result), 0);
}

}  // namespace host
