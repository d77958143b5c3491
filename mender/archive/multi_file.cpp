/*
 * Reads a multi-volume archive entry by entry and extracts members through codecs. CMultiFileEntry
 * keeps its raw 346-byte header with little-endian accessors, and it is also the output file the
 * codec writes to, so its own Write checksums the decoded bytes. CMultiFile reads headers with
 * RawRead and reads member data through CMemberSource, which caps reads at m_nDataLeft. That data
 * goes through the counted Read, whose short reads call OnVolumeEnd to carry a continued member
 * into the next volume. For archive members NextEntry comes before ExtractEntry, and both share
 * m_nDataLeft and m_bContinued. The name helpers reduce a member name to one checked file name.
 */
#include "mender/archive/multi_file.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <cctype>
#include <cstring>

#include "mender/archive/checksum.h"
#include "mender/archive/exceptions.h"

// ---------------------------------------------------------------------------------------------------
// Entry

CMultiFileEntry::CMultiFileEntry() { ClearHeader(); }

// Zeroing first matters: every field the setters never touch, the text fields' terminators
// included, must read as 0.
void CMultiFileEntry::ClearHeader() {
    std::memset(m_header, 0, sizeof m_header);
    std::memcpy(m_header, "mfen", 4);
    Set16(kVersion, 1);
    Set16(kHeaderSize, static_cast<uint16_t>(kMfEntryHeaderSize));
}

// Bytes are assembled little-endian whatever the host order, so bytes 78 56 34 12 give 0x12345678.
uint32_t CMultiFileEntry::Get32(size_t o) const {
    return static_cast<uint32_t>(m_header[o]) | static_cast<uint32_t>(m_header[o + 1]) << 8 |
           static_cast<uint32_t>(m_header[o + 2]) << 16 | static_cast<uint32_t>(m_header[o + 3]) << 24;
}
uint16_t CMultiFileEntry::Get16(size_t o) const {
    return static_cast<uint16_t>(m_header[o] | m_header[o + 1] << 8);
}
void CMultiFileEntry::Set32(size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) m_header[o + i] = static_cast<uint8_t>(v >> (8 * i));
}
void CMultiFileEntry::Set16(size_t o, uint16_t v) {
    m_header[o] = static_cast<uint8_t>(v);
    m_header[o + 1] = static_cast<uint8_t>(v >> 8);
}
// Stops at the first NUL or after size bytes, so a field filled without a terminator still yields
// at most size characters.
std::string CMultiFileEntry::GetText(size_t o, size_t size) const {
    const char* p = reinterpret_cast<const char*>(m_header + o);
    size_t n = 0;
    while (n < size && p[n]) ++n;
    return std::string(p, n);
}
// Copies at most size - 1 bytes and always leaves a zero terminator: a 300-character name in the
// 260-byte name field keeps its first 259.
void CMultiFileEntry::SetText(size_t o, size_t size, const std::string& v) {
    std::memset(m_header + o, 0, size);
    std::memcpy(m_header + o, v.data(), v.size() < size ? v.size() : size - 1);
}

// Uses RawRead, so header bytes are not counted, not checksummed and never trigger OnVolumeEnd; a
// header must lie whole in the current volume.
size_t CMultiFileEntry::ReadHeader(CMultiFile& archive) {
    uint8_t block[kMfEntryHeaderSize];
    size_t n = archive.RawRead(block, sizeof block);
    // A short block, 0 bytes at a clean end included, is the archive's end, and its length is kept
    // for TrailingBytes.
    if (n < sizeof block) {
        archive.m_nTrailingBytes = n;
        return 0;
    }
    if (std::memcmp(block, "mfen", 4) != 0) throw CMultiFileException(kMfNoEntryHeader);
    std::memcpy(m_header, block, sizeof block);
    return sizeof block;
}

void CMultiFileEntry::OpenOutput() {
    // A memory stream with no sink drops every write, while the entry's Write still counts and
    // checksums the bytes.
    if (m_bDiscardOutput)
        Attach(std::make_unique<CMemoryStream>(nullptr), m_strOutputPath);
    else
        OpenWrite(m_strOutputPath);
    // Reset for each member, so the checksum compared in ExtractEntry covers this member only.
    m_nBytesWritten = 0;
    m_nChecksum = 0;
}

void CMultiFileEntry::SetFromFile() { SetFromFile(Name()); }

void CMultiFileEntry::SetFromFile(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) throw CFileException::FromLastError(name);
    // st_mtime and st_size are cut to 32 bits to fit the header fields.
    SetTime(static_cast<uint32_t>(st.st_mtime));
    SetOriginalSize(static_cast<uint32_t>(st.st_size));
    uint16_t attributes = 0x20;  // archive
    // Sets 0x01, the bit ApplyFileStatus reads as read-only, when the owner has no write
    // permission.
    if (!(st.st_mode & S_IWUSR)) attributes |= 0x01;
    SetAttributes(attributes);
}

