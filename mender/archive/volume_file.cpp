/*
 * Byte streams and the counting file built on them. CStdioStream wraps a stdio FILE and throws
 * CFileException on errors; CMemoryStream reads a buffer and appends writes to an optional vector.
 * CVolumeFile owns one stream at a time. Its Read and Write count bytes, keep a running checksum
 * and watch segment boundaries, and Read calls OnVolumeEnd when a stream runs dry, so a subclass
 * can switch to the next volume through Reopen within one call.
 */
#include "mender/archive/volume_file.h"

#include <cerrno>
#include <cstring>

#include "mender/archive/checksum.h"
#include "mender/archive/exceptions.h"

CStdioStream::CStdioStream(const std::string& path, bool write) : m_path(path) {
    // Cleared so the error codes present after a failed fopen come from that call alone.
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
    // "w+b" creates or truncates the file.
    m_file = std::fopen(path.c_str(), write ? "w+b" : "rb");
    if (!m_file) throw CFileException::FromLastError(path);
}

CStdioStream::~CStdioStream() {
    if (m_file) std::fclose(m_file);
}

size_t CStdioStream::Read(void* buffer, size_t count) {
    size_t n = std::fread(buffer, 1, count, m_file);
    // A short count without a stream error is end of file and is returned as it is.
    if (n < count && std::ferror(m_file)) throw CFileException::FromLastError(m_path);
    return n;
}

void CStdioStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    if (std::fwrite(buffer, 1, count, m_file) != count) throw CFileException::FromLastError(m_path);
}

void CStdioStream::Close() {
    std::FILE* file = m_file;
    // Cleared before fclose, so when fclose fails and throws, the destructor does not close the
    // file again.
    m_file = nullptr;
    if (file && std::fclose(file) != 0) throw CFileException::FromLastError(m_path);
}

size_t CMemoryStream::Read(void* buffer, size_t count) {
    size_t n = m_size - m_pos < count ? m_size - m_pos : count;
    if (n) std::memcpy(buffer, m_data + m_pos, n);
    m_pos += n;
    return n;
}

void CMemoryStream::Write(const void* buffer, size_t count) {
    // Without a sink, writes are dropped.
    if (m_sink) m_sink->insert(m_sink->end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
}

CVolumeFile::~CVolumeFile() {
    m_stream.reset();  // no exception from a destructor; Close reports a failed flush
}

void CVolumeFile::OpenRead(const std::string& path) {
    m_nSavedBytesRead = m_nSavedBytesWritten = 0;
    // The old stream is destroyed before the new one opens, so its file is closed first.
    m_stream.reset();
    m_stream = std::make_unique<CStdioStream>(path, false);
    m_path = path;
}

void CVolumeFile::OpenWrite(const std::string& path) {
    m_nSavedBytesRead = m_nSavedBytesWritten = 0;
    m_stream.reset();
    m_stream = std::make_unique<CStdioStream>(path, true);
    m_path = path;
}

void CVolumeFile::Attach(std::unique_ptr<CRawStream> stream, const std::string& path) {
    m_nSavedBytesRead = m_nSavedBytesWritten = 0;
    m_stream = std::move(stream);
    m_path = path;
}

void CVolumeFile::Close() {
    // Moved out first, so the file counts as closed even when the explicit Close throws; other
    // stream kinds are simply destroyed.
    std::unique_ptr<CRawStream> stream = std::move(m_stream);
    if (auto* file = dynamic_cast<CStdioStream*>(stream.get())) file->Close();
}

void CVolumeFile::Reopen(const std::string& path) {
    m_stream.reset();
    m_stream = std::make_unique<CStdioStream>(path, false);
    m_path = path;
    // The totals carry on across volumes, and their values at the switch are saved.
    m_nSavedBytesRead = m_nBytesRead;
    m_nSavedBytesWritten = m_nBytesWritten;
}

size_t CVolumeFile::RawRead(void* buffer, size_t count) {
    // With no stream, as after Close, reads return 0.
    if (!m_stream) return 0;
    return m_stream->Read(buffer, count);
}

void CVolumeFile::RawWrite(const void* buffer, size_t count) {
    if (!m_stream) throw CFileException(CFileException::invalidFile, -1, m_path);
    m_stream->Write(buffer, count);
}

void CVolumeFile::ReadExact(void* buffer, size_t count) {
    if (RawRead(buffer, count) < count) throw CFileException(CFileException::endOfFile, -1, m_path);
}

size_t CVolumeFile::Read(void* buffer, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < count) {
        // One transfer for the whole request (no extra copy through the stream's buffer); the
        // segment hook still runs once for every segment end the transfer passed.
        size_t chunk = count - got;
        size_t n = RawRead(out + got, chunk);
        uint64_t before = m_nBytesRead;
        m_nBytesRead += n;
        got += n;
        if (m_nSegmentSize > 0 && n > 0) {
            uint64_t segment = static_cast<uint64_t>(m_nSegmentSize);
            // With segment 4096, 4000 bytes read before and 10000 in this transfer: 14000/4096 -
            // 4000/4096 = 3 - 0, so OnSegmentEnd runs three times.
            for (uint64_t ends = m_nBytesRead / segment - before / segment; ends > 0; --ends) OnSegmentEnd();
        }
        // A short read means the volume is exhausted. When OnVolumeEnd returns 0 it has opened the
        // next volume and the loop reads on; a nonzero return ends the read short.
        if (n < chunk && OnVolumeEnd() != 0) break;
    }
    // All bytes gathered, across volumes, are checksummed in one call.
    if (m_bChecksumReads) m_nChecksum = MfChecksumUpdate(m_nChecksum, out, got);
    return got;
}

void CVolumeFile::Write(const void* buffer, size_t count) {
    // The whole buffer is checksummed before any of it is written.
    m_nChecksum = MfChecksumUpdate(m_nChecksum, buffer, count);
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        size_t chunk = count - done;
        if (m_nSegmentSize > 0) {
            uint64_t left =
                static_cast<uint64_t>(m_nSegmentSize) - m_nBytesWritten % static_cast<uint64_t>(m_nSegmentSize);
            // Writes are cut at segment boundaries: with 4096-byte segments and 4000 bytes
            // written, 200 bytes go out as 96 and then 104.
            if (left < chunk) chunk = static_cast<size_t>(left);
        }
        RawWrite(in + done, chunk);
        m_nBytesWritten += chunk;
        done += chunk;
    }
}
