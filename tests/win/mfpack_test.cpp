// mfpack.exe under Windows: builds archives and volume sets, lists, tests and extracts them, and
// reports damage and missing volumes through its exit codes. Hostile and careless input: device
// names, the same file reached another way, links, cut archives, failures halfway.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/win/support/run_program.h"

namespace {

std::string Mfpack(const std::string& arguments) { return "\"" + BinDir() + "mfpack.exe\" " + arguments; }

DWORD RunMfpack(const std::string& arguments, const std::string& dir) {
    ProgramResult result = RunProgram(Mfpack(arguments), 60000, dir);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    return result.exitCode;
}

std::string Text(size_t size, unsigned seed) {
    std::string out;
    unsigned x = seed;
    static const char* words[] = {"setup ", "engine ", "volume ", "member\r\n", "pack ", "the "};
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) % 6];
    }
    out.resize(size);
    return out;
}

std::string Binary(size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned x = seed;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return out;
}

FILETIME WriteTime(const std::string& path) {
    FILETIME written = {};
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        GetFileTime(file, nullptr, nullptr, &written);
        CloseHandle(file);
    }
    return written;
}

TEST(Mfpack, RoundTripsArchivesAndVolumeSets) {
    TempDir dir;
    struct Member {
        const char* name;
        std::string data;
    } members[] = {
        {"readme.txt", Text(40000, 1)},
        {"engine.dll", Binary(9000, 2)},
        {"empty.ini", ""},
        {"notes.txt", Text(3000, 3)},
    };
    std::string files;
    for (const Member& m : members) {
        dir.Write(m.name, m.data);
        files += std::string(" ") + m.name;
    }
    // One volume (methods chosen automatically), and a set of 8192-byte volumes per method.
    const std::string sets[] = {"c single.mfa" + files, "c -v 8192 -m 3 DISK.MF1" + files,
                                "c -v 8192 -m 4 ZDISK.MF1" + files, "c -v 8192 -m 2 CDISK.MF1" + files};
    const char* firstVolumes[] = {"single.mfa", "DISK.MF1", "ZDISK.MF1", "CDISK.MF1"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(sets[i]);
        ASSERT_EQ(RunMfpack(sets[i], dir.Path()), 0u);
        EXPECT_EQ(RunMfpack(std::string("l ") + firstVolumes[i], dir.Path()), 0u);
        EXPECT_EQ(RunMfpack(std::string("t ") + firstVolumes[i], dir.Path()), 0u);
        std::string out = "out" + std::to_string(i);
        ASSERT_EQ(RunMfpack(std::string("x ") + firstVolumes[i] + " " + out, dir.Path()), 0u);
        for (const Member& m : members) {
            std::string path = out + "\\" + m.name;
            EXPECT_TRUE(dir.Exists(path)) << path;
            EXPECT_EQ(dir.Read(path), m.data) << path;
            FILETIME original = WriteTime(dir.Path() + m.name), extracted = WriteTime(dir.Path() + path);
            // The archive keeps seconds: the extracted file's time is the original's, cut to seconds.
            ULARGE_INTEGER a{{original.dwLowDateTime, original.dwHighDateTime}};
            ULARGE_INTEGER b{{extracted.dwLowDateTime, extracted.dwHighDateTime}};
            EXPECT_EQ(a.QuadPart / 10000000, b.QuadPart / 10000000) << path;
        }
    }
    // The set's later volumes are named in lower case.
    EXPECT_TRUE(dir.Exists("cdisk.mf2"));
    EXPECT_TRUE(dir.Exists("cdisk.mf3"));

    // A missing volume of the set, and a damaged member.
    ASSERT_TRUE(DeleteFileA((dir.Path() + "cdisk.mf3").c_str()));
    EXPECT_EQ(RunMfpack("t CDISK.MF1", dir.Path()), 4u);
    std::string single = dir.Read("single.mfa");
    single[8 + 346 + 100] ^= 0x55;
    dir.Write("damaged.mfa", single);
    EXPECT_EQ(RunMfpack("t damaged.mfa", dir.Path()), 2u);
    EXPECT_EQ(RunMfpack("t missing.mfa", dir.Path()), 3u);
    EXPECT_EQ(RunMfpack("c -m 9 x.mfa readme.txt", dir.Path()), 1u);

    // A member named like its own archive is not extracted over it, and an archive is not built from
    // itself: both are refused as file errors and the archive stays whole.
    ASSERT_TRUE(CreateDirectoryA((dir.Path() + "src").c_str(), nullptr));
    dir.Write("src\\SELF.MFA", Text(500, 4));
    ASSERT_EQ(RunMfpack("c self.mfa src\\SELF.MFA readme.txt", dir.Path()), 0u);
    std::string self = dir.Read("self.mfa");
    EXPECT_EQ(RunMfpack("x self.mfa", dir.Path()), 3u);
    EXPECT_EQ(dir.Read("self.mfa"), self);
    EXPECT_EQ(RunMfpack("c self.mfa readme.txt self.mfa", dir.Path()), 3u);
    EXPECT_EQ(dir.Read("self.mfa"), self);
    EXPECT_EQ(RunMfpack("c -v 2048 disk.mf1 readme.txt disk.mf2", dir.Path()), 3u) << "a later volume as input";
}

