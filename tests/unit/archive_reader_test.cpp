// The multi-file reader: archives written by the writer read back member for member (one volume and
// volume sets), the hostile fixtures, names, volume names, cancelling and skipping.
#include "mender/archive/archive_writer.h"
#include "mender/archive/exceptions.h"
#include "mender/archive/multi_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The fixtures folder is found from this source file's path, whatever the working folder is.
const std::string kFixtures = [] {
    std::string file = __FILE__;
    return file.substr(0, file.find_last_of('/')) + "/../fixtures/archive/";
}();

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/archive_reader_XXXXXX";
        m_path = mkdtemp(pattern);
        m_path += "/";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }
    // Returns the full path, so a call can be passed straight to the writer's Add.
    std::string Write(const std::string& name, const Bytes& data) const {
        std::ofstream(m_path + name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return m_path + name;
    }

private:
    std::string m_path;
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Text(size_t size, unsigned seed = 1) {
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\r\n", "volume ", "member "};
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = words[random() % 6];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(size);
    return out;
}

Bytes Random(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

// What ExtractAll records for each member: the extracted bytes read back from disk plus the header
// fields the entry reported.
struct Extracted {
    std::string name;
    Bytes data;
    int method;
    int16_t destination;
    std::string options;
    uint32_t time;
};

// Reads every member of an archive into memory (volumes are looked for beside the first one).
std::vector<Extracted> ExtractAll(const std::string& path, const std::string& outDir) {
    CMultiFile archive;
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    // Given the next volume's name, returns its path when it is readable in the first volume's
    // folder and an empty string otherwise; the continued-member test shows that an empty answer
    // ends in CUserException.
    archive.m_locateVolume = [&](const std::string& name) {
        return access((folder + name).c_str(), R_OK) == 0 ? folder + name : std::string();
    };
    archive.OpenArchive(path);
    std::vector<Extracted> members;
    // One entry object is reused across every NextEntry call.
    std::unique_ptr<CMultiFileEntry> entry = archive.CreateEntry();
    while (archive.NextEntry(*entry)) {
        // MfSafeFileName throws CFileException with badPath for names it refuses, which is how the
        // device and dot-dot fixtures end.
        entry->m_strOutputPath = outDir + MfSafeFileName(entry->Name());
        archive.ExtractEntry(*entry);
        // The member's bytes are read back from the written file, so extraction is checked from
        // archive to disk.
        members.push_back({entry->Name(), ReadFile(entry->m_strOutputPath), entry->Method(), entry->DestinationId(),
                           entry->Options(), entry->Time()});
    }
    return members;
}

TEST(ArchiveReader, ReadsBackWhatTheWriterWrote) {
    TempDir dir;
    struct Input {
        std::string file;
        Bytes data;
        int method;
        int16_t destination;
        const char* options;
        int expectMethod;
    } inputs[] = {
        {"readme.txt", Text(50000), 0, 5, "newer", 0},
        {"random.bin", Random(20000, 1), 0, -2, "shared", 2},  // nothing shrinks it: stored
        {"empty.dat", {}, 3, -3, "", 3},
        {"lzh.txt", Text(30000, 2), 3, 1, "newer shared", 3},
        {"zlib.txt", Text(30000, 3), 4, 2, "", 4},
        {"copy.txt", Text(1000, 4), 2, -1, "", 2},
    };
    {
        CArchiveWriter writer(dir.Path() + "pack.mfa");
        for (const Input& in : inputs) {
            std::string path = dir.Write(in.file, in.data);
            // Method 0 leaves the choice to the writer; that is why expectMethod 0 skips the
            // method check, and why random.bin, which does not shrink, is expected as 2.
            writer.Add({path, "", in.method, in.destination, in.options});
        }
        // Without a volume size the writer makes a single volume, and Finish returns its one path.
        EXPECT_EQ(writer.Finish().size(), 1u);
    }
    mkdir((dir.Path() + "out").c_str(), 0755);
    std::vector<Extracted> members = ExtractAll(dir.Path() + "pack.mfa", dir.Path() + "out/");
    ASSERT_EQ(members.size(), std::size(inputs));
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].name, inputs[i].file);
        EXPECT_EQ(members[i].data, inputs[i].data) << inputs[i].file;
        EXPECT_EQ(members[i].destination, inputs[i].destination);
        EXPECT_EQ(members[i].options, inputs[i].options);
        if (inputs[i].expectMethod) {
            EXPECT_EQ(members[i].method, inputs[i].expectMethod) << inputs[i].file;
        }
        struct stat st;
        ASSERT_EQ(stat((dir.Path() + inputs[i].file).c_str(), &st), 0);
        // The member time is the input file's modification time cut to 32 bits.
        EXPECT_EQ(members[i].time, static_cast<uint32_t>(st.st_mtime));
    }
    // readme.txt was added with method 0, so this is the only check that the writer chose
    // compression for text.
    EXPECT_NE(members[0].method, 2) << "text should have been compressed";
    // The extracted file carries the member's time.
    struct stat st;
    ASSERT_EQ(stat((dir.Path() + "out/readme.txt").c_str(), &st), 0);
    // Extraction sets the written file's modification time to the member's time.
    EXPECT_EQ(static_cast<uint32_t>(st.st_mtime), members[0].time);
}