// Failures of utime and chmod are ignored, and the output stays as written.
void CMultiFileEntry::ApplyFileStatus() {
    if (m_bDiscardOutput) return;
    struct utimbuf times;
    times.actime = static_cast<time_t>(Time());
    times.modtime = static_cast<time_t>(Time());
    utime(m_strOutputPath.c_str(), &times);
    struct stat st;
    if (stat(m_strOutputPath.c_str(), &st) == 0) {
        bool readOnly = (Attributes() & 0x01) != 0;
        // Only permission bits are kept; read-only clears all three write bits (0644 becomes
        // 0444), otherwise only owner write is added (0444 becomes 0644).
        mode_t mode = st.st_mode & 0777;
        mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
        chmod(m_strOutputPath.c_str(), mode);
    }
}

// ---------------------------------------------------------------------------------------------------
// Archive

// The source a codec reads: the archive's counted Read, never past the member's stored bytes.
class CMemberSource : public CByteSource {
public:
    explicit CMemberSource(CMultiFile& archive) : m_archive(archive) {}
    // Capped at m_nDataLeft, so a codec that asks for more never reads into the next header. The
    // base-class Read is named because it counts bytes and crosses volumes through OnVolumeEnd.
    size_t Read(void* buffer, size_t count) override {
        if (count > m_archive.m_nDataLeft) count = static_cast<size_t>(m_archive.m_nDataLeft);
        if (count == 0) return 0;
        size_t n = m_archive.CVolumeFile::Read(buffer, count);
        m_archive.m_nDataLeft -= n;
        return n;
    }

private:
    CMultiFile& m_archive;
};

CMultiFile::CMultiFile() {
    // Segment ends fall every 4096 bytes; archive reads are not checksummed, because the checked
    // checksum is computed on the entry's writes.
    m_nSegmentSize = 4096;
    m_bChecksumReads = false;
}
CMultiFile::~CMultiFile() = default;

void CMultiFile::OpenArchive(const std::string& path) {
    OpenRead(path);
    ReadVolumeHeader();
    // Entries begin right after the 8-byte volume header.
    m_nFirstEntry = kMfVolumeHeaderSize;
    m_nDataLeft = 0;
    m_bContinued = false;
    m_nTrailingBytes = 0;
}

void CMultiFile::OpenArchive(std::unique_ptr<CRawStream> stream, const std::string& name) {
    Attach(std::move(stream), name);
    ReadVolumeHeader();
    m_nFirstEntry = kMfVolumeHeaderSize;
    m_nDataLeft = 0;
    m_bContinued = false;
    m_nTrailingBytes = 0;
}

void CMultiFile::ReadVolumeHeader() {
    uint8_t header[kMfVolumeHeaderSize];
    if (RawRead(header, sizeof header) < sizeof header)
        throw CFileException(CFileException::endOfFile, -1, GetPath());
    // Only the first four bytes are checked; the rest of the volume header is read past.
    if (std::memcmp(header, "mflh", 4) != 0) throw CMultiFileException(kMfNoVolumeHeader);
}

void CMultiFile::SkipData() {
    uint8_t buffer[4096];
    CMemberSource source(*this);
    while (m_nDataLeft > 0) {
        // A zero-byte read means the volume ended with no continuation, so the member's stored
        // bytes are missing.
        if (source.Read(buffer, sizeof buffer) == 0) throw CFileException(CFileException::endOfFile, -1, GetPath());
    }
}

bool CMultiFile::NextEntry(CMultiFileEntry& entry) {
    // Skipping first puts the file at the next header even when the caller never extracted the
    // previous member.
    if (m_nDataLeft > 0) SkipData();
    // An entry's first read starts at the first entry position. Afterwards the field moves past
    // header and data, so it points at the next header.
    if (entry.m_nHeaderPosition == 0) entry.m_nHeaderPosition = m_nFirstEntry;
    if (entry.ReadHeader(*this) == 0) return false;
    entry.m_nHeaderPosition += kMfEntryHeaderSize + entry.StoredSize();
    m_nDataLeft = entry.StoredSize();
    m_bContinued = entry.Continued() != 0;
    return true;
}

std::unique_ptr<CMultiFileEntry> CMultiFile::CreateEntry() {
    auto entry = std::make_unique<CMultiFileEntry>();
    entry->m_nHeaderPosition = m_nFirstEntry;
    return entry;
}

std::unique_ptr<CCodec> CMultiFile::CreateCodec(int32_t method, int32_t parameter) {
    return MfCreateCodec(method, parameter);
}

void CMultiFile::Abort() {
    // Acts only while ExtractEntry is inside Decompress, since m_bBusy and m_pCodec are set only
    // there.
    if (m_bBusy && m_pCodec) m_pCodec->Cancel();
}

