// libFuzzer harness: any bytes as an archive (volumes separated by the marker "MFVS"), read and every
// member extracted with all three codecs into memory. Every input must end in members or in one of
// the archive's exceptions: no crash, no sanitizer report, no hang, bounded memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mender/archive/exceptions.h"
#include "mender/archive/multi_file.h"

namespace {

// Output sink that stops members announcing more than the harness wants to spend time on (a legal
// lh5 stream can expand a few bytes into gigabytes of zeros).
struct OutputLimit {};
class LimitedSink : public CRawStream {
public:
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void*, size_t count) override {
        m_total += count;
        if (m_total > (8u << 20)) throw OutputLimit();
    }

private:
    uint64_t m_total = 0;
};

class FuzzEntry : public CMultiFileEntry {
public:
    void OpenOutput() override {
        Attach(std::make_unique<LimitedSink>(), "fuzz.out");
        m_nBytesWritten = 0;
        m_nChecksum = 0;
    }
    void ApplyFileStatus() override {}
};

class FuzzArchive : public CMultiFile {
public:
    std::vector<std::pair<const uint8_t*, size_t>> volumes;
    size_t next = 1;
    bool OpenNextVolume(const std::string& name) override {
        if (next >= volumes.size()) return false;
        Close();
        Attach(std::make_unique<CMemoryStream>(volumes[next].first, volumes[next].second), name);
        ++next;
        ReadVolumeHeader();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzArchive archive;
    const uint8_t* start = data;
    const uint8_t* end = data + size;
    for (;;) {
        const uint8_t* marker = static_cast<const uint8_t*>(memmem(start, end - start, "MFVS", 4));
        if (!marker || archive.volumes.size() == 7) {
            archive.volumes.push_back({start, static_cast<size_t>(end - start)});
            break;
        }
        archive.volumes.push_back({start, static_cast<size_t>(marker - start)});
        start = marker + 4;
    }
    try {
        archive.OpenArchive(std::make_unique<CMemoryStream>(archive.volumes[0].first, archive.volumes[0].second),
                            "fuzz.mf1");
        FuzzEntry entry;
        while (archive.NextEntry(entry)) {
            try {
                MfSafeFileName(entry.Name());  // must answer or refuse, never crash
            } catch (const CFileException&) {
            }
            try {
                archive.ExtractEntry(entry);
            } catch (const OutputLimit&) {
                return 0;
            } catch (const CFileException& e) {
                if (e.m_cause == CFileException::badPath) continue;
                throw;
            }
        }
    } catch (const CException& e) {
        // One of the described exceptions: what an administrator would see.
        std::unique_ptr<CXException> x = CXException::FromException(e);
        x->LoadMessages();
        if (CXException::ErrorTitle().empty()) __builtin_trap();
    }
    return 0;
}
