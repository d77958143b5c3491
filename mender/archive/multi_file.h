#pragma once
// The multi-file archive: volume files that begin with an 8-byte volume header ("mflh"), followed by
// entries (a 346-byte header "mfen", then the member's stored bytes). Member data may go on in the next
// volume file; headers never cross volumes. All integers are little-endian.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mender/archive/codec.h"
#include "mender/archive/volume_file.h"

constexpr size_t kMfVolumeHeaderSize = 8;
constexpr size_t kMfEntryHeaderSize = 346;
constexpr size_t kMfNameSize = 260;
constexpr size_t kMfOptionsSize = 40;

class CMultiFile;

class CMultiFileEntry : public CVolumeFile {
public:
    // Header offsets.
    enum : size_t {
        kMagic = 0, kVersion = 4, kHeaderSize = 6, kTime = 8, kName = 16, kOriginalSize = 276, kStoredSize = 280,
        kChecksum = 284, kMethod = 292, kParameter = 296, kDestination = 300, kAttributes = 302,
        kContinued = 304, kOptions = 306,
    };

    CMultiFileEntry();

    // Reads the header at the archive's current position: 346, or 0 when fewer bytes are left.
    // A block that does not begin with "mfen" throws CMultiFileException cause 3.
    size_t ReadHeader(CMultiFile& archive);
    // A fresh header: magic, version 1, size 346, everything else zero.
    void ClearHeader();

    // Output: OpenWrite (output path); bytes written and checksum start at 0. With discard set, the
    // bytes are counted and checksummed but go nowhere (testing an archive).
    virtual void OpenOutput();
    virtual void CloseOutput() { Close(); }
    // Time, original size and attribute byte of the file named in the header, or of the named file
    // (a path that may be longer than the header's name field holds).
    void SetFromFile();
    void SetFromFile(const std::string& path);
    // The header's time and attribute byte onto the output file.
    virtual void ApplyFileStatus();

    uint32_t Time() const { return Get32(kTime); }
    std::string Name() const { return GetText(kName, kMfNameSize); }
    uint32_t OriginalSize() const { return Get32(kOriginalSize); }
    uint32_t StoredSize() const { return Get32(kStoredSize); }
    uint32_t Checksum() const { return Get32(kChecksum); }
    int32_t Method() const { return static_cast<int32_t>(Get32(kMethod)); }
    int32_t Parameter() const { return static_cast<int32_t>(Get32(kParameter)); }
    int16_t DestinationId() const { return static_cast<int16_t>(Get16(kDestination)); }
    uint16_t Attributes() const { return Get16(kAttributes); }
    int16_t Continued() const { return static_cast<int16_t>(Get16(kContinued)); }
    std::string Options() const { return GetText(kOptions, kMfOptionsSize); }

    void SetTime(uint32_t v) { Set32(kTime, v); }
    void SetName(const std::string& v) { SetText(kName, kMfNameSize, v); }
    void SetOriginalSize(uint32_t v) { Set32(kOriginalSize, v); }
    void SetStoredSize(uint32_t v) { Set32(kStoredSize, v); }
    void SetChecksum(uint32_t v) { Set32(kChecksum, v); }
    void SetMethod(int32_t v) { Set32(kMethod, static_cast<uint32_t>(v)); }
    void SetParameter(int32_t v) { Set32(kParameter, static_cast<uint32_t>(v)); }
    void SetDestinationId(int16_t v) { Set16(kDestination, static_cast<uint16_t>(v)); }
    void SetAttributes(uint16_t v) { Set16(kAttributes, v); }
    void SetContinued(int16_t v) { Set16(kContinued, static_cast<uint16_t>(v)); }
    void SetOptions(const std::string& v) { SetText(kOptions, kMfOptionsSize, v); }

