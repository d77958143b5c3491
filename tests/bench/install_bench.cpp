// The engine's benchmark row (`make bench`, under Wine): installing one archive of 2,000 small files
// and one 64 MB file through CInstallMultiFile::InstallSource, against `mfpack.exe x` of the same
// archive in the same run. Best of three each; prints both times and the ratio (target <= 1.3x).
//
// Usage: install_bench [WORKDIR]   (default: a folder in the temporary folder, removed afterwards)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mender/install/install_multi_file.h"
#include "mender/install/install_observer.h"
#include "mender/run_state.h"

namespace {

class QuietObserver : public CInstallObserver {
public:
    // Progress callbacks do nothing, so only the install work is timed; AddDone just sums bytes.
    void SetCurrentEntry(CMultiFileEntry*) override {}
    void AddDone(uint64_t bytes) override { done += bytes; }
    void RefreshProgress() override {}
    bool IsAborted() const override { return aborted; }
    void Abort() override { aborted = true; }
    // Any warning prints the failing item, sets failed so main exits with status 1, and returns
    // false.
    bool WarningContinue(unsigned, const std::exception& error, const std::string& argument) override {
        std::fprintf(stderr, "cannot install %s: %s\n", argument.c_str(), error.what());
        failed = true;
        return false;
    }
    bool IsBatch() const override { return true; }
    uint64_t done = 0;
    bool aborted = false;
    bool failed = false;
};

double Now() {
    LARGE_INTEGER frequency, counter;
    // Performance counter ticks over ticks per second gives seconds.
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool WriteFileBytes(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Succeeds only when every byte was written and the close also succeeded.
    return std::fclose(f) == 0 && ok;
}

std::string Data(size_t size, unsigned seed) {
    // Text-like data: compresses as program files and texts of a pack do.
    static const char* words[] = {"setup ", "engine ", "volume ", "member\r\n", "pack ", "the ", "0x1f3a ", "CInstall "};
    std::string out;
    out.reserve(size + 16);
    unsigned x = seed;
    while (out.size() < size) {
        // Linear congruential step; a different seed per file gives each file different content.
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) % 8];
        // Roughly one step in seven also appends a capital letter, breaking up the word repeats.
        if ((x >> 8) % 7 == 0) out += static_cast<char>('A' + (x >> 24) % 26);
    }
    out.resize(size);
    return out;
}

bool Run(const std::string& command, const std::string& dir) {
    // The tool's line per member goes nowhere: a console would time the terminal, not the tool.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // An inheritable handle to NUL takes the child's standard output; input and errors stay on
    // this console.
    HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = null;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    // CreateProcessA may modify the command line it is given, so it gets a writable copy with a
    // terminating zero.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    // The child has its own inherited copy, so ours is closed once creation has been tried.
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!started) return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starts at 1 so a failed exit-code query counts as failure.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code == 0;
}

void RemoveTree(const std::string& folder) {
    // Drops the trailing backslash; pFrom must end with two zero bytes, the pushed one plus the
    // string's own terminator.
    std::string from = folder.substr(0, folder.size() - 1);
    from.push_back('\0');
    SHFILEOPSTRUCTA op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationA(&op);
}

std::string BinDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir = path;
    // Keeps the trailing backslash so a file name can be appended directly.
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

}  // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string work = argc > 1 ? std::string(argv[1]) : std::string(temp) + "install-bench-" + std::to_string(GetCurrentProcessId());
    // Every path below is built by appending, so the folder must end with a backslash.
    if (work.back() != '\\') work += '\\';
    std::string files = work + "files\\", src = work + "src\\";
    CreateDirectoryA(work.c_str(), nullptr);
    CreateDirectoryA(files.c_str(), nullptr);
    CreateDirectoryA(src.c_str(), nullptr);

    std::printf("engine: preparing 2,000 small files and one 64 MB file ...\n");
    std::fflush(stdout);
    std::string list;
    for (int i = 0; i < 2000; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        // Sizes run from 512 to 6511 bytes; file 200 gets 512 + 7400 % 6000 = 1912.
        if (!WriteFileBytes(files + name, Data(512 + (i * 37) % 6000, i + 1))) return 1;
        list += name + "\r\n";
    }
    if (!WriteFileBytes(files + "large.bin", Data(64u << 20, 99))) return 1;
    list += "large.bin\r\n";
    if (!WriteFileBytes(files + "list.txt", list)) return 1;
    std::string mfpack = "\"" + BinDir() + "mfpack.exe\"";
    // Packs in the files folder so the bare names in list.txt resolve there; the archive goes into
    // the source folder.
    if (!Run(mfpack + " c -d 0 \"" + src + "pack.mf1\" @list.txt", files)) {
        std::fprintf(stderr, "mfpack c failed\n");
        return 1;
    }

    MenderLibInit();
    CMenderRunState& state = MenderRunState();
    // The engine finds pack.mf1 through the run state's source folder.
    state.m_strSourceFolder = src;
    CFileGroup group;
    group.m_strName = "Bench";
    group.m_bSelected = true;

    double engineBest = 1e30, mfpackBest = 1e30;
    for (int round = 0; round < 3; ++round) {
        // Each round installs into a fresh folder, so no round overwrites files a previous one
        // left.
        std::string out = work + "engine" + std::to_string(round) + "\\";
        InitDestinations(state.m_destinations);
        SetDestinationPath(state.m_destinations, 0, out);
        ResolveDestinations(state.m_destinations);
        CInstallMultiFile source("pack.mf1", "0|1|2001|0|-1", &group);
        QuietObserver observer;
        double start = Now();
        source.InstallSource(observer, nullptr);
        double seconds = Now() - start;
        if (observer.aborted || observer.failed) return 1;
        engineBest = std::min(engineBest, seconds);
        // Removal happens after the time is taken, so it never counts toward the engine figure.
        RemoveTree(out);

        std::string x = work + "mfpack" + std::to_string(round) + "\\";
        CreateDirectoryA(x.c_str(), nullptr);
        start = Now();
        // The target is given without its trailing backslash.
        if (!Run(mfpack + " x \"" + src + "pack.mf1\" \"" + x.substr(0, x.size() - 1) + "\"", work)) return 1;
        mfpackBest = std::min(mfpackBest, Now() - start);
        RemoveTree(x);
    }
    MenderLibTerm();
    // Only the default temporary folder is removed; a folder given on the command line is kept.
    if (argc <= 1) RemoveTree(work);

    // Engine time over tool time; at most 1.3 meets the target.
    double ratio = engineBest / mfpackBest;
    std::printf("%-9s %-44s %10.1f %10.1f %-5s %7.3fx  %-10s %s\n", "engine", "InstallSource vs mfpack.exe x (2,001 files)",
                engineBest * 1000, mfpackBest * 1000, "ms", ratio, "<= 1.3x", ratio <= 1.3 ? "met" : "NOT MET");
    return 0;
}
