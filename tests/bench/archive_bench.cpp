// Benchmark of the archive core (`make bench`; never a timed test). Makes three deterministic corpora
// of about 40 MB (text, binaries, random) and prints, in one interleaved run, each figure beside its
// reference as a ratio next to its target:
//   lh5 extraction with checksum against bsdtar -xOf and lhasa on an .lzh of the same data,
//   zlib member extraction against a plain inflate loop plus the checksum,
//   the checksum against its byte-at-a-time form,
//   lh5 compression against the jlha library (speed and size),
//   peak memory while extracting a 16 MB and a 1 GB member.
// Usage: archive_bench [all|checksum|lh5-only|lh5-extract|lh5-compress] [WORKDIR]   (checksum alone is
// what the Windows build runs; lh5-only times our lh5 codec by itself, lh5-extract and lh5-compress give
// the lh5 extraction or compression rows alone, for tuning)
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "mender/archive/archive_writer.h"
#include "mender/archive/checksum.h"
#include "mender/archive/exceptions.h"
#include "mender/archive/lzh_codec.h"
#include "mender/archive/memory_stream.h"
#include "tests/unit/lha_level0.h"
#include "mender/archive/multi_file.h"
#include "mender/archive/zlib_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Each corpus is 40 MiB; the lh5-only mode's MB/s figures divide by a literal 40 that matches this
// value.
constexpr size_t kCorpusSize = 40u << 20;
// Number of interleaved rounds per measurement in the default run; the tuning modes pass 5
// instead.
constexpr int kRounds = 3;