void CMultiFile::ExtractEntry(CMultiFileEntry& entry) {
    // The output is opened before the codec is made, so the guard closes it on every exception
    // after this, an unknown method included.
    entry.OpenOutput();
    struct OutputGuard {
        CMultiFileEntry& entry;
        ~OutputGuard() {
            try {
                if (entry.IsOpen()) entry.Close();
            } catch (...) {
            }
        }
    } outputGuard{entry};

    m_pCodec = CreateCodec(entry.Method(), entry.Parameter());
    if (!m_pCodec) throw CMultiFileException(kMfUnknownMethod);
    // Clears the busy state and drops the codec on any exit, so a later Abort finds no codec to
    // cancel.
    struct RunGuard {
        CMultiFile& archive;
        ~RunGuard() {
            archive.m_bBusy = 0;
            archive.m_pEntry = nullptr;
            archive.m_pCodec.reset();
        }
    } runGuard{*this};
    m_pEntry = &entry;
    m_bBusy = 1;
    // An entry built without NextEntry (a plain source file) has its stored bytes at the current
    // position of the open file; without this the member would look empty and end in end-of-file.
    if (m_nDataLeft == 0) {
        m_nDataLeft = entry.StoredSize();
        m_bContinued = entry.Continued() != 0;
    }
    CMemberSource source(*this);
    // The entry is the sink, so every decoded byte passes through its Write into
    // entry.m_nChecksum.
    m_pCodec->Decompress(&source, &entry, entry.StoredSize(), entry.OriginalSize());
    bool cancelled = m_pCodec->IsCancelled();
    // Cleared here as well, so Abort cannot reach the codec while the output is closed and
    // stamped.
    m_bBusy = 0;
    m_pEntry = nullptr;
    m_pCodec.reset();

    // Closed and stamped even when cancelled, so a partial output still gets the header's time and
    // attributes.
    entry.CloseOutput();
    entry.ApplyFileStatus();
    if (cancelled) throw CUserException();
    // Stored bytes the codec did not need (a stream that ended early) still belong to this member.
    SkipData();
    // A header checksum of 0 means none is stored, and nothing is checked.
    if (entry.Checksum() != 0 && entry.Checksum() != entry.m_nChecksum)
        throw CMultiFileException(kMfChecksumMismatch);
}

int CMultiFile::OnVolumeEnd() {
    // Closing first means that after a non-continued end RawRead returns 0 and Read stops.
    Close();
    if (!m_bContinued) return 1;  // the data simply ended
    // A current volume "d/ARC.MF1" asks for "arc.mf2"; m_locateVolume turns that name into a full
    // path.
    std::string name = NextVolumeName(MfFileNameOf(GetPath()));
    if (!OpenNextVolume(name)) {
        m_bAborted = true;
        throw CUserException();
    }
    // 0 tells Read to keep reading from the volume just opened.
    return 0;
}

bool CMultiFile::OpenNextVolume(const std::string& name) {
    if (!m_locateVolume) return false;
    std::string path = m_locateVolume(name);
    if (path.empty()) return false;
    // Reopen keeps the byte counters running across volumes, so segment ends are counted over the
    // whole member.
    Reopen(path);
    ReadVolumeHeader();
    return true;
}

std::string CMultiFile::NextVolumeName(const std::string& name) {
    std::string next = name;
    for (char& c : next) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "ARC.M01" becomes "arc.m02"; an empty name stays empty.
    if (!next.empty()) next.back() = static_cast<char>(next.back() + 1);
    return next;
}

// ---------------------------------------------------------------------------------------------------
// Names

std::string MfFileNameOf(const std::string& path) {
    // "c:\dir/sub\file.txt" gives "file.txt"; a name with none of these characters comes back
    // whole.
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string MfSafeFileName(const std::string& memberName) {
    // Directory parts are dropped first, so the checks below need no separator tests.
    std::string name = MfFileNameOf(memberName);
    auto bad = [&]() { return CFileException(CFileException::badPath, -1, memberName); };
    if (name.empty() || name == "." || name == "..") throw bad();
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("<>\"|?*", c)) throw bad();
    if (name.back() == '.' || name.back() == ' ') throw bad();
    // No file system the archives are extracted on takes a longer name: refused here as what it is,
    // not left to fail as whatever the system makes of it (file not found, name too long).
    if (name.size() > 255) throw bad();
    if (MfIsDeviceName(name)) throw bad();
    return name;
}

bool MfIsDeviceName(const std::string& name) {
    // Only the part before the first dot counts, with trailing spaces removed: "con .txt" gives
    // the stem "CON".
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (stem == device) return true;
    // At least one character must follow COM or LPT, so "COM" alone is not a device here.
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
    std::string number = stem.substr(3);
    // Exactly one digit: "LPT1" and "COM0" match, "COM10" does not.
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    // Superscript one, two and three: single bytes in the ANSI code page, two bytes in UTF-8.
    static const char* const kSuperscripts[] = {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    for (const char* digit : kSuperscripts)
        if (number == digit) return true;
    return false;
}
