#include "mender/archive/archive_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mender/archive/exceptions.h"
#include "mender/archive/multi_file.h"

namespace {

// A scratch file that holds one encoded member until its size is known. Its failures are reported
// for the volume it is written for: the scratch file's own name means nothing to anyone.
class CScratch : public CByteSink, public CByteSource {
public:
    CScratch(const std::string& path, const std::string& standsFor) : m_path(standsFor), m_scratchPath(path) {
        m_file = std::fopen(path.c_str(), "w+b");
        if (!m_file) throw CFileException::FromLastError(standsFor);
    }
    ~CScratch() override {
        std::fclose(m_file);
        std::remove(m_scratchPath.c_str());
    }
    void Write(const void* buffer, size_t count) override {
        if (count && std::fwrite(buffer, 1, count, m_file) != count) throw CFileException::FromLastError(m_path);
        m_size += count;
    }
    size_t Read(void* buffer, size_t count) override {
        size_t n = std::fread(buffer, 1, count, m_file);
        if (n < count && std::ferror(m_file)) throw CFileException::FromLastError(m_path);
        return n;
    }
    void Rewind() {
        if (std::fflush(m_file) != 0) throw CFileException::FromLastError(m_path);
        std::rewind(m_file);
    }
    uint64_t Size() const { return m_size; }

private:
    std::string m_path;
    std::string m_scratchPath;
    std::FILE* m_file;
    uint64_t m_size = 0;
};

// A scratch file beside the archive under a name no file has yet: a file being added may well be
// called like one (it would be emptied before it is read, then removed).
std::unique_ptr<CScratch> NewScratch(const std::string& base, int* serial) {
    for (;;) {
        std::string path = base + ".tmp" + std::to_string((*serial)++);
        struct stat st;
        if (stat(path.c_str(), &st) == 0) continue;
        return std::make_unique<CScratch>(path, base);
    }
}

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

struct CArchiveWriter::Impl {
    std::string folder;
    std::string volumeName;
    uint64_t volumeSize;
    bool staged = false;
    bool committed = false;
    std::unique_ptr<CStdioStream> volume;
    uint64_t used = 0;  // bytes in the current volume
    uint16_t volumeNumber = 0;
    std::vector<std::string> paths;    // the set's names
    std::vector<std::string> written;  // where each volume is written

    ~Impl() {
        volume.reset();
        if (staged && !committed)
            for (const std::string& path : written) std::remove(path.c_str());
    }

    void NewVolume() {
        CloseVolume();
        if (volumeNumber > 0) {
            volumeName = CMultiFile::NextVolumeName(volumeName);
            // The reader finds volumes by this name: past a character that no file name may hold
            // (after "9" comes ":") the set cannot go on.
            unsigned char last = static_cast<unsigned char>(volumeName.back());
            if (last < 0x20 || last >= 0x7F || std::strchr("\\/:*?\"<>|", last))
                throw CFileException(CFileException::badPath, -1, folder + volumeName);
        }
        std::string path = folder + volumeName;
        // A device name reaches the device, whatever the folder (and may wait on it for minutes).
        if (MfIsDeviceName(volumeName)) throw CFileException(CFileException::badPath, -1, path);
        std::string target = path;
        // Staged: a new file created here, beside the volume, so that the move onto its name stays in
        // the folder (and on the drive) it was written to.
        if (staged) target = MfClaimNewFile(folder, "~" + volumeName + ".", ".part", path);
        paths.push_back(path);
        written.push_back(target);
        try {
            volume = std::make_unique<CStdioStream>(target, true);
        } catch (CFileException& e) {
            throw Named(e);
        }
        ++volumeNumber;
        uint8_t header[kMfVolumeHeaderSize] = {'m', 'f', 'l', 'h', 1, 0,
                                               static_cast<uint8_t>(volumeNumber),
                                               static_cast<uint8_t>(volumeNumber >> 8)};
        volume->Write(header, sizeof header);
        used = sizeof header;
    }
    uint64_t Room() const { return volumeSize ? volumeSize - used : UINT64_MAX; }
    void Put(const void* data, size_t n) {
        try {
            volume->Write(data, n);
        } catch (CFileException& e) {
            throw Named(e);
        }
        used += n;
    }
    void CloseVolume() {
        try {
            if (volume) volume->Close();
        } catch (CFileException& e) {
            throw Named(e);
        }
        volume.reset();
    }
    // A failure on a volume written under a temporary name names the volume it stands for.
    CFileException Named(const CFileException& e) const {
        CFileException named = e;
        for (size_t i = 0; i < written.size(); ++i)
            if (written[i] == e.m_strFileName) named.m_strFileName = paths[i];
        return named;
    }
};

std::string MfClaimNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                           const std::string& standsFor) {
    for (int serial = 0; serial < 100000; ++serial) {
        std::string path = folder + stem + std::to_string(serial) + extension;
#ifdef _WIN32
        int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
#endif
        if (fd >= 0) {
#ifdef _WIN32
            _close(fd);
#else
            close(fd);
#endif
            return path;
        }
        if (errno != EEXIST) throw CFileException::FromLastError(standsFor);
    }
    throw CFileException(CFileException::directoryFull, -1, standsFor);
}