TEST(ArchiveReader, WriterAddsFilesWhateverTheirPathOrName) {
    // The member name is the file name; the file itself is found by its whole path.
    TempDir dir;
    std::string folder = dir.Path();
    for (int i = 0; i < 3; ++i) {
        // Three folders of 100 characters each push the full path past kMfNameSize while the file
        // name itself stays short.
        folder += std::string(100, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    Bytes data = Text(5000, 7);
    std::string path = folder + "deep.txt";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    // A fixed time of 1000000000 lets the member time be checked exactly.
    struct utimbuf times = {1000000000, 1000000000};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    ASSERT_GT(path.size(), kMfNameSize);
    {
        CArchiveWriter writer(dir.Path() + "deep.mfa");
        writer.Add({path, "", 0, 0, ""});
        writer.Finish();
    }
    mkdir((dir.Path() + "out").c_str(), 0755);
    std::vector<Extracted> members = ExtractAll(dir.Path() + "deep.mfa", dir.Path() + "out/");
    ASSERT_EQ(members.size(), 1u);
    // Only the last path component becomes the member name.
    EXPECT_EQ(members[0].name, "deep.txt");
    EXPECT_EQ(members[0].data, data);
    EXPECT_EQ(members[0].time, 1000000000u);

    // A file called like the writer's scratch files is added whole and left in place.
    Bytes scratchLike = Text(3000, 8);
    // The writer of next.mfa must take this file as an input and leave it on disk, as checked
    // below.
    std::string scratchPath = dir.Write("next.mfa.tmp0", scratchLike);
    {
        CArchiveWriter writer(dir.Path() + "next.mfa");
        writer.Add({scratchPath, "", 0, 0, ""});
        writer.Finish();
    }
    EXPECT_EQ(ReadFile(scratchPath), scratchLike);
    members = ExtractAll(dir.Path() + "next.mfa", dir.Path() + "out/");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].data, scratchLike);
}

TEST(ArchiveReader, VolumeSetsSplitMembersAndReadBack) {
    // Sizes around the volume size, the header size and zero, over several volume sizes.
    for (uint64_t volumeSize : {1024u, 1500u, 2500u}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            TempDir dir;
            std::mt19937 random(seed);
            std::vector<Bytes> data;
            std::vector<std::string> names;
            CArchiveWriter writer(dir.Path() + "SET.A", volumeSize);
            for (int i = 0; i < 12; ++i) {
                // Sizes include 0, 1 and values on either side of 346, mixed over twelve members
                // so that members start and end at varied points of a volume.
                size_t sizes[] = {0, 1, 345, 346, 347, 600, 1024, 3000};
                size_t size = sizes[random() % 8];
                // Half the members are random bytes and half text, chosen by the same generator.
                data.push_back(random() % 2 ? Random(size, seed * 100 + i) : Text(size, i));
                names.push_back("file" + std::to_string(i) + ".bin");
                // One draw in four gives method 0, the writer's choice; otherwise a second draw
                // picks method 2, 3 or 4.
                writer.Add({dir.Write(names.back(), data.back()), "", static_cast<int>(random() % 4) + 1 == 1 ? 0 : 2 + static_cast<int>(random() % 3), 0, ""});
            }
            std::vector<std::string> volumes = writer.Finish();
            ASSERT_GT(volumes.size(), 1u);
            // The second volume's name is the first one's lowercased with its last character
            // advanced, so SET.A gives set.b.
            EXPECT_EQ(volumes[1], dir.Path() + "set.b") << "the next volume's name is lower case";
            for (const std::string& v : volumes) {
                struct stat st;
                ASSERT_EQ(stat(v.c_str(), &st), 0);
                // No volume may be larger than the volume size.
                EXPECT_LE(static_cast<uint64_t>(st.st_size), volumeSize) << v;
            }
            mkdir((dir.Path() + "out").c_str(), 0755);
            std::vector<Extracted> members = ExtractAll(dir.Path() + "SET.A", dir.Path() + "out/");
            ASSERT_EQ(members.size(), data.size()) << "volume size " << volumeSize << " seed " << seed;
            for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(members[i].data, data[i]) << names[i];
        }
    }
}