double Now() {
    // Monotonic wall-clock seconds, so differences between two calls give elapsed time unaffected
    // by clock changes.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Best of the interleaved rounds.
struct Timer {
    // 1e30 marks "no sample yet"; callers test best < 1e29 to learn whether any round succeeded.
    double best = 1e30;
    void Add(double seconds) { best = std::min(best, seconds); }
};

// ---------------------------------------------------------------------------------------------------
// Corpora

Bytes MakeText(size_t size) {
    // Fixed seeds (101, 202, 303) make every corpus identical from run to run, so figures are
    // comparable.
    std::mt19937 random(101);
    // A vocabulary with Zipf-like frequencies, sentences and lines.
    std::vector<std::string> words;
    const char* syllables[] = {"ser", "vi", "ce", "pack", "ar", "chi", "ve", "vo", "lu", "me", "en", "gi", "ne",
                               "set", "up", "da", "ta", "ba", "ck", "ta", "pe", "or", "an", "ti", "mo", "re"};
    // Each of the 4000 words joins one to four syllables drawn at random, so the vocabulary has
    // duplicates and shared fragments.
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        int n = 1 + random() % 4;
        for (int k = 0; k < n; ++k) w += syllables[random() % 26];
        words.push_back(w);
    }
    Bytes out;
    out.reserve(size + 64);
    int column = 0;
    bool capital = true;
    while (out.size() < size) {
        double u = std::uniform_real_distribution<double>(0, 1)(random);
        // u is uniform in [0,1), so 4000^u runs from 1 to just under 4000 and the index is
        // log-uniform, favouring low indices: u=0.5 gives 63.2, index 62; u=0.9 gives about 1747.
        size_t index = static_cast<size_t>(std::pow(words.size(), u)) - 1;
        // The min keeps the index inside the vector whatever the rounding of pow.
        std::string w = words[std::min(index, words.size() - 1)];
        // Subtracting 32 upper-cases the first ASCII letter; every syllable is lower-case, so this
        // always yields a capital.
        if (capital) w[0] = static_cast<char>(w[0] - 32), capital = false;
        out.insert(out.end(), w.begin(), w.end());
        // The +1 counts the separator that follows: a space, or the line break once the column
        // passes 72.
        column += static_cast<int>(w.size()) + 1;
        unsigned r = random() % 20;
        // r is 0 for a comma and 1 for a full stop, each with chance 1/20; a full stop capitalises
        // the next word.
        if (r == 0) out.push_back(','), column++;
        if (r == 1) out.push_back('.'), capital = true, column++;
        if (column > 72) {
            out.push_back('\r');
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    // The loop overshoots by at most one word and its separators, which the 64 spare reserved
    // bytes cover; resize trims to the exact size.
    out.resize(size);
    return out;
}

Bytes MakeBinaries(size_t size) {
    // Program-like sections: instruction streams from a skewed opcode set with small immediates and
    // repeated idioms, tables of increasing addresses, zero padding and string tables.
    std::mt19937 random(202);
    // The opcode values are used only as a skewed byte alphabet.
    const uint8_t opcodes[] = {0x8B, 0x89, 0x55, 0xE8, 0xC3, 0x83, 0x85, 0x74, 0x75, 0xFF, 0x50, 0x51, 0x33,
                               0xEB, 0x8D, 0x5D, 0x6A, 0x68, 0x0F, 0xC7, 0x3B, 0x01, 0x2B, 0x90};
    std::vector<Bytes> idioms;
    for (int i = 0; i < 300; ++i) {
        Bytes idiom;
        int n = 4 + random() % 20;
        for (int k = 0; k < n; ++k) idiom.push_back(opcodes[random() % sizeof opcodes]);
        idioms.push_back(idiom);
    }
    Bytes out;
    out.reserve(size + 65536);
    uint32_t address = 0x10001000;
    while (out.size() < size) {
        // Section mix: values 0 to 5 (60%) give instruction runs, 6 and 7 (20%) address tables, 8
        // (10%) zero padding, 9 (10%) string tables.
        unsigned section = random() % 10;
        if (section < 6) {
            for (int i = 0; i < 2000; ++i) {
                if (random() % 3 == 0) {
                    // The smaller of two uniform picks favours low-numbered idioms, so some repeat
                    // far more often than others.
                    const Bytes& idiom = idioms[std::min<size_t>(random() % 300, random() % 300)];
                    out.insert(out.end(), idiom.begin(), idiom.end());
                } else {
                    out.push_back(opcodes[random() % sizeof opcodes]);
                    // One immediate in five is a full random byte; the rest are multiples of 4
                    // below 64.
                    out.push_back(static_cast<uint8_t>(random() % 5 == 0 ? random() : random() % 16 * 4));
                }
            }
        } else if (section < 8) {
            for (int i = 0; i < 1000; ++i) {
                // Addresses grow by 4 to 67 and are stored little-endian, giving slowly changing
                // high bytes.
                address += 4 + random() % 64;
                for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(address >> (8 * k)));
            }
        } else if (section == 8) {
            // Zero runs of 512 to 4096 bytes.
            out.insert(out.end(), 512 * (1 + random() % 8), 0);
        } else {
            for (int i = 0; i < 300; ++i) {
                const char* names[] = {"GetProcAddress", "LoadLibraryA", "RegOpenKeyExA", "CreateFileA",
                                       "CloseHandle", "OpenServiceA", "MessageBoxA", "lstrcpyA"};
                const char* name = names[random() % 8];
                // strlen+1 copies each name with its terminating zero byte.
                out.insert(out.end(), name, name + std::strlen(name) + 1);
            }
        }
    }
    // The largest section adds about 46,000 bytes (2000 steps of at most 23), within the 65536
    // reserved; resize trims the overshoot.
    out.resize(size);
    return out;
}

Bytes MakeRandom(size_t size) {
    std::mt19937 random(303);
    Bytes out(size);
    // Fills whole 4-byte words; with a size that is not a multiple of 4 the last bytes stay zero,
    // which the 40 MiB corpus never hits.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t v = random();
        std::memcpy(&out[i], &v, 4);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Helpers

#ifndef _WIN32
void WriteFile(const std::string& path, const Bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Any open or short-write failure ends the benchmark with status 2 rather than timing a broken
    // file.
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    std::fclose(f);
}

uint64_t FileSize(const std::string& path) {
    struct stat st;
    // Returns 0 for a missing file; BenchLh5Compression treats that as "no jlha output".
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// An archive of one member with the given method and stored bytes, written directly.
void WriteArchive(const std::string& path, const Bytes& original, const Bytes& stored, int method) {
    CMultiFileEntry entry;
    entry.SetName("member.bin");
    // Sizes are stored as 32-bit values, so members must stay below 4 GiB.
    entry.SetOriginalSize(static_cast<uint32_t>(original.size()));
    entry.SetStoredSize(static_cast<uint32_t>(stored.size()));
    // The checksum covers the original bytes, so extraction verifies the decoded output against
    // it.
    entry.SetChecksum(MfChecksumUpdate(0, original.data(), original.size()));
    entry.SetMethod(method);
    // Layout: an 8-byte volume prefix, the entry header, then the stored stream; the plain inflate
    // loop in BenchCorpus seeks past exactly this prefix and header.
    Bytes file = {'m', 'f', 'l', 'h', 1, 0, 1, 0};
    file.insert(file.end(), entry.m_header, entry.m_header + kMfEntryHeaderSize);
    file.insert(file.end(), stored.begin(), stored.end());
    WriteFile(path, file);
}

// An .lzh archive (level-0 header) holding the same lh5 stream.
void WriteLzh(const std::string& path, const Bytes& original, const Bytes& packed) {
    Bytes archive;
    AppendLhaLevel0(&archive, "member.bin", original, packed);
    archive.push_back(0);   // end of archive
    WriteFile(path, archive);
}

// Extracts the archive's members with checksum verification, output discarded.
void ExtractArchive(const std::string& path) {
    CMultiFile archive;
    archive.OpenArchive(path);
    CMultiFileEntry entry;
    // Output is discarded so the timing covers opening, header parsing, decoding and checksum, not
    // file writing.
    entry.m_bDiscardOutput = true;
    while (archive.NextEntry(entry)) archive.ExtractEntry(entry);
}

double Run(const std::string& command) {
    double start = Now();
    // Runs through the shell, so the time includes process start-up of the reference tool.
    int status = std::system(command.c_str());
    double seconds = Now() - start;
    if (status != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        // -1 lets callers skip failed runs with s > 0 instead of recording a bogus time.
        return -1;
    }
    return seconds;
}

#endif

void Row(const char* corpus, const char* what, double ours, double reference, const char* unit, double ratio,
         const char* target, bool met) {
    // Column widths match Header; the ratio is printed with three decimals plus "x", filling the
    // eight-character ratio column.
    std::printf("%-9s %-44s %10.1f %10.1f %-5s %7.3fx  %-10s %s\n", corpus, what, ours, reference, unit, ratio, target,
                met ? "met" : "NOT MET");
    // Flushing makes each row appear as soon as it is measured, even when output goes to a pipe or
    // file.
    std::fflush(stdout);
}

void Header() {
    std::printf("%-9s %-44s %10s %10s %-5s %8s  %-10s %s\n", "corpus", "measure", "ours", "reference", "unit", "ratio",
                "target", "");
}

// ---------------------------------------------------------------------------------------------------
// Sections

void BenchChecksum(const char* corpus, const Bytes& data) {
    Timer fast, slow;
    uint32_t a = 0, b = 0;
    // Both forms alternate within each round so they see the same cache and frequency conditions;
    // each keeps its best time.
    for (int r = 0; r < kRounds; ++r) {
        double t = Now();
        a = MfChecksumUpdate(0, data.data(), data.size());
        fast.Add(Now() - t);
        t = Now();
        b = MfChecksumBytewise(0, data.data(), data.size());
        slow.Add(Now() - t);
    }
    // Compares the results of the last round only.
    if (a != b) std::printf("checksum forms differ!\n");
    double mb = data.size() / 1048576.0;
    // MB/s is MiB over best seconds; the ratio is slow time over fast time, e.g. 0.09 s over 0.02
    // s gives 4.5x, meeting the 3x target.
    Row(corpus, "checksum: slicing vs byte-at-a-time", mb / fast.best, mb / slow.best, "MB/s", slow.best / fast.best,
        ">= 3x", slow.best / fast.best >= 3.0);
}

// Work folder for every file the sections write; main sets it before any section runs.
std::string g_work;
// Class path of the compiled Lh5Encode helper; left empty when compilation fails, which disables
// the jlha rows.
std::string g_javaClasses;

#ifndef _WIN32
// lh5 extraction: our archive against bsdtar and lhasa on an .lzh holding the same stream, interleaved.
void BenchLh5Extraction(const char* corpus, const Bytes& data, const Bytes& lh5, int rounds) {
    const double mb = data.size() / 1048576.0;
    const std::string base = g_work + "/" + corpus;
    // Both archives hold the same lh5 stream, so every tool decodes identical data; method 3 is
    // the lh5 member method.
    WriteArchive(base + ".lh5.mfa", data, lh5, 3);
    WriteLzh(base + ".lzh", data, lh5);
    Timer ours, bsdtar, lhasa;
    // Each round runs all three extractors back to back, so drift in machine load affects them
    // alike.
    for (int r = 0; r < rounds; ++r) {
        double t = Now();
        ExtractArchive(base + ".lh5.mfa");
        ours.Add(Now() - t);
        double s = Run("bsdtar -xOf '" + base + ".lzh' > /dev/null");
        if (s > 0) bsdtar.Add(s);
        s = Run("lhasa pq '" + base + ".lzh' > /dev/null");
        if (s > 0) lhasa.Add(s);
    }
    // A reference row is printed only if that tool succeeded at least once; the ratio is reference
    // time over ours, so above 1 means ours is faster.
    if (bsdtar.best < 1e29)
        Row(corpus, "lh5 extraction with checksum vs bsdtar -xOf", mb / ours.best, mb / bsdtar.best, "MB/s",
            bsdtar.best / ours.best, ">= 1.5x", bsdtar.best / ours.best >= 1.5);
    if (lhasa.best < 1e29)
        Row(corpus, "lh5 extraction with checksum vs lhasa", mb / ours.best, mb / lhasa.best, "MB/s",
            lhasa.best / ours.best, ">= 5x", lhasa.best / ours.best >= 5.0);
}

// lh5 compression: ours against the jlha library, interleaved; returns our stream.
Bytes BenchLh5Compression(const char* corpus, const Bytes& data, int rounds) {
    const double mb = data.size() / 1048576.0;
    const std::string base = g_work + "/" + corpus;
    // The raw corpus goes to disk for the Java encoder, which reads it from a file.
    WriteFile(base + ".raw", data);
    Timer oursCompress, jlhaCompress;
    Bytes lh5;
    for (int r = 0; r < rounds; ++r) {
        // Our timing includes codec construction and the sink reservation, one eighth above the
        // input size.
        double t = Now();
        CLzhCodec codec;
        CMemorySource source(data.data(), data.size());
        CMemorySink sink;
        sink.data.reserve(data.size() + data.size() / 8);
        codec.Compress(&source, &sink);
        oursCompress.Add(Now() - t);
        // Swapping keeps the stream of the last round for the caller without a copy.
        lh5.swap(sink.data);
        if (!g_javaClasses.empty()) {
            double s = Run("java -cp /usr/share/java/jlha.jar:" + g_javaClasses + " Lh5Encode '" + base + ".raw' '" +
                           base + ".jlha'");
            if (s > 0) jlhaCompress.Add(s);
        }
    }
    // The jlha output file from the last successful round, still on disk until BenchCorpus removes
    // it.
    uint64_t jlhaSize = FileSize(base + ".jlha");
    if (jlhaCompress.best < 1e29 && jlhaSize) {
        Row(corpus, "lh5 compression speed vs jlha", mb / oursCompress.best, mb / jlhaCompress.best, "MB/s",
            jlhaCompress.best / oursCompress.best, ">= 1.5x", jlhaCompress.best / oursCompress.best >= 1.5);
        // Ours over jlha: for example 10,100 KB against 10,000 KB gives 1.01x, the largest size
        // still meeting the target.
        double sizeRatio = static_cast<double>(lh5.size()) / jlhaSize;
        Row(corpus, "lh5 compressed size vs jlha", lh5.size() / 1024.0, jlhaSize / 1024.0, "KB", sizeRatio,
            "<= 1.01x", sizeRatio <= 1.01);
    } else {
        std::printf("%-9s lh5 compression vs jlha: jlha not available\n", corpus);
    }
    return lh5;
}

void BenchCorpus(const char* corpus, const Bytes& data) {
    const std::string base = g_work + "/" + corpus;
    // Compression comes first because it returns the lh5 stream that the extraction benchmark then
    // stores in both archives.
    Bytes lh5 = BenchLh5Compression(corpus, data, kRounds);
    BenchLh5Extraction(corpus, data, lh5, kRounds);

    // zlib member extraction against a plain inflate loop over the same bytes of the same file.
    Bytes zlibStream;
    {
        // The zlib stream is made once, outside any timing; method 4 marks the zlib member.
        CZLibCodec codec;
        CMemorySource source(data.data(), data.size());
        CMemorySink sink;
        codec.Compress(&source, &sink);
        zlibStream.swap(sink.data);
    }
    WriteArchive(base + ".zlib.mfa", data, zlibStream, 4);
    Timer oursZlib, plainZlib;
    for (int r = 0; r < kRounds; ++r) {
        double t = Now();
        ExtractArchive(base + ".zlib.mfa");
        oursZlib.Add(Now() - t);

        t = Now();
        std::FILE* f = std::fopen((base + ".zlib.mfa").c_str(), "rb");
        // The offset must be the first stored byte that WriteArchive wrote, after its 8-byte
        // volume prefix and the entry header, or inflate fails and the checksum check below
        // reports it.
        std::fseek(f, 8 + 346, SEEK_SET);
        z_stream z;
        std::memset(&z, 0, sizeof z);
        inflateInit(&z);
        // Static 64 KiB buffers keep the reference loop free of allocation inside the timed span.
        static uint8_t in[65536], out[65536];
        uint32_t checksum = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (z.avail_in == 0) {
                z.avail_in = static_cast<uInt>(std::fread(in, 1, sizeof in, f));
                z.next_in = in;
                // End of file before Z_STREAM_END stops the loop; the wrong checksum then shows
                // the failure.
                if (z.avail_in == 0) break;
            }
            z.next_out = out;
            z.avail_out = sizeof out;
            result = inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) break;
            // Only the bytes inflate produced this call, sizeof out minus avail_out, go into the
            // running checksum.
            checksum = MfChecksumUpdate(checksum, out, sizeof out - z.avail_out);
        }
        inflateEnd(&z);
        std::fclose(f);
        plainZlib.Add(Now() - t);
        // Checked after timing so the comparison's own checksum pass stays outside the reference
        // time.
        if (checksum != MfChecksumUpdate(0, data.data(), data.size())) std::printf("reference inflate failed!\n");
    }
    // Times in milliseconds; ours over plain must stay within 10% of the bare inflate loop.
    Row(corpus, "zlib extraction time vs inflate loop+checksum", oursZlib.best * 1000, plainZlib.best * 1000, "ms",
        oursZlib.best / plainZlib.best, "<= 1.1x", oursZlib.best / plainZlib.best <= 1.1);

    BenchChecksum(corpus, data);
    // Removes every file the sections created for this corpus; a file that was never made simply
    // fails to remove.
    for (const char* suffix : {".raw", ".jlha", ".lh5.mfa", ".lzh", ".zlib.mfa"}) std::remove((base + suffix).c_str());
}
#endif

// ---------------------------------------------------------------------------------------------------
// Memory: a child process extracts one member of the given size and reports its peak RSS.

// A source of size bytes of a repeating text pattern, generated on the fly.
class PatternSource : public CByteSource {
public:
    explicit PatternSource(uint64_t size) : m_left(size) {
        const char* line = "Service pack member data, streamed through the archive core.\r\n";
        while (m_pattern.size() < 4096) m_pattern.insert(m_pattern.end(), line, line + std::strlen(line));
    }
    size_t Read(void* buffer, size_t count) override {
        // Serves at most the bytes left; once m_left reaches 0 every Read returns 0, ending the
        // source.
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, m_left));
        uint8_t* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < n; ++i) out[i] = m_pattern[(m_pos + i) % m_pattern.size()];
        m_pos += n;
        m_left -= n;
        return n;
    }

