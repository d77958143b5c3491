// The archive core in the 32-bit Windows build: checksum forms, both compressing codecs, and an
// extracted member's data, time and read-only attribute as Windows sees them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mender/archive/archive_writer.h"
#include "mender/archive/checksum.h"
#include "mender/archive/codec.h"
#include "mender/archive/exceptions.h"
#include "mender/archive/memory_stream.h"
#include "mender/archive/multi_file.h"
#include "tests/win/support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Draws each byte from a geometric distribution with p 0.3, capped at 255, so small values
// dominate and the data compresses; the fixed seed makes every run give the same bytes.
Bytes Skewed(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::geometric_distribution<int> geometric(0.3);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(std::min(geometric(random), 255));
    return out;
}

// Both checksum forms must match the known values and each other from seed 5 over starts 0 to 15
// and lengths stepping by 7 up to 300 bytes, which covers misaligned starts and odd tails.
TEST(ArchiveCoreWin32, ChecksumFormsAgree) {
    EXPECT_EQ(MfChecksumUpdate(0, "abc", 3), 0x3E105F31u);
    EXPECT_EQ(MfChecksumBytewise(0, "a", 1), 0x3AB551CEu);
    Bytes data = Skewed(4000, 1);
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t length = 0; length + offset <= 300; length += 7)
            ASSERT_EQ(MfChecksumUpdate(5, data.data() + offset, length), MfChecksumBytewise(5, data.data() + offset, length));
}

// Methods 3 and 4 each pack and unpack a large skewed input, a 70000-byte run of one value and a
// 3-byte input; a fresh codec per input keeps state from carrying over, and Decompress is told
// both the packed and the original size.
TEST(ArchiveCoreWin32, CodecsRoundTrip) {
    Bytes inputs[] = {Skewed(300000, 2), Bytes(70000, 'x'), Bytes{1, 2, 3}};
    for (int method : {3, 4}) {
        for (const Bytes& input : inputs) {
            auto codec = MfCreateCodec(method, 0);
            CMemorySource source(input);
            CMemorySink packed;
            codec->Compress(&source, &packed);
            CMemorySource again(packed.data);
            CMemorySink unpacked;
            codec->Decompress(&again, &unpacked, static_cast<uint32_t>(packed.data.size()),
                              static_cast<uint32_t>(input.size()));
            EXPECT_EQ(unpacked.data, input) << "method " << method << ", " << input.size() << " bytes";
        }
    }
}

// The lh5 decoder compares the announced size with what it decoded, never pointers into its window
// with a pointer that far ahead: in a 32-bit process that pointer could wrap and end the member early.
TEST(ArchiveCoreWin32, Lh5StreamShorterThanAnAnnouncedHugeSizeIsTruncated) {
    // The announced sizes lie far beyond the real 50000 bytes; running out of packed input must
    // raise endOfFile, and what was written must be a prefix of the input.
    Bytes input = Skewed(50000, 3);
    auto codec = MfCreateCodec(3, 0);
    CMemorySource source(input);
    CMemorySink packed;
    codec->Compress(&source, &packed);
    for (uint32_t announced : {0xFFFFFFFFu, 0x80000000u, 0xFFFF0000u}) {
        CMemorySource again(packed.data);
        CMemorySink unpacked;
        int cause = -1;
        try {
            codec->Decompress(&again, &unpacked, static_cast<uint32_t>(packed.data.size()), announced);
        } catch (const CFileException& e) {
            cause = e.m_cause;
        }
        EXPECT_EQ(cause, CFileException::endOfFile) << announced;
        // Whole pieces of the true data were written before the stream ran out.
        ASSERT_LE(unpacked.data.size(), input.size()) << announced;
        EXPECT_TRUE(std::equal(unpacked.data.begin(), unpacked.data.end(), input.begin())) << announced;
    }
}

TEST(ArchiveCoreWin32, ExtractedMembersKeepDataTimeAndReadOnly) {
    TempDir dir;
    std::string text;
    // Lines are added until the text reaches at least 20000 bytes.
    for (int i = 0; text.size() < 20000; ++i) text += "line " + std::to_string(i) + " of the setup notes\r\n";
    std::string path = dir.Write("notes.txt", text);
    dir.Write("plain.ini", "[section]\r\nkey=value\r\n");
    // A known time (2001-09-09 01:46:40 UTC) and the read-only attribute on the first file.
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ULARGE_INTEGER when;
    // One billion seconds after 1970, plus the seconds between 1601 and 1970, times 10^7 gives the
    // time in the 100 ns units FILETIME counts from 1601.
    when.QuadPart = (1000000000ULL + 11644473600ULL) * 10000000ULL;
    FILETIME ft = {when.LowPart, when.HighPart};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &ft));
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

    {
        // The writer sits in its own block so it is destroyed before the archive is read back; the
        // test expects Finish to return at least two items.
        CArchiveWriter writer(dir.Path() + "PACK.MF1", 1024);
        writer.Add({path, "", 0, 5, "newer"});
        writer.Add({dir.Path() + "plain.ini", "", 2, -2, ""});
        EXPECT_GE(writer.Finish().size(), 2u);
    }
    ASSERT_TRUE(CreateDirectoryA((dir.Path() + "out").c_str(), nullptr));
    CMultiFile archive;
    // Looks for any further archive piece by name in the test's folder.
    archive.m_locateVolume = [&](const std::string& name) { return dir.Path() + name; };
    archive.OpenArchive(dir.Path() + "PACK.MF1");
    CMultiFileEntry entry;
    std::vector<std::string> names;
    while (archive.NextEntry(entry)) {
        // The member name goes through MfSafeFileName before it is joined to the output folder.
        entry.m_strOutputPath = dir.Path() + "out\\" + MfSafeFileName(entry.Name());
        archive.ExtractEntry(entry);
        names.push_back(entry.Name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "plain.ini"}));
    EXPECT_EQ(dir.Read("out\\notes.txt"), text);
    DWORD attributes = GetFileAttributesA((dir.Path() + "out\\notes.txt").c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY));
    attributes = GetFileAttributesA((dir.Path() + "out\\plain.ini").c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA((dir.Path() + "out\\notes.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, ft.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, ft.dwHighDateTime);
    // Read-only files must be writable again for the temp folder's removal.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA((dir.Path() + "out\\notes.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