TEST(ArchiveReader, NextEntryReadsPastMembersThatWereNotExtracted) {
    TempDir dir;
    // Members of 1500 to 4300 random bytes go into 2048-byte volumes, so members span volume
    // boundaries.
    CArchiveWriter writer(dir.Path() + "skip.mf1", 2048);
    for (int i = 0; i < 5; ++i) writer.Add({dir.Write("m" + std::to_string(i), Random(1500 + 700 * i, i)), "", 0, 0, ""});
    writer.Finish();
    CMultiFile archive;
    archive.m_locateVolume = [&](const std::string& name) { return dir.Path() + name; };
    archive.OpenArchive(dir.Path() + "skip.mf1");
    CMultiFileEntry entry;
    std::vector<std::string> names;
    while (archive.NextEntry(entry)) names.push_back(entry.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
}

TEST(ArchiveReader, PlainSourceIsCopiedThroughAnEntryBuiltByHand) {
    // A plain source has no headers: the entry is filled from the file and its stored bytes are the
    // whole file, from the start of the open source.
    TempDir dir;
    Bytes data = Random(40000, 9);
    std::string path = dir.Write("plain.dll", data);
    CMultiFile source;
    // OpenRead opens the file without reading any archive header.
    source.OpenRead(path);
    CMultiFileEntry entry;
    entry.SetName(path);
    entry.SetMethod(2);
    entry.SetStoredSize(static_cast<uint32_t>(data.size()));
    // SetFromFile fills the rest of the entry from the file named by SetName; the check below
    // confirms that the original size equals the file's length.
    entry.SetFromFile();
    EXPECT_EQ(entry.OriginalSize(), data.size());
    entry.m_strOutputPath = dir.Path() + "copy.dll";
    source.ExtractEntry(entry);
    EXPECT_EQ(ReadFile(dir.Path() + "copy.dll"), data);

    // A plain source shorter than the size given for it ends in end-of-file.
    CMultiFile shortSource;
    // A second reader opened on the same file starts at its first byte.
    shortSource.OpenRead(path);
    // The announced size is one byte more than the file holds.
    entry.SetStoredSize(static_cast<uint32_t>(data.size() + 1));
    try {
        shortSource.ExtractEntry(entry);
        FAIL() << "a short plain source was copied";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::endOfFile);
    }
}

// Which exception type a fixture ended in, or Members when extraction finished.
enum class Outcome { Members, File, MultiFile, ZLib, User };
struct FixtureCase {
    const char* file;
    Outcome outcome;
    int cause;  // member count for Outcome::Members
};