private:
    uint64_t m_left;
    uint64_t m_pos = 0;
    Bytes m_pattern;
};

#ifndef _WIN32
long PeakRssKb() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is the process's peak resident set in kilobytes, and it never decreases.
    return usage.ru_maxrss;
}

// Runs in its own process so the peak RSS counter starts fresh for each member size.
int MemoryChild(int method, uint64_t size, const std::string& path) {
    // Build the archive: the stream of a generated member, written to a file.
    {
        // The archive is built by streaming, so even the 1 GiB member is never held in memory.
        std::unique_ptr<CCodec> codec = MfCreateCodec(method, 0);
        PatternSource source(size);
        CVolumeFile file;
        file.OpenWrite(path);
        class Checksummed : public CByteSource {
        public:
            explicit Checksummed(CByteSource& s) : inner(s) {}
            size_t Read(void* b, size_t n) override {
                size_t got = inner.Read(b, n);
                // Checksums exactly the bytes the codec pulled, which are the member's original
                // bytes.
                sum = MfChecksumUpdate(sum, b, got);
                return got;
            }
            CByteSource& inner;
            uint32_t sum = 0;
        } counted(source);
        CMultiFileEntry entry;
        entry.SetName("big.bin");
        entry.SetMethod(method);
        uint8_t volume[8] = {'m', 'f', 'l', 'h', 1, 0, 1, 0};
        file.RawWrite(volume, 8);
        // The header goes out first with its sizes unset, so the stream follows at its final
        // offset; it is rewritten once the sizes are known.
        file.RawWrite(entry.m_header, kMfEntryHeaderSize);  // sizes filled in below
        struct Sink : CByteSink {
            CVolumeFile& f;
            uint64_t n = 0;
            explicit Sink(CVolumeFile& file) : f(file) {}
            void Write(const void* b, size_t c) override {
                f.RawWrite(b, c);
                n += c;
            }
        } sink(file);
        codec->Compress(&counted, &sink);
        file.Close();
        // 1 GiB fits the 32-bit size fields.
        entry.SetOriginalSize(static_cast<uint32_t>(size));
        entry.SetStoredSize(static_cast<uint32_t>(sink.n));
        entry.SetChecksum(counted.sum);
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        // Offset 8 skips the volume prefix and overwrites the placeholder header in place.
        std::fseek(f, 8, SEEK_SET);
        std::fwrite(entry.m_header, 1, kMfEntryHeaderSize, f);
        std::fclose(f);
    }
    long before = PeakRssKb();
    ExtractArchive(path);
    std::remove(path.c_str());
    // Prints the peak before and after extraction on one line; BenchMemory parses both and uses
    // the second.
    std::printf("%ld %ld\n", before, PeakRssKb());
    return 0;
}