    uint64_t m_nHeaderPosition = 0;
    std::string m_strOutputPath;
    bool m_bDiscardOutput = false;
    uint8_t m_header[kMfEntryHeaderSize];

private:
    uint32_t Get32(size_t o) const;
    uint16_t Get16(size_t o) const;
    void Set32(size_t o, uint32_t v);
    void Set16(size_t o, uint16_t v);
    std::string GetText(size_t o, size_t size) const;
    void SetText(size_t o, size_t size, const std::string& v);
};

class CMultiFile : public CVolumeFile {
public:
    CMultiFile();
    ~CMultiFile() override;

    // OpenRead, ReadVolumeHeader, first entry after the header.
    void OpenArchive(const std::string& path);
    void OpenArchive(std::unique_ptr<CRawStream> stream, const std::string& name);
    // Fewer than 8 bytes: CFileException end-of-file; other than "mflh": CMultiFileException cause 2.
    void ReadVolumeHeader();

    // Reads the next header into the entry; false at the end of the archive. Data of the previous
    // member that was not extracted is read past first, so every header is found where it lies.
    bool NextEntry(CMultiFileEntry& entry);
    // Decodes the entry's member into its output and verifies the checksum. The member's stored
    // bytes are those NextEntry found, or for an entry built by hand (a plain source file opened
    // with OpenRead) the entry's stored size from the current position.
    void ExtractEntry(CMultiFileEntry& entry);

    virtual std::unique_ptr<CMultiFileEntry> CreateEntry();
    virtual std::unique_ptr<CCodec> CreateCodec(int32_t method, int32_t parameter);
    // Cancels the running codec.
    virtual void Abort();

    // When a continued member's data ends with its volume: the next volume by name (NextVolumeName of
    // the current file name), found through OpenNextVolume. A volume that cannot be found cancels the
    // extraction (CUserException) and sets the aborted flag.
    int OnVolumeEnd() override;
    // Opens the named next volume and reads its header; false when the user gave up. The default asks
    // m_locateVolume for the volume's full path ("" = cancel).
    virtual bool OpenNextVolume(const std::string& name);
    std::function<std::string(const std::string& name)> m_locateVolume;

    // Lower-cases the name and adds one to the code of its last character.
    static std::string NextVolumeName(const std::string& name);

    bool IsBusy() const { return m_bBusy != 0; }
    bool m_bAborted = false;

    // Bytes left after the last complete member where the next entry header would begin: fewer than
    // a header, so the archive ends there; 0 when it ended cleanly. A cut archive leaves them, and a
    // caller that knows how many members to expect, or that checks an archive, looks here once
    // NextEntry has returned false.
    uint64_t TrailingBytes() const { return m_nTrailingBytes; }

protected:
    std::unique_ptr<CCodec> m_pCodec;
    CMultiFileEntry* m_pEntry = nullptr;
    uint64_t m_nFirstEntry = 0;
    int m_bBusy = 0;
    // Stored bytes of the current member not yet read, and its continued flag.
    uint64_t m_nDataLeft = 0;
    bool m_bContinued = false;
    uint64_t m_nTrailingBytes = 0;

private:
    void SkipData();
    friend class CMemberSource;
    friend class CMultiFileEntry;
};

// The output folder's own file name for a member name: the last component after any '\', '/' or
// ':'. Names that would reach another file (empty, ".", "..", a device name such as CON or LPT1,
// characters Windows does not allow, a trailing dot or space) or that no file system takes (longer
// than 255 characters) throw CFileException bad path.
std::string MfSafeFileName(const std::string& memberName);

// Whether a file name (one path component) names a device in every folder: CON, PRN, AUX, NUL,
// CLOCK$, CONIN$, CONOUT$, COM and LPT followed by a digit or a superscript 1, 2 or 3 (in the ANSI
// code page or in UTF-8), with any extension and trailing spaces before it, in any case.
bool MfIsDeviceName(const std::string& name);

// The file name with extension of a path (after the last '\', '/' or ':').
std::string MfFileNameOf(const std::string& path);
