/*
 * Runs a virtual X server from inside Wine, through Wine's exports that spawn Unix programs and
 * map Windows paths to Unix ones, and shows Windows programs on it in a named Wine desktop. The
 * constructor finds a free display and keeps the server's pid; Start launches the desktop's
 * explorer with the program, returns the new process and joins the calling thread to the desktop;
 * Screenshot saves the display as PNG. The destructor closes the desktop, ends the explorer and
 * kills the server, each only when it was obtained.
 */
#include "tests/win/support/xvfb_desktop.h"

#include <tlhelp32.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/files.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Single quotes for /bin/sh.
std::string ShellQuote(const std::string& text) {
    // Each quote inside becomes '\'' (close, escaped quote, reopen), so it's gives 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string TempFolder() {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    return folder;
}

}  // namespace

// sh -c runs the whole command line, so pipes, & and redirections work; false when the export is
// absent, as outside Wine, or when the spawn does not report 0.
bool RunUnixShell(const std::string& command, bool wait) {
    // Wine's own door to Unix programs (its browser and file-opening helpers use it too).
    using Spawn = LONG(WINAPI*)(char* const* argv, int wait);
    auto spawn = reinterpret_cast<Spawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn) return false;
    std::string shell = "/bin/sh", option = "-c", line = command;
    char* argv[] = {&shell[0], &option[0], &line[0], nullptr};
    return spawn(argv, wait ? 1 : 0) == 0;
}

std::string UnixPath(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return std::string();
    std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* unix = toUnix(wide.c_str());
    if (!unix) return std::string();
    // The returned buffer is copied, then released to the process heap; empty when outside Wine or
    // when the path has no Unix form.
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

XvfbDesktop::XvfbDesktop(const std::string& desktopName, int width, int height)
    : name_(desktopName), width_(width), height_(height) {
    // On failure ready_ stays false, error_ tells why, and Start and Screenshot do nothing.
    ready_ = StartXvfb();
}

XvfbDesktop::~XvfbDesktop() {
    if (desktop_) CloseDesktop(desktop_);
    if (explorerId_)
        if (HANDLE explorer = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, explorerId_)) {
            TerminateProcess(explorer, 0);
            WaitForSingleObject(explorer, 5000);
            CloseHandle(explorer);
        }
    if (xvfbPid_) RunUnixShell("kill " + std::to_string(xvfbPid_), true);
}

bool XvfbDesktop::StartXvfb() {
    // The pid and ready files carry this process's id, so parallel test programs do not read each
    // other's.
    std::string base = TempFolder() + "xvfb-" + std::to_string(GetCurrentProcessId());
    std::string pidFile = base + ".pid", readyFile = base + ".ready";
    std::string unixPidFile = UnixPath(pidFile), unixReadyFile = UnixPath(readyFile);
    if (unixPidFile.empty()) {
        error_ = "not running under Wine (no Unix paths)";
        return false;
    }
    for (int display = 90; display < 190; ++display) {
        std::string number = std::to_string(display);
        // Numbers whose lock file already exists in the Unix /tmp, seen here through drive Z:, are
        // skipped without trying.
        if (FileExists("Z:\\tmp\\.X" + number + "-lock")) continue;
        // Files left by a previous number would otherwise be read as this attempt's result.
        DeleteFileA(pidFile.c_str());
        DeleteFileA(readyFile.c_str());
        // Ready once the server's socket is there and its lock names our server (not another's
        // that took the same number at the same moment); given up when our server has ended.
        std::string command =
            "Xvfb :" + number + " -screen 0 " + std::to_string(width_) + "x" + std::to_string(height_) +
            "x24 -nolisten tcp >/dev/null 2>&1 & pid=$!; echo $pid > " + ShellQuote(unixPidFile) +
            "; i=0; while [ $i -lt 200 ] && kill -0 $pid 2>/dev/null; do"
            " if [ -S /tmp/.X11-unix/X" + number + " ] && grep -qw $pid /tmp/.X" + number + "-lock 2>/dev/null;"
            " then echo ready > " + ShellQuote(unixReadyFile) + "; break; fi; sleep 0.05; i=$((i+1)); done";
        // The server runs in the background while the shell polls at most 200 times 0.05 seconds,
        // about ten seconds, so the call returns once the server is ready, has ended or the polls
        // run out.
        if (!RunUnixShell(command, true)) {
            error_ = "cannot run /bin/sh from Wine";
            return false;
        }
        // pid is 0 when the shell wrote no pid file.
        unsigned long pid = std::strtoul(ReadFile(pidFile).c_str(), nullptr, 10);
        bool ready = FileExists(readyFile);
        DeleteFileA(pidFile.c_str());
        DeleteFileA(readyFile.c_str());
        if (ready && pid) {
            display_ = display;
            xvfbPid_ = pid;
            return true;
        }
        // An unconfirmed server is killed before the next number, so one that lost :90 to another
        // leaves nothing behind while :91 is tried.
        if (pid) RunUnixShell("kill " + std::to_string(pid) + " 2>/dev/null", true);
    }
    error_ = "no Xvfb could be started on displays :90 to :189";
    return false;
}