TEST(ArchiveReader, HostileFixturesEndInTheirException) {
    const FixtureCase cases[] = {
        {"not_archive.bin", Outcome::MultiFile, kMfNoVolumeHeader},
        {"short_volume.mfa", Outcome::File, CFileException::endOfFile},
        {"header_only.mfa", Outcome::Members, 0},
        {"bad_entry_magic.mfa", Outcome::MultiFile, kMfNoEntryHeader},
        {"truncated_header.mfa", Outcome::Members, 0},
        {"unknown_method.mfa", Outcome::MultiFile, kMfUnknownMethod},
        {"checksum_mismatch.mfa", Outcome::MultiFile, kMfChecksumMismatch},
        {"empty_member_bad_checksum.mfa", Outcome::MultiFile, kMfChecksumMismatch},
        {"truncated_stored.mfa", Outcome::File, CFileException::endOfFile},
        {"truncated_zlib.mfa", Outcome::ZLib, kZlibBufferError},
        {"zlib_data_error.mfa", Outcome::ZLib, kZlibDataError},
        {"lzh_bad_table.mfa", Outcome::MultiFile, kMfBadTable},
        {"lying_sizes.mfa", Outcome::File, CFileException::endOfFile},
        {"continued_without_next.mfa", Outcome::User, 0},
        {"path_names.mfa", Outcome::Members, 4},
        {"device_name.mfa", Outcome::File, CFileException::badPath},
        {"dot_dot_name.mfa", Outcome::File, CFileException::badPath},
        // A cut entry header ends the archive after the last whole member, as the format says.
        {"cut_header_1.mfa", Outcome::Members, 1},
        {"cut_header_345.mfa", Outcome::Members, 1},
    };
    for (const FixtureCase& c : cases) {
        TempDir dir;
        SCOPED_TRACE(c.file);
        // Members is the default: when ExtractAll returns, cause holds the member count, and an
        // exception of a type not caught here leaves the loop and fails the test.
        Outcome got = Outcome::Members;
        int cause = -1;
        try {
            // Each fixture is extracted into its own temporary folder.
            cause = static_cast<int>(ExtractAll(kFixtures + c.file, dir.Path()).size());
        } catch (const CMultiFileException& e) {
            got = Outcome::MultiFile, cause = e.m_cause;
        } catch (const CZLibException& e) {
            got = Outcome::ZLib, cause = e.m_cause;
        } catch (const CFileException& e) {
            got = Outcome::File, cause = e.m_cause;
        } catch (const CUserException&) {
            got = Outcome::User, cause = 0;
        }
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.outcome));
        EXPECT_EQ(cause, c.cause);
    }
}

