#pragma once
// CVolumeFile: a file stream that counts, checksums and cuts its transfers at segment and volume ends.
// The bytes themselves come from a CRawStream: a stdio file normally, memory for tests and fuzzers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// What a codec reads from and writes to.
class CByteSource {
public:
    virtual ~CByteSource() = default;
    // Up to count bytes; fewer only at the end of the data.
    virtual size_t Read(void* buffer, size_t count) = 0;
};
class CByteSink {
public:
    virtual ~CByteSink() = default;
    virtual void Write(const void* buffer, size_t count) = 0;
};

// The plain transfer under a CVolumeFile. Errors are thrown as CFileException.
class CRawStream {
public:
    virtual ~CRawStream() = default;
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual void Write(const void* buffer, size_t count) = 0;
};

// A stdio file opened in binary mode.
class CStdioStream : public CRawStream {
public:
    // Throws the CFileException of the failed open.
    CStdioStream(const std::string& path, bool write);
    ~CStdioStream() override;
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    // Flushes and closes, reporting a failed flush (a full disk) as CFileException.
    void Close();

private:
    std::FILE* m_file;
    std::string m_path;
};

// Reads a byte range held by the caller; writes go to a vector (or nowhere when none is given).
class CMemoryStream : public CRawStream {
public:
    CMemoryStream(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    explicit CMemoryStream(std::vector<uint8_t>* sink) : m_sink(sink) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    std::vector<uint8_t>* m_sink = nullptr;
};

class CVolumeFile : public CByteSource, public CByteSink {
public:
    CVolumeFile() = default;
    CVolumeFile(const CVolumeFile&) = delete;
    CVolumeFile& operator=(const CVolumeFile&) = delete;
    ~CVolumeFile() override;

    // Binary, share-deny-none, read / binary, create, read-write. Throw the CFileException of the
    // failed open; on success the path is recorded. Opening clears the saved counts.
    void OpenRead(const std::string& path);
    void OpenWrite(const std::string& path);
    // Uses a stream the caller made (memory) under a name, as an open would.
    void Attach(std::unique_ptr<CRawStream> stream, const std::string& path);
    void Close();

    virtual bool IsOpen() const { return m_stream != nullptr; }
    virtual const std::string& GetPath() const { return m_path; }

    // Counted, checksummed transfer, cut at segment ends, continued across volumes by OnVolumeEnd.
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;

    // RawRead; fewer bytes than asked throw CFileException end-of-file (operating-system error -1).
    virtual void ReadExact(void* buffer, size_t count);
    // OpenRead of another file; the saved counts become the counts of this moment.
    virtual void Reopen(const std::string& path);
    virtual size_t RawRead(void* buffer, size_t count);
    virtual void RawWrite(const void* buffer, size_t count);
    // Hooks: after each full segment read; when a read ended short (nonzero ends the transfer).
    virtual void OnSegmentEnd() {}
    virtual int OnVolumeEnd() { return 1; }

    int32_t m_nSegmentSize = 0;
    // Whether Read keeps the running checksum too (Write always does). The archive reader turns it
    // off: nothing consults a checksum over the stored bytes, and it would cost a second pass.
    bool m_bChecksumReads = true;
    uint64_t m_nBytesRead = 0;
    uint64_t m_nBytesWritten = 0;
    uint32_t m_nChecksum = 0;
    uint64_t m_nSavedBytesRead = 0;
    uint64_t m_nSavedBytesWritten = 0;

protected:
    std::unique_ptr<CRawStream> m_stream;
    std::string m_path;
};