// A run of mfpack with what it wrote to standard error; a run that overruns the time-out (a device
// waited on) is ended and marked.
struct Captured {
    DWORD exitCode = 0;
    bool timedOut = false;
    std::string errors;
};

Captured RunCaptured(const std::string& arguments, const std::string& dir, DWORD timeoutMs = 30000) {
    Captured out;
    TempDir scratch;
    std::string errorPath = scratch.Path() + "stderr.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE error = CreateFileA(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               CREATE_ALWAYS, 0, nullptr);
    HANDLE output = CreateFileA((scratch.Path() + "stdout.txt").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(error, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process = {};
    std::string command = Mfpack(arguments);
    BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &startup,
                                  &process);
    CloseHandle(error);
    CloseHandle(output);
    EXPECT_TRUE(started) << command;
    if (!started) return out;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 999);
        WaitForSingleObject(process.hProcess, 5000);
        out.timedOut = true;
    }
    GetExitCodeProcess(process.hProcess, &out.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    out.errors = scratch.Read("stderr.txt");
    return out;
}

// The files of a folder, without "." and "..".
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

// The Unix path of a file under Wine; "" elsewhere.
std::string UnixPath(const std::string& path) {
    typedef char*(CDECL * UnixFileName)(LPCWSTR);
    auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixFileName) return std::string();
    std::wstring wide(path.begin(), path.end());
    char* unix = unixFileName(wide.c_str());
    if (!unix) return std::string();
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// The same folder reached through drive Z:, which Wine maps to the root of the Unix file system;
// "" where there is no such mapping (not under Wine).
std::string ThroughDriveZ(const std::string& path) {
    std::string unix = UnixPath(path);
    if (unix.empty()) return std::string();
    std::string z = "Z:" + unix;
    for (char& c : z)
        if (c == '/') c = '\\';
    return z;
}

