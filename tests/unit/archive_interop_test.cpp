// lh5 against programs we did not write: streams from Debian's jlha library decode with our decoder
// to the exact original, and our encoder's streams, wrapped in an LHA level-0 header, decode with
// lhasa and with libarchive's bsdtar. (zlib against plain zlib: archive_codec_test.)
#include "mender/archive/lzh_codec.h"
#include "mender/archive/memory_stream.h"
#include "tests/unit/lha_level0.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Built from this source file's path, so the helper programs are found beside the tests whatever
// the working folder is.
const std::string kInterop = [] {
    std::string file = __FILE__;
    return file.substr(0, file.find_last_of('/')) + "/../interop/";
}();

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/archive_interop_XXXXXX";
        // mkdtemp replaces the X characters in pattern with a unique suffix and creates the
        // folder; the trailing slash lets callers append file names directly.
        m_path = mkdtemp(pattern);
        m_path += "/";
    }
    // Removes the folder with everything the test and the external programs wrote into it.
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks the shell whether the program is on the search path; an exit status of 0 means it is.
bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct Sample {
    std::string name;
    Bytes data;
};

// The fixed seed gives both tests the same six samples: text, noise, all zeros, skewed bytes,
// repeated records and a single byte.
std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    std::mt19937 random(11);
    static const char* words[] = {"service ", "pack ", "archive ", "volume\r\n", "engine ", "setup ",
                                  "the ", "of ", "member ", "checksum ", "dictionary ", "Huffman "};
    Bytes text;
    while (text.size() < 300000) {
        const char* w = words[random() % 12];
        text.insert(text.end(), w, w + std::char_traits<char>::length(w));
    }
    samples.push_back({"text.txt", text});
    Bytes noise(100000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    samples.push_back({"random.bin", noise});
    samples.push_back({"zeros.bin", Bytes(200000, 0)});
    std::geometric_distribution<int> geometric(0.3);
    Bytes skewed(150000);
    for (uint8_t& b : skewed) b = static_cast<uint8_t>(std::min(geometric(random), 255));
    samples.push_back({"skewed.bin", skewed});
    // Program-like data: repeated records with small changes.
    Bytes records;
    for (uint32_t i = 0; records.size() < 250000; ++i) {
        // Each 16-byte record holds the low two bytes of its counter and one random value from 0
        // to 3, so neighbouring records differ in only a few bytes.
        uint8_t record[16] = {0x55, 0x8B, 0xEC, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0, 0xE8,
                              static_cast<uint8_t>(random() % 4), 0xFF, 0xFF, 0xFF, 0xC3, 0x90, 0x90, 0x90};
        records.insert(records.end(), record, record + 16);
    }
    samples.push_back({"records.bin", records});
    samples.push_back({"one.bin", Bytes{0x42}});
    return samples;
}

TEST(ArchiveInterop, Lh5StreamsOfTheJlhaLibraryDecodeExactly) {
    if (!Have("java") || !Have("javac") || access("/usr/share/java/jlha.jar", R_OK) != 0)
        GTEST_SKIP() << "a JDK (java, javac) or Debian's jlha library (jlha-utils) is not installed";
    TempDir dir;
    std::vector<Sample> samples = Samples();
    // One run of the helper handles every sample, its arguments coming in pairs of input file and
    // output file.
    std::string command = "java -cp /usr/share/java/jlha.jar '" + kInterop + "Lh5Encode.java'";
    for (const Sample& s : samples) {
        WriteFile(dir.Path() + s.name, s.data);
        command += " '" + dir.Path() + s.name + "' '" + dir.Path() + s.name + ".lh5'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const Sample& s : samples) {
        Bytes packed = ReadFile(dir.Path() + s.name + ".lh5");
        ASSERT_FALSE(packed.empty()) << s.name;
        CLzhCodec codec;
        CMemorySource source(packed);
        CMemorySink sink;
        // The helper's whole output is taken as the stored size, and the sample's length as the
        // size to produce.
        codec.Decompress(&source, &sink, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(s.data.size()));
        EXPECT_EQ(sink.data, s.data) << s.name;
    }
}

TEST(ArchiveInterop, OurLh5StreamsDecodeWithLhasaAndBsdtar) {
    if (!Have("lhasa") || !Have("bsdtar")) GTEST_SKIP() << "lhasa or bsdtar (libarchive-tools) is not installed";
    TempDir dir;
    std::vector<Sample> samples = Samples();
    Bytes archive;
    for (const Sample& s : samples) {
        CLzhCodec codec;
        CMemorySource source(s.data);
        CMemorySink sink;
        codec.Compress(&source, &sink);
        // Each sample's compressed bytes are wrapped in a level-0 header and appended, building
        // one archive that holds all the members.
        AppendLhaLevel0(&archive, s.name, s.data, sink.data);
    }
    // A zero byte after the last member ends the archive's list of members.
    archive.push_back(0);
    WriteFile(dir.Path() + "ours.lzh", archive);

    // lhasa checks each member's CRC while testing, then extracts.
    std::string lhasa = "cd '" + dir.Path() + "' && lhasa tq ours.lzh && mkdir lhasa && lhasa xqfw=lhasa ours.lzh";
    ASSERT_EQ(std::system(lhasa.c_str()), 0);
    // lhasa extracted into the lhasa folder, so each file there is compared under its sample name.
    for (const Sample& s : samples) EXPECT_EQ(ReadFile(dir.Path() + "lhasa/" + s.name), s.data) << "lhasa " << s.name;
    for (const Sample& s : samples) {
        // bsdtar with -xO writes only the named member to standard output; the same output file is
        // reused for each sample.
        std::string bsdtar = "cd '" + dir.Path() + "' && bsdtar -xOf ours.lzh " + s.name + " > bsdtar.out";
        ASSERT_EQ(std::system(bsdtar.c_str()), 0) << s.name;
        EXPECT_EQ(ReadFile(dir.Path() + "bsdtar.out"), s.data) << "bsdtar " << s.name;
    }
}

}  // namespace