CArchiveWriter::CArchiveWriter(const std::string& firstVolume, uint64_t volumeSize, bool staged) : m_impl(new Impl) {
    if (volumeSize != 0 && volumeSize < kMinVolumeSize) volumeSize = kMinVolumeSize;
    m_impl->folder = FolderOf(firstVolume);
    m_impl->volumeName = MfFileNameOf(firstVolume);
    m_impl->volumeSize = volumeSize;
    m_impl->staged = staged;
    try {
        m_impl->NewVolume();
    } catch (...) {
        delete m_impl;
        throw;
    }
}

CArchiveWriter::~CArchiveWriter() { delete m_impl; }

void CArchiveWriter::Add(const tagMemberSpec& member) {
    Impl& w = *m_impl;
    CMultiFileEntry entry;
    // The file's own path, not the header's name field: a path of 260 characters or more would be
    // cut there and name another file or none.
    entry.SetFromFile(member.path);
    entry.SetName(member.name.empty() ? MfFileNameOf(member.path) : member.name);
    entry.SetDestinationId(member.destination);
    entry.SetOptions(member.options);
    uint64_t size = entry.OriginalSize();
    if (size > UINT32_MAX) throw CFileException(CFileException::genericException, -1, member.path);

    // Encode with each candidate method into a scratch file; keep the smallest.
    std::vector<int> methods;
    if (member.method == 0)
        methods = {3, 4};
    else
        methods = {member.method};
    std::unique_ptr<CScratch> best;
    int bestMethod = 2;
    uint32_t checksum = 0;
    uint64_t originalSize = 0;
    int serial = 0;
    for (int method : methods) {
        if (method == 2) break;
        std::unique_ptr<CCodec> codec = MfCreateCodec(method, 0);
        if (!codec) throw CMultiFileException(kMfUnknownMethod);
        CVolumeFile source;
        source.OpenRead(member.path);
        auto scratch = NewScratch(w.folder + w.volumeName, &serial);
        codec->Compress(&source, scratch.get());
        checksum = source.m_nChecksum;
        originalSize = source.m_nBytesRead;
        if (!best || scratch->Size() < best->Size()) {
            best = std::move(scratch);
            bestMethod = method;
        }
    }
    if (member.method == 0 && best && best->Size() >= size) {
        best.reset();
        bestMethod = 2;
    }
    if (!best) {
        // Stored: copied from the file itself.
        CVolumeFile source;
        source.OpenRead(member.path);
        auto scratch = NewScratch(w.folder + w.volumeName, &serial);
        CCopyCodec copy;
        copy.Compress(&source, scratch.get());
        checksum = source.m_nChecksum;
        originalSize = source.m_nBytesRead;
        best = std::move(scratch);
    }
    if (originalSize > UINT32_MAX || best->Size() > UINT32_MAX)
        throw CFileException(CFileException::genericException, -1, member.path);

    uint64_t stored = best->Size();
    // In a volume set a header must always find room in the volume where it starts: a member that
    // would leave less than a header's room behind goes on in the next volume, keeping at least one
    // byte for it. An empty member cannot go on, so it becomes an (8-byte) zlib stream there.
    if (w.volumeSize && stored + 2 * kMfEntryHeaderSize > w.Room() && stored == 0) {
        std::unique_ptr<CCodec> codec = MfCreateCodec(4, 0);
        CVolumeFile source;
        source.Attach(std::make_unique<CMemoryStream>(nullptr, 0), member.path);
        best = NewScratch(w.folder + w.volumeName, &serial);
        codec->Compress(&source, best.get());
        bestMethod = 4;
        stored = best->Size();
    }
    bool continued = w.volumeSize && stored + 2 * kMfEntryHeaderSize > w.Room();

    entry.SetMethod(bestMethod);
    entry.SetOriginalSize(static_cast<uint32_t>(originalSize));
    entry.SetStoredSize(static_cast<uint32_t>(stored));
    entry.SetChecksum(checksum);
    entry.SetContinued(continued ? 1 : 0);
    w.Put(entry.m_header, kMfEntryHeaderSize);

    best->Rewind();
    uint8_t buffer[16384];
    uint64_t left = stored;
    while (left > 0) {
        uint64_t room = w.Room();
        uint64_t piece;
        bool last = !w.volumeSize || left + kMfEntryHeaderSize <= room;
        piece = last ? left : (left - 1 < room ? left - 1 : room);
        for (uint64_t done = 0; done < piece;) {
            size_t want = piece - done < sizeof buffer ? static_cast<size_t>(piece - done) : sizeof buffer;
            size_t n = best->Read(buffer, want);
            if (n == 0) throw CFileException(CFileException::endOfFile, -1, member.path);
            w.Put(buffer, n);
            done += n;
        }
        left -= piece;
        if (!last) w.NewVolume();
    }
}

std::vector<std::string> CArchiveWriter::Finish() {
    m_impl->CloseVolume();
    return m_impl->paths;
}

const std::vector<std::string>& CArchiveWriter::WrittenPaths() const { return m_impl->written; }

void CArchiveWriter::Commit(const std::function<void(const std::string& from, const std::string& to)>& replace) {
    if (m_impl->volume) Finish();
    if (!m_impl->staged || m_impl->committed) return;
    // The first volume last: a move that fails midway leaves no new first volume in front of what
    // is left of an older set.
    for (size_t i = m_impl->written.size(); i-- > 0;) replace(m_impl->written[i], m_impl->paths[i]);
    m_impl->committed = true;
}