TEST(ArchiveReader, MemberNamesOnlyReachTheOutputFolder) {
    TempDir dir;
    std::vector<Extracted> members = ExtractAll(kFixtures + "path_names.mfa", dir.Path());
    ASSERT_EQ(members.size(), 4u);
    // Whatever folder parts the member names carry, the four files must be found directly in the
    // output folder.
    EXPECT_EQ(ReadFile(dir.Path() + "evil1.txt"), (Bytes{'o', 'n', 'e'}));
    EXPECT_EQ(ReadFile(dir.Path() + "evil2.txt"), (Bytes{'t', 'w', 'o'}));
    EXPECT_EQ(ReadFile(dir.Path() + "evil3.txt").size(), 5u);
    EXPECT_EQ(ReadFile(dir.Path() + "evil4.txt").size(), 4u);
    struct Case {
        const char* name;
        const char* safe;  // nullptr: refused
    } cases[] = {
        {"plain.dll", "plain.dll"}, {"a\\b\\c.exe", "c.exe"}, {"../x", "x"}, {"D:y.ini", "y.ini"},
        {"", nullptr},              {"..", nullptr},          {"dir/", nullptr}, {"NUL", nullptr},
        {"lpt1.txt", nullptr},      {"com9", nullptr},        {"con .x", nullptr}, {"a?b", nullptr},
        {"trail.", nullptr},        {"tab\tname", nullptr},   {"console.txt", "console.txt"},
        {"conout$.log", nullptr},   {"Clock$", nullptr},      {"com10.txt", "com10.txt"}, {"LPT", "LPT"},
        // Superscript digits name the same ports, in the ANSI code page and in UTF-8.
        {"COM\xB9.txt", nullptr},  {"lpt\xB2", nullptr},     {"com\xC2\xB3.mf1", nullptr},
        {"COM\xB4.txt", "COM\xB4.txt"},
    };
    for (const Case& c : cases) {
        // Names with a folder part keep only the last component, whatever the separator or drive
        // prefix: a\b\c.exe gives c.exe, and D:y.ini gives y.ini.
        if (c.safe) {
            EXPECT_EQ(MfSafeFileName(c.name), c.safe);
        } else {
            // Refused names throw CFileException: empty, dot-dot, a trailing separator or dot,
            // reserved or control characters, and device names with or without an extension;
            // com10.txt, console.txt and LPT are not device names and pass.
            EXPECT_THROW(MfSafeFileName(c.name), CFileException) << c.name;
        }
    }
    // 255 characters is the longest name a file system here takes.
    EXPECT_EQ(MfSafeFileName("dir\\" + std::string(255, 'n')), std::string(255, 'n'));
    EXPECT_THROW(MfSafeFileName(std::string(256, 'n')), CFileException);
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    // Sorted, so comparisons do not depend on the order in which readdir returns names.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ArchiveReader, BytesAfterTheLastCompleteMemberAreReported) {
    struct Case {
        const char* file;
        size_t members;
        uint64_t trailing;
    } cases[] = {
        {"header_only.mfa", 0, 0},
        {"truncated_header.mfa", 0, 100},
        {"cut_header_1.mfa", 1, 1},
        {"cut_header_345.mfa", 1, 345},
        {"path_names.mfa", 4, 0},
    };
    CMultiFile archive;  // one reader for all: opening an archive starts the count again
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        archive.OpenArchive(kFixtures + c.file);
        CMultiFileEntry entry;
        // Discarding the output means the entry needs no output path.
        entry.m_bDiscardOutput = true;
        size_t members = 0;
        while (archive.NextEntry(entry)) {
            archive.ExtractEntry(entry);
            ++members;
        }
        EXPECT_EQ(members, c.members);
        // TrailingBytes counts what follows the last complete member: a cut header of 1 or 345
        // bytes after one member gives 1 or 345.
        EXPECT_EQ(archive.TrailingBytes(), c.trailing);
    }
    // A volume set ends cleanly in its last volume.
    TempDir dir;
    CArchiveWriter writer(dir.Path() + "set.mf1", 1024);
    writer.Add({dir.Write("a.bin", Random(2500, 3)), "", 2, 0, ""});
    writer.Add({dir.Write("b.txt", Text(700, 4)), "", 0, 0, ""});
    ASSERT_GT(writer.Finish().size(), 1u);
    // ExtractAll first proves that the set holds both members; a second reader then counts the
    // trailing bytes.
    EXPECT_EQ(ExtractAll(dir.Path() + "set.mf1", dir.Path()).size(), 2u);
    CMultiFile set;
    set.m_locateVolume = [&](const std::string& name) { return dir.Path() + name; };
    set.OpenArchive(dir.Path() + "set.mf1");
    CMultiFileEntry entry;
    entry.m_bDiscardOutput = true;
    while (set.NextEntry(entry)) set.ExtractEntry(entry);
    // In a volume set, nothing remains after the last member of the last volume.
    EXPECT_EQ(set.TrailingBytes(), 0u);
}

