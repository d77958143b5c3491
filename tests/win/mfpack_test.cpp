// mfpack.exe under Windows: builds archives and volume sets, lists, tests and extracts them, and
// reports damage and missing volumes through its exit codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