// A symbolic link to a file, as the system makes one: under Wine a Unix link (Wine's own call
// for it creates nothing), elsewhere a Windows one. False when none could be made.
bool MakeLink(const std::string& link, const std::string& target) {
    std::string unixLink = UnixPath(link), unixTarget = UnixPath(target);
    if (!unixLink.empty() && !unixTarget.empty()) {
        // Wine starts a Unix program like any other (its arguments split by Windows' rules).
        std::string command = "/bin/sh -c \"ln -s '" + unixTarget + "' '" + unixLink + "'\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        // Its handle cannot be waited on: wait for the link instead.
        for (int i = 0; i < 100 && GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    } else {
        typedef BOOLEAN(WINAPI * CreateLink)(LPCSTR, LPCSTR, DWORD);
        auto createLink = reinterpret_cast<CreateLink>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
        if (createLink) createLink(link.c_str(), target.c_str(), 0);
    }
    DWORD attributes = GetFileAttributesA(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT || !unixLink.empty());
}

TEST(Mfpack, HostileAndCarelessInputIsRefusedWithTheFileNamed) {
    TempDir dir;
    dir.Write("readme.txt", Text(40000, 1));
    dir.Write("engine.dll", Binary(9000, 2));
    ASSERT_EQ(RunMfpack("c single.mfa readme.txt engine.dll", dir.Path()), 0u);
    std::string single = dir.Read("single.mfa");
    // Cut inside the next entry header: 1 and 345 bytes (one short of a header) after the last member.
    dir.Write("cut1.mfa", single + single.substr(8, 1));
    dir.Write("cut345.mfa", single + single.substr(8, 345));
    // A member name that fits the header but not, with the folder, a Windows path.
    std::string longName = single;
    longName.replace(8 + 16, 256, std::string(255, 'n') + '\0');
    dir.Write("long.mfa", longName);
    ASSERT_TRUE(CreateDirectoryA((dir.Path() + "out").c_str(), nullptr));

    struct Case {
        std::string arguments;
        DWORD exitCode;
        std::string message;  // a part of what mfpack writes to standard error
    } cases[] = {
        // Device names, for the archive, an input and the output folder; superscript digits too.
        {"c com1.mf1 readme.txt", 3, "Invalid path. (com1.mf1)"},
        {"t COM1.MF1", 3, "Invalid path. (COM1.MF1)"},
        {"x lpt1.mfa out", 3, "Invalid path. (lpt1.mfa)"},
        {"c out\\nul\\pack.mf1 readme.txt", 3, "Invalid path. (out\\nul\\pack.mf1)"},
        {"c \"COM\xB9.mf1\" readme.txt", 3, "Invalid path. (COM\xB9.mf1)"},
        {"l \"lpt\xB2\"", 3, "Invalid path. (lpt\xB2)"},
        {"c pack.mf1 readme.txt aux.txt", 3, "Invalid path. (member 'aux.txt')"},
        {"x single.mfa con", 3, "Invalid path. (con)"},
        {"c pack.mf1 @com3", 1, "Invalid path. (com3)"},
        // An archive cut inside an entry header: damage for t and x, a warning for l.
        {"t cut1.mfa", 2, "Archive file damaged (missing entry header). (bytes after the last complete member: 1)"},
        {"x cut345.mfa out", 2, "(bytes after the last complete member: 345)"},
        {"l cut1.mfa", 0, "(bytes after the last complete member: 1)"},
        // Names no path takes: one message, naming the file.
        {"c long.mf1 " + std::string(300, 'n') + ".txt", 3, "Invalid path. (member '" + std::string(300, 'n') + ".txt')"},
        {"x long.mfa out", 3, "Invalid path. (out\\" + std::string(255, 'n') + ")"},
        // A write that fails names the file it was for.
        {"c no\\such\\folder.mf1 readme.txt", 3, "(no\\such\\folder.mf1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Captured run = RunCaptured(c.arguments, dir.Path());
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
    // Nothing was created by the refused commands, and no temporary file is left behind.
    std::vector<std::string> expected = {"cut1.mfa", "cut345.mfa", "engine.dll", "long.mfa", "out", "readme.txt",
                                         "single.mfa"};
    std::vector<std::string> files = Files(dir.Path());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expected);
    // The cut archive's whole members were extracted before the damage was reported.
    EXPECT_EQ(dir.Read("out\\readme.txt"), Text(40000, 1));
    std::vector<std::string> extracted = Files(dir.Path() + "out\\");
    std::sort(extracted.begin(), extracted.end());
    EXPECT_EQ(extracted, (std::vector<std::string>{"engine.dll", "readme.txt"}));
}

TEST(Mfpack, TheSameFileThroughAnotherDriveIsStillTheSameFile) {
    TempDir dir;
    std::string z = ThroughDriveZ(dir.Path());
    if (z.empty()) GTEST_SKIP() << "needs a second drive that reaches this folder (Wine's drive Z:)";
    dir.Write("readme.txt", Text(20000, 5));
    ASSERT_TRUE(CreateDirectoryA((dir.Path() + "src").c_str(), nullptr));
    dir.Write("src\\self.mfa", Text(700, 6));
    ASSERT_EQ(RunMfpack("c self.mfa readme.txt src\\self.mfa", dir.Path()), 0u);
    std::string archive = dir.Read("self.mfa");
    // Drive Z: reaches the same file: its size through there.
    WIN32_FILE_ATTRIBUTE_DATA viaZ;
    ASSERT_TRUE(GetFileAttributesExA((z + "self.mfa").c_str(), GetFileExInfoStandard, &viaZ)) << z;
    ASSERT_EQ(viaZ.nFileSizeLow, archive.size());
    // An archive built from itself, and an archive whose member would be extracted over it.
    Captured run = RunCaptured("c \"" + dir.Path() + "self.mfa\" readme.txt \"" + z + "self.mfa\"", dir.Path());
    EXPECT_EQ(run.exitCode, 3u) << run.errors;
    EXPECT_NE(run.errors.find("Access denied."), std::string::npos) << run.errors;
    run = RunCaptured("x \"" + z + "self.mfa\" \"" + dir.Path() + ".\"", dir.Path());
    EXPECT_EQ(run.exitCode, 3u) << run.errors;
    EXPECT_NE(run.errors.find("Access denied."), std::string::npos) << run.errors;
    EXPECT_TRUE(dir.Read("self.mfa") == archive) << "the archive changed";
}

TEST(Mfpack, OutputsTakeTheirNamesOnlyWhenCompleteAndChecked) {
    TempDir dir;
    std::string text = Text(40000, 7);
    dir.Write("readme.txt", text);
    dir.Write("engine.dll", Binary(9000, 8));
    ASSERT_EQ(RunMfpack("c single.mfa readme.txt engine.dll", dir.Path()), 0u);
    ASSERT_EQ(RunMfpack("c -v 4096 SET.MF1 readme.txt engine.dll", dir.Path()), 0u);
    std::string single = dir.Read("single.mfa"), set1 = dir.Read("SET.MF1"), set2 = dir.Read("set.mf2");

    // A member that fails its check leaves the good file of its name as it was.
    std::string damaged = single;
    damaged[8 + 346 + 100] ^= 0x55;
    dir.Write("damaged.mfa", damaged);
    ASSERT_TRUE(CreateDirectoryA((dir.Path() + "out").c_str(), nullptr));
    dir.Write("out\\readme.txt", "the good file");
    EXPECT_EQ(RunMfpack("x damaged.mfa out", dir.Path()), 2u);
    EXPECT_EQ(dir.Read("out\\readme.txt"), "the good file");
    EXPECT_EQ(Files(dir.Path() + "out\\"), std::vector<std::string>{"readme.txt"});

    // A create that fails halfway (an input missing) leaves the old archive and volume set whole.
    EXPECT_EQ(RunMfpack("c single.mfa readme.txt missing.txt", dir.Path()), 3u);
    EXPECT_EQ(RunMfpack("c -v 4096 SET.MF1 engine.dll readme.txt missing.txt", dir.Path()), 3u);
    EXPECT_EQ(dir.Read("single.mfa"), single);
    EXPECT_EQ(dir.Read("SET.MF1"), set1);
    EXPECT_EQ(dir.Read("set.mf2"), set2);
    EXPECT_EQ(RunMfpack("t single.mfa", dir.Path()), 0u);
    EXPECT_EQ(RunMfpack("t SET.MF1", dir.Path()), 0u);
    std::vector<std::string> files = Files(dir.Path());
    for (const std::string& name : files) EXPECT_NE(name[0], '~') << "left behind: " << name;

    // A good extraction replaces the file of its name.
    EXPECT_EQ(RunMfpack("x single.mfa out", dir.Path()), 0u);
    EXPECT_EQ(dir.Read("out\\readme.txt"), text);
}

TEST(Mfpack, LinksInTheWayOfAnOutputAreReplacedNotFollowed) {
    TempDir dir;
    std::string text = Text(30000, 9);
    dir.Write("readme.txt", text);
    dir.Write("victim.txt", "outside the output folder");
    ASSERT_EQ(RunMfpack("c single.mfa readme.txt", dir.Path()), 0u);
    ASSERT_TRUE(CreateDirectoryA((dir.Path() + "out").c_str(), nullptr));
    if (!MakeLink(dir.Path() + "out\\readme.txt", dir.Path() + "victim.txt") ||
        !MakeLink(dir.Path() + "linked.mfa", dir.Path() + "victim.txt"))
        GTEST_SKIP() << "no symbolic link could be made here";
    ASSERT_EQ(dir.Read("out\\readme.txt"), "outside the output folder") << "not a link to the file outside";

    EXPECT_EQ(RunMfpack("x single.mfa out", dir.Path()), 0u);
    EXPECT_EQ(dir.Read("out\\readme.txt"), text);
    EXPECT_EQ(RunMfpack("c linked.mfa readme.txt", dir.Path()), 0u);
    EXPECT_EQ(RunMfpack("t linked.mfa", dir.Path()), 0u);
    EXPECT_EQ(dir.Read("victim.txt"), "outside the output folder");
}

}  // namespace