TEST(ArchiveReader, StagedWriterLeavesTheOldArchiveUntilItCommits) {
    TempDir dir;
    Bytes old = Text(3000, 11), text = Text(9000, 12), binary = Random(2000, 13);
    std::string oldPath = dir.Write("old.txt", old);
    {
        CArchiveWriter writer(dir.Path() + "PACK.MF1");
        writer.Add({oldPath, "", 0, 0, ""});
        writer.Finish();
    }
    Bytes oldArchive = ReadFile(dir.Path() + "PACK.MF1");
    std::string textPath = dir.Write("text.txt", text), binaryPath = dir.Write("binary.bin", binary);
    // The folder listing before staging, used later to prove that no scratch files are left
    // behind.
    std::vector<std::string> before = NamesIn(dir.Path());

    // A failure halfway (an input that is missing) removes what was written and touches nothing else.
    try {
        // The third argument turns on staging: volumes are written under other names and take
        // their real names only in Commit.
        CArchiveWriter writer(dir.Path() + "PACK.MF1", 1024, true);
        writer.Add({textPath, "", 3, 0, ""});
        // The missing input throws during Add, and leaving the block destroys the writer, which
        // must remove the volumes it had already written.
        writer.Add({dir.Path() + "missing.txt", "", 0, 0, ""});
        FAIL() << "a missing input was added";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
    EXPECT_EQ(ReadFile(dir.Path() + "PACK.MF1"), oldArchive);
    EXPECT_EQ(NamesIn(dir.Path()), before);

    // Finished but not committed: the same.
    {
        CArchiveWriter writer(dir.Path() + "PACK.MF1", 1024, true);
        writer.Add({textPath, "", 3, 0, ""});
        // Finish without Commit: destroying the writer must drop the staged volumes, as the checks
        // below show.
        writer.Finish();
    }
    EXPECT_EQ(ReadFile(dir.Path() + "PACK.MF1"), oldArchive);
    EXPECT_EQ(NamesIn(dir.Path()), before);

    // Committed: every volume takes its name, and the set reads back.
    CArchiveWriter writer(dir.Path() + "PACK.MF1", 1024, true);
    writer.Add({textPath, "", 3, 0, ""});
    writer.Add({binaryPath, "", 2, 0, ""});
    std::vector<std::string> names = writer.Finish();
    // 9000 text bytes and 2000 random bytes in 1024-byte volumes need more than two volumes.
    ASSERT_GT(names.size(), 2u);
    ASSERT_EQ(writer.WrittenPaths().size(), names.size());
    EXPECT_EQ(ReadFile(dir.Path() + "PACK.MF1"), oldArchive) << "replaced before the commit";
    std::vector<std::pair<std::string, std::string>> moves;
    // Commit calls the callback once per volume with its written path and final name, and the test
    // does the renames itself.
    writer.Commit([&](const std::string& from, const std::string& to) {
        moves.emplace_back(from, to);
        ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
    });
    ASSERT_EQ(moves.size(), names.size());
    // The first volume is renamed last, so the old archive stays in place until every other volume
    // has its name.
    EXPECT_EQ(moves.back().second, dir.Path() + "PACK.MF1") << "the first volume takes its name last";
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_NE(writer.WrittenPaths()[i], names[i]);
        // Each written path lies in the archive's own folder, so each rename stays within one file
        // system.
        EXPECT_EQ(writer.WrittenPaths()[i].substr(0, dir.Path().size()), dir.Path()) << "written in its own folder";
    }
    mkdir((dir.Path() + "out").c_str(), 0755);
    std::vector<Extracted> members = ExtractAll(dir.Path() + "PACK.MF1", dir.Path() + "out/");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].data, text);
    EXPECT_EQ(members[1].data, binary);
}

TEST(ArchiveReader, WriterRefusesVolumesNamedLikeDevicesAndNamesTheVolumeInItsErrors) {
    TempDir dir;
    std::string big = dir.Write("big.bin", Random(3000, 14));
    // Returns the cause and file name of a thrown CFileException, or -1 and an empty name when
    // nothing is thrown.
    auto causeAndFile = [](const std::function<void()>& run) -> std::pair<int, std::string> {
        try {
            run();
        } catch (const CFileException& e) {
            return {e.m_cause, e.m_strFileName};
        }
        return {-1, ""};
    };
    // Every check runs once writing directly and once staged.
    for (bool staged : {false, true}) {
        SCOPED_TRACE(staged);
        // The first volume, and a next volume whose name turns into a device's ("auw" then "aux").
        EXPECT_EQ(causeAndFile([&] { CArchiveWriter(dir.Path() + "com1.mf1", 0, staged); }),
                  std::make_pair(static_cast<int>(CFileException::badPath), dir.Path() + "com1.mf1"));
        EXPECT_EQ(causeAndFile([&] {
                      // 3000 stored bytes overflow the first 1024-byte volume; the next name after
                      // AUW is aux, a device name, and the error must name aux rather than any
                      // scratch path.
                      CArchiveWriter writer(dir.Path() + "AUW", 1024, staged);
                      writer.Add({big, "", 2, 0, ""});
                  }),
                  std::make_pair(static_cast<int>(CFileException::badPath), dir.Path() + "aux"));
        // A volume that cannot be created is named as the set names it, not by a temporary name.
        EXPECT_EQ(causeAndFile([&] { CArchiveWriter(dir.Path() + "no/such/pack.mf1", 0, staged); }),
                  std::make_pair(static_cast<int>(CFileException::fileNotFound), dir.Path() + "no/such/pack.mf1"));
    }
}