namespace {

struct ProcessEntry {
    DWORD id;
    DWORD parent;
    std::string name;
};

std::vector<ProcessEntry> Processes() {
    std::vector<ProcessEntry> list;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return list;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    CloseHandle(snapshot);
    return list;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

HANDLE XvfbDesktop::Start(const std::string& program, const std::vector<std::string>& arguments) {
    if (!ready_) return nullptr;
    // Last path component in lower case: "C:\bin\Setup.EXE" gives "setup.exe", and a name without
    // separators is kept whole, since npos + 1 is 0.
    std::string exeName = Lower(program.substr(program.find_last_of("\\/") + 1));
    std::vector<DWORD> before;
    // Ids running before the launch, so an older process of the same name is not taken for the new
    // one.
    for (const ProcessEntry& entry : Processes()) before.push_back(entry.id);

    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    // DISPLAY selects this server, and the trailing & lets the waited-for shell return at once
    // while explorer runs on.
    std::string command = "DISPLAY=:" + std::to_string(display_) + " exec wine " +
                          ShellQuote(std::string(windows) + "\\explorer.exe") + " " +
                          ShellQuote("/desktop=" + name_ + "," + std::to_string(width_) + "x" +
                                     std::to_string(height_) + ",x11") +
                          " " + ShellQuote(program);
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
    command += " >/dev/null 2>&1 &";
    if (!RunUnixShell(command, true)) return nullptr;

    // The new process of that name; its parent is the desktop's explorer.
    for (int i = 0; i < 400; ++i) {
        // Polls up to 400 times 50 ms, about 20 seconds, before giving up with nullptr.
        for (const ProcessEntry& entry : Processes()) {
            if (Lower(entry.name) != exeName) continue;
            bool isNew = true;
            for (DWORD old : before) isNew = isNew && old != entry.id;
            if (!isNew) continue;
            HANDLE process =
                OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, entry.id);
            // A new process that cannot be opened is passed over and the search goes on.
            if (!process) continue;
            // Only the first Start records the explorer and opens the desktop; later Starts reuse
            // them.
            if (!explorerId_) explorerId_ = entry.parent;
            if (!desktop_) {
                // Wine lists a desktop's windows only to its own threads: the caller joins it.
                desktop_ = OpenDesktopA(name_.c_str(), 0, FALSE, GENERIC_ALL);
                // A failed join leaves error_ set but still returns the process.
                if (desktop_ && !SetThreadDesktop(desktop_)) error_ = "this thread cannot join the desktop";
            }
            return process;
        }
        Sleep(50);
    }
    return nullptr;
}

bool XvfbDesktop::Screenshot(const std::string& pngPath) const {
    if (!ready_) return false;
    // Removing the old file first means success is judged by the new file's existence alone, as
    // the pipeline's status is not checked.
    DeleteFileA(pngPath.c_str());
    std::string target = UnixPath(pngPath);
    if (target.empty()) return false;
    RunUnixShell("xwd -root -silent -display :" + std::to_string(display_) + " | convert xwd:- " +
                     ShellQuote(target),
                 true);
    return FileExists(pngPath);
}
