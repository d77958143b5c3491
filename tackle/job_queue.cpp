/*
 * Gives setup code the backup server's job queue. The queue directory is found through the
 * server's home directory, read from the registry. Each queue operation loads the server's core
 * library, binds one export by name, calls it, and frees the library when the local CoreLibrary
 * object goes out of scope. No library handle or function pointer outlives a call, so each
 * operation uses whatever core library sits in the home directory at that moment. Results are
 * reduced to 1 or 0, except the job status mapping, which passes the export's answer through.
 */
#include "tackle/job_queue.h"

#include <windows.h>

#include "tackle/back_slash.h"
#include "tackle/computer.h"
#include "tackle/pell_registry.h"

namespace {

// Looked up in the server's home directory, or in the directory given to CreateQueue.
constexpr char kCoreLibrary[] = "NVCORE.DLL";
constexpr char kQueueDirectory[] = "00000001.QSD";

// The backup server's home directory of the local machine, without its trailing backslashes; empty
// without a server.
std::string HomeWithoutSlash() {
    // The registry lookup takes the buffer size in and gives it back out; on failure the text
    // stays empty, which callers treat as no server.
    char home[MAX_PATH + 1] = {};
    unsigned long size = sizeof home;
    std::string text = CPellRegistry::GetNorvaleHomeDir(home, &size) ? home : "";
    TrimTailBackSlash(text);
    return text;
}

// The core library of the server's home directory, loaded for one call.
class CoreLibrary {
public:
    // An empty file name loads nothing; the altered search path lets the library's own
    // dependencies resolve from the library's directory.
    explicit CoreLibrary(const std::string& file)
        : module_(file.empty() ? nullptr : LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
    static CoreLibrary FromHome() {
        const std::string home = HomeWithoutSlash();
        return CoreLibrary(home.empty() ? std::string() : home + "\\" + kCoreLibrary);
    }
    // Moving hands over the module and empties the source, so only one destructor frees it;
    // copying is refused for the same reason.
    CoreLibrary(CoreLibrary&& other) noexcept : module_(other.module_) { other.module_ = nullptr; }
    CoreLibrary(const CoreLibrary&) = delete;
    CoreLibrary& operator=(const CoreLibrary&) = delete;
    ~CoreLibrary() {
        if (module_) FreeLibrary(module_);
    }

    template <typename Fn>
    Fn Bind(const char* name) const {
        // Without a module, or when the export is missing, the pointer is null, and every caller
        // checks it before calling.
        return module_ ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
    }

private:
    HMODULE module_;
};

using QSICreateQueueFn = long(WINAPI*)(unsigned long, const char*, unsigned long, const char*, const char*);
using QSIGetQJobItemListFn = long(WINAPI*)(char*, unsigned long, tagQJOBITEM*, unsigned long, unsigned long*,
                                           tagQUEUEINFO*);
using QSIMapJobStatusFn = long(WINAPI*)(unsigned long, unsigned long);
using NVAddQueueJobFn = long(WINAPI*)(char*, char*, unsigned short, char*, unsigned long, unsigned long*);
using QSIDeleteJobFn = long(WINAPI*)(char*, unsigned long, unsigned long);
using NVGetDefaultQueueFn = long(WINAPI*)(char*, char*, unsigned long*);

}  // namespace

// The existence flag is taken once here and is not refreshed when the queue is created or deleted
// later.
CJobQueue::CJobQueue() : exists_(QueueExists()) {}

std::string CJobQueue::GetPath() {
    const std::string home = HomeWithoutSlash();
    // For example a home of "D:\Srv\" (trailing backslash trimmed) gives "D:\Srv\00000001.QSD".
    return home.empty() ? std::string() : home + "\\" + kQueueDirectory;
}

int CJobQueue::QueueExists() {
    const std::string path = GetPath();
    if (path.empty()) return 0;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A plain file of that name does not count as the queue.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int CJobQueue::CreateQueue(char* directory) {
    // The library name is appended directly, so "C:\Srv\" gives "C:\Srv\NVCORE.DLL"; a null
    // directory leaves only the bare library name.
    const std::string folder = directory ? directory : "";
    CoreLibrary core(folder + kCoreLibrary);
    auto create = core.Bind<QSICreateQueueFn>("QSICreateQueue");
    if (create == nullptr) return 0;
    char home[MAX_PATH + 1] = {};
    unsigned long size = sizeof home;
    // Without a home directory the export is still called, with an empty home path.
    if (!CPellRegistry::GetNorvaleHomeDir(home, &size)) home[0] = '\0';
    const long result = create(0, "AQ_PELL", 0, folder.c_str(), home);
    return result == 0 || result == -1 ? 1 : 0;
}

int CJobQueue::DeleteQueue() {
    // Without a home directory there is no queue; never fall back to a folder of the drive's root.
    const std::string path = GetPath();
    if (!path.empty()) CComputer::DeleteTree(path.c_str());
    return 1;
}

int CJobQueue::GetQueueJobs(char* server, unsigned long size, tagQJOBITEM* items, unsigned long count,
                            unsigned long* found, tagQUEUEINFO* info) {
    // Without a server home the library gets an empty name, nothing is bound and the call answers
    // 0.
    CoreLibrary core = CoreLibrary::FromHome();
    auto call = core.Bind<QSIGetQJobItemListFn>("QSIGetQJobItemList");
    return call && call(server, size, items, count, found, info) == 0 ? 1 : 0;
}

int CJobQueue::GetQueueJobStatus(unsigned long a, unsigned long b) {
    CoreLibrary core = CoreLibrary::FromHome();
    auto call = core.Bind<QSIMapJobStatusFn>("QSIMapJobStatus");
    // The export's long answer is narrowed to int and returned unchanged.
    return call ? static_cast<int>(call(a, b)) : 2;
}

int CJobQueue::AddQueueJob(char* server, char* name, unsigned short type, char* data, unsigned long size,
                           unsigned long* id) {
    CoreLibrary core = CoreLibrary::FromHome();
    auto call = core.Bind<NVAddQueueJobFn>("NVAddQueueJob");
    return call && call(server, name, type, data, size, id) == 0 ? 1 : 0;
}

int CJobQueue::DeleteQueueJob(char* server, unsigned long a, unsigned long b) {
    CoreLibrary core = CoreLibrary::FromHome();
    auto call = core.Bind<QSIDeleteJobFn>("QSIDeleteJob");
    return call && call(server, a, b) == 0 ? 1 : 0;
}

int CJobQueue::GetDefaultQueue(char* server, char* out, unsigned long* size) {
    CoreLibrary core = CoreLibrary::FromHome();
    auto call = core.Bind<NVGetDefaultQueueFn>("NVGetDefaultQueue");
    return call && call(server, out, size) == 0 ? 1 : 0;
}