TEST(ArchiveReader, ContinuedMemberWithoutItsNextVolumeAsksThenCancels) {
    CMultiFile archive;
    std::vector<std::string> asked;
    // Records every volume name asked for and answers with an empty string, meaning the volume was
    // not found.
    archive.m_locateVolume = [&](const std::string& name) {
        asked.push_back(name);
        return std::string();
    };
    archive.OpenArchive(kFixtures + "continued_without_next.mfa");
    CMultiFileEntry entry;
    entry.m_bDiscardOutput = true;
    ASSERT_TRUE(archive.NextEntry(entry));
    // The first member goes on into the next volume, so extraction asks for that volume and throws
    // CUserException when no path comes back.
    EXPECT_THROW(archive.ExtractEntry(entry), CUserException);
    EXPECT_EQ(asked, std::vector<std::string>{"continued_without_next.mfb"});
    // After the cancel the reader is marked aborted and is no longer busy.
    EXPECT_TRUE(archive.m_bAborted);
    EXPECT_FALSE(archive.IsBusy());
}

TEST(ArchiveReader, NextVolumeName) {
    EXPECT_EQ(CMultiFile::NextVolumeName("DATA.MF1"), "data.mf2");
    // Only the last character changes and nothing carries over: 9 becomes a colon rather than
    // rolling over.
    EXPECT_EQ(CMultiFile::NextVolumeName("data1.z9"), "data1.z:");
    EXPECT_EQ(CMultiFile::NextVolumeName("a"), "b");
    EXPECT_EQ(CMultiFile::NextVolumeName(""), "");

    // After "9" comes ":", which no file name may hold: the writer stops with "Invalid path.".
    TempDir dir;
    std::string file = dir.Write("big.bin", Random(3000, 8));
    // With set.8 and 1024-byte volumes, 3000 stored bytes need a third volume, and the name after
    // set.9 is set.:.
    CArchiveWriter writer(dir.Path() + "set.8", 1024);
    try {
        writer.Add({file, "", 2, 0, ""});
        FAIL() << "wrote a volume named set.:";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::badPath);
        EXPECT_EQ(e.m_strFileName, dir.Path() + "set.:");
    }
}

TEST(ArchiveReader, AbortDuringExtractionCancelsAndSegmentsReportProgress) {
    TempDir dir;
    CArchiveWriter writer(dir.Path() + "big.mfa");
    writer.Add({dir.Write("big.txt", Text(200000)), "", 3, 0, ""});
    writer.Add({dir.Write("random.bin", Random(20000, 5)), "", 2, 0, ""});
    writer.Finish();

    class Archive : public CMultiFile {
    public:
        int segments = 0;
        int abortAfter = -1;
        // Called after each segment; Abort runs on the abortAfter-th call, and -1 never matches
        // because the count starts at 1.
        void OnSegmentEnd() override {
            if (++segments == abortAfter) Abort();
        }
    };
    {
        Archive archive;
        archive.OpenArchive(dir.Path() + "big.mfa");
        CMultiFileEntry entry;
        entry.m_bDiscardOutput = true;
        ASSERT_TRUE(archive.NextEntry(entry));
        archive.ExtractEntry(entry);
        ASSERT_TRUE(archive.NextEntry(entry));
        archive.ExtractEntry(entry);
        // The second member was added with method 2, so all 20000 of its bytes are written.
        EXPECT_EQ(entry.m_nBytesWritten, 20000u);
        // One progress call per 4096 bytes read through the archive.
        EXPECT_EQ(archive.segments, static_cast<int>(archive.m_nBytesRead / 4096));
    }
    {
        Archive archive;
        // Aborting after the second segment stops the 200000-byte first member partway through.
        archive.abortAfter = 2;
        archive.OpenArchive(dir.Path() + "big.mfa");
        CMultiFileEntry entry;
        entry.m_bDiscardOutput = true;
        ASSERT_TRUE(archive.NextEntry(entry));
        EXPECT_THROW(archive.ExtractEntry(entry), CUserException);
        EXPECT_LT(entry.m_nBytesWritten, 200000u);
        // The archive goes on at the next member.
        ASSERT_TRUE(archive.NextEntry(entry));
        EXPECT_EQ(entry.Name(), "random.bin");
    }
}

}  // namespace