void BenchMemory(const std::string& self) {
    // Method 3 is the lh5 member and 4 the zlib member, matching the row labels below.
    for (int method : {3, 4}) {
        long peak[2] = {0, 0};
        uint64_t sizes[2] = {16ull << 20, 1ull << 30};
        for (int i = 0; i < 2; ++i) {
            std::string command = "'" + self + "' memory-child " + std::to_string(method) + " " +
                                  std::to_string(sizes[i]) + " '" + g_work + "/memory.mfa'";
            // The child writes its two numbers to standard output, read here through the pipe.
            std::FILE* p = popen(command.c_str(), "r");
            long before = 0, after = 0;
            if (!p || std::fscanf(p, "%ld %ld", &before, &after) != 2) {
                std::printf("memory child failed\n");
                if (p) pclose(p);
                // A failed child ends the memory section, skipping any method not yet measured.
                return;
            }
            pclose(p);
            peak[i] = after;
        }
        // 1 GiB peak over 16 MiB peak; near 1.0 means memory does not grow with member size, e.g.
        // 20.0 over 19.5 MB gives 1.026x, met.
        double ratio = static_cast<double>(peak[1]) / peak[0];
        Row(method == 3 ? "pattern" : "pattern",
            method == 3 ? "peak RSS: 1 GB vs 16 MB lh5 member (MB)" : "peak RSS: 1 GB vs 16 MB zlib member (MB)",
            peak[1] / 1024.0, peak[0] / 1024.0, "MB", ratio, "~1.0x", ratio <= 1.05);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "all";
#ifndef _WIN32
    // The child mode is checked before the corpora are built, so each child skips generating 120
    // MiB it never uses.
    if (mode == "memory-child" && argc == 5)
        return MemoryChild(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), argv[4]);
#endif
    // Every mode below builds all three corpora; any unrecognised mode runs the full benchmark.
    g_work = argc > 2 ? argv[2] : ".";
    std::printf("Making the corpora (%zu MB each)...\n", kCorpusSize >> 20);
    Bytes text = MakeText(kCorpusSize);
    Bytes binaries = MakeBinaries(kCorpusSize);
    Bytes random = MakeRandom(kCorpusSize);
    Header();
    if (mode == "lh5-only") {
        // Our lh5 compression and extraction alone (for tuning).
        for (const Bytes* corpus : {&text, &binaries, &random}) {
            double t = Now();
            // CPU time of the compression alone, printed beside its wall-clock speed.
            std::clock_t cpu = std::clock();
            CLzhCodec codec;
            CMemorySource source(corpus->data(), corpus->size());
            CMemorySink sink;
            codec.Compress(&source, &sink);
            double c = Now() - t;
            double cpuSeconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
            t = Now();
            CLzhCodec decoder;
            CMemorySource packed(sink.data.data(), sink.data.size());
            class Null : public CByteSink {
            public:
                void Write(const void*, size_t) override {}
            } null;
            // The decoder gets both the packed and original sizes; the null sink drops the output
            // so only decoding is timed.
            decoder.Decompress(&packed, &null, static_cast<uint32_t>(sink.data.size()),
                               static_cast<uint32_t>(corpus->size()));
            double d = Now() - t;
            std::printf("%zu bytes, compress %.1f MB/s (%.2f s CPU), decode %.1f MB/s\n", sink.data.size(), 40 / c,
                        cpuSeconds, 40 / d);
        }
        return 0;
    }
#ifndef _WIN32
    if (mode == "lh5-extract") {
        // The lh5 extraction rows alone, five interleaved rounds per corpus (for tuning the decoder).
        const char* names[] = {"text", "binaries", "random"};
        const Bytes* corpora[] = {&text, &binaries, &random};
        for (int i = 0; i < 3; ++i) {
            CLzhCodec codec;
            CMemorySource source(corpora[i]->data(), corpora[i]->size());
            CMemorySink sink;
            // The stream is compressed outside the timing and then extracted for five rounds.
            codec.Compress(&source, &sink);
            BenchLh5Extraction(names[i], *corpora[i], sink.data, 5);
            for (const char* suffix : {".lh5.mfa", ".lzh"}) std::remove((g_work + "/" + names[i] + suffix).c_str());
        }
        return 0;
    }
#endif
    // Checked before the Java step, so this mode needs neither Java nor the POSIX helpers.
    if (mode == "checksum") {
        BenchChecksum("text", text);
        BenchChecksum("binaries", binaries);
        BenchChecksum("random", random);
        return 0;
    }
#ifndef _WIN32
    // The jlha library's encoder, compiled once.
    g_javaClasses = g_work + "/java";
    // SOURCE_DIR comes from the build; compiler errors are silenced, and any failure clears
    // g_javaClasses so the jlha rows report "not available".
    std::string javac = "mkdir -p '" + g_javaClasses + "' && javac -nowarn -cp /usr/share/java/jlha.jar -d '" +
                        g_javaClasses + "' '" + std::string(SOURCE_DIR) + "/tests/interop/Lh5Encode.java' 2>/dev/null";
    if (std::system(javac.c_str()) != 0) g_javaClasses.clear();
    if (mode == "lh5-compress") {
        // The lh5 compression rows alone, five interleaved rounds per corpus (for tuning the encoder).
        const char* names[] = {"text", "binaries", "random"};
        const Bytes* corpora[] = {&text, &binaries, &random};
        for (int i = 0; i < 3; ++i) {
            BenchLh5Compression(names[i], *corpora[i], 5);
            for (const char* suffix : {".raw", ".jlha"}) std::remove((g_work + "/" + names[i] + suffix).c_str());
        }
        return 0;
    }
    BenchCorpus("text", text);
    BenchCorpus("binaries", binaries);
    BenchCorpus("random", random);
    char self[4096];
    // readlink does not write a terminating zero, so one byte is kept free and set below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        BenchMemory(self);
    }
#endif
    return 0;
}
