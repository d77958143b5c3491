/*
 * Drives zlib's inflate and deflate over fixed input and output buffers, taking input from the
 * codec's ReadBlock and handing output to WriteBlock. Check maps each zlib result onto the
 * program's exception types. Both passes set m_bInflating or m_bDeflating while a zlib stream is
 * live, so the destructor can end a stream that a throw left open.
 */
#include "mender/archive/zlib_codec.h"

#include <cerrno>
#include <cstring>

#include "mender/archive/exceptions.h"

// Zeroing leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
CZLibCodec::CZLibCodec() { std::memset(&m_stream, 0, sizeof m_stream); }

CZLibCodec::~CZLibCodec() {
    if (m_bInflating) inflateEnd(&m_stream);
    if (m_bDeflating) deflateEnd(&m_stream);
}

void CZLibCodec::Check(int result) {
    switch (result) {
    case Z_OK:
    case Z_STREAM_END:
        return;
    case Z_MEM_ERROR:
        throw CMemoryException();
    case Z_ERRNO:
        throw CFileException(CFileException::ErrnoToCause(errno), errno);
    case Z_STREAM_ERROR:
        throw CZLibException(kZlibStreamError);
    case Z_DATA_ERROR:
        throw CZLibException(kZlibDataError);
    case Z_BUF_ERROR:
        throw CZLibException(kZlibBufferError);
    default:
        throw CZLibException(kZlibOtherError);
    }
}

// Inflation stops when total_out reaches originalSize, on Z_STREAM_END, or on cancel, and
// storedSize caps how much input is read. Output gathers in m_output and goes to WriteBlock only
// when the buffer is full, plus once at the end.
int CZLibCodec::DoDecompress(uint32_t storedSize, uint32_t originalSize) {
    std::memset(&m_stream, 0, sizeof m_stream);
    // Window bits 15 expect a zlib header and trailer around the deflate data, not raw deflate.
    Check(inflateInit2(&m_stream, 15));
    m_bInflating = true;
    uint64_t inputRead = 0;
    size_t filled = 0;
    bool ended = false;
    while (m_stream.total_out != originalSize) {
        if (m_stream.avail_in == 0) {
            uint64_t left = storedSize - inputRead;
            size_t want = left < sizeof m_input ? static_cast<size_t>(left) : sizeof m_input;
            // Once all storedSize bytes are consumed, zero bytes are offered; if the stream has
            // not ended, inflate then returns Z_BUF_ERROR as soon as it can make no progress, and
            // Check throws.
            size_t n = want ? ReadBlock(m_input, want) : 0;
            inputRead += n;
            m_stream.next_in = m_input;
            m_stream.avail_in = static_cast<uInt>(n);
        }
        // Flushing a full buffer here guarantees that avail_out below is never zero.
        if (filled == sizeof m_output) {
            WriteBlock(m_output, filled);
            filled = 0;
        }
        // Never more output than the header announced.
        uLong room = originalSize - m_stream.total_out;
        uInt space = static_cast<uInt>(sizeof m_output - filled);
        m_stream.next_out = m_output + filled;
        // Example: originalSize 100000, with 70000 already out and filled 0, gives room 30000 and
        // space 65536, so avail_out is 30000.
        m_stream.avail_out = room < space ? static_cast<uInt>(room) : space;
        uInt before = m_stream.avail_out;
        int result = inflate(&m_stream, Z_NO_FLUSH);
        filled += before - m_stream.avail_out;
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        Check(result);
        if (m_bCancel) break;
    }
    WriteBlock(m_output, filled);
    m_bInflating = false;
    int endResult = inflateEnd(&m_stream);
    // A stream that ends before the announced size would leave a short file behind.
    if (ended && m_stream.total_out != originalSize && !m_bCancel) throw CZLibException(kZlibDataError);
    Check(endResult);
    return 0;
}

// Compression reads until ReadBlock returns zero, then switches to Z_FINISH and loops until
// deflate reports Z_STREAM_END; every round writes whatever deflate produced in m_output.
int CZLibCodec::DoCompress() {
    std::memset(&m_stream, 0, sizeof m_stream);
    Check(deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY));
    m_bDeflating = true;
    int flush = Z_NO_FLUSH;
    for (;;) {
        // Once flush is Z_FINISH no further reads are made.
        if (m_stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            size_t n = ReadBlock(m_input, sizeof m_input);
            m_stream.next_in = m_input;
            m_stream.avail_in = static_cast<uInt>(n);
            if (n == 0) flush = Z_FINISH;
        }
        m_stream.next_out = m_output;
        m_stream.avail_out = sizeof m_output;
        int result = deflate(&m_stream, flush);
        WriteBlock(m_output, sizeof m_output - m_stream.avail_out);
        if (result == Z_STREAM_END) break;
        if (result != Z_BUF_ERROR) Check(result);  // no progress possible: more input is due
        if (m_bCancel) break;
    }
    m_bDeflating = false;
    Check(deflateEnd(&m_stream));
    return 0;
}
