/*
 * Runs codecs between a byte source and a byte sink. Compress or Decompress points the codec at
 * both, clears the cancel flag and byte counter, sets the matching running flag and calls the
 * method's DoCompress or DoDecompress. Those move data only through ReadBlock and WriteBlock.
 */
#include "mender/archive/codec.h"

#include "mender/archive/exceptions.h"
#include "mender/archive/lzh_codec.h"
#include "mender/archive/zlib_codec.h"

namespace {
// Clears the running flag and both stream pointers when the run ends, including when it throws.
struct RunGuard {
    CCodec* codec;
    bool& flag;
    CByteSource*& source;
    CByteSink*& destination;
    ~RunGuard() {
        flag = false;
        source = nullptr;
        destination = nullptr;
    }
};
}  // namespace

int CCodec::Decompress(CByteSource* source, CByteSink* destination, uint32_t storedSize, uint32_t originalSize) {
    m_pSource = source;
    m_pDestination = destination;
    m_bCancel = false;
    m_bDecompressing = true;
    m_nSourceRead = 0;
    RunGuard guard{this, m_bDecompressing, m_pSource, m_pDestination};
    return DoDecompress(storedSize, originalSize);
}

int CCodec::Compress(CByteSource* source, CByteSink* destination) {
    m_pSource = source;
    m_pDestination = destination;
    m_bCancel = false;
    m_bCompressing = true;
    m_nSourceRead = 0;
    RunGuard guard{this, m_bCompressing, m_pSource, m_pDestination};
    return DoCompress();
}

int CCodec::GetByte() {
    uint8_t byte;
    return ReadBlock(&byte, 1) == 1 ? byte : -1;
}

size_t CCodec::ReadBlock(void* buffer, size_t count) {
    size_t n = m_pSource->Read(buffer, count);
    m_nSourceRead += n;
    return n;
}

void CCodec::WriteBlock(const void* buffer, size_t count) {
    // A zero count never reaches the sink.
    if (count) m_pDestination->Write(buffer, count);
}

int CCopyCodec::DoCompress() {
    for (;;) {
        size_t n = ReadBlock(m_buffer, sizeof m_buffer);
        if (n == 0) return 0;
        WriteBlock(m_buffer, n);
    }
}

// Copies exactly storedSize bytes in buffer-sized pieces. With 40000 bytes and the 16384-byte
// buffer the reads ask for 16384, 16384, then 7232; a source that ends early raises end of file.
int CCopyCodec::DoDecompress(uint32_t storedSize, uint32_t) {
    uint32_t remaining = storedSize;
    while (remaining > 0) {
        size_t want = remaining < sizeof m_buffer ? remaining : sizeof m_buffer;
        size_t n = ReadBlock(m_buffer, want);
        if (n == 0) throw CFileException(CFileException::endOfFile, -1);
        WriteBlock(m_buffer, n);
        remaining -= static_cast<uint32_t>(n);
    }
    return 0;
}

std::unique_ptr<CCodec> MfCreateCodec(int32_t method, int32_t) {
    switch (method) {
    case 2: return std::make_unique<CCopyCodec>();
    case 3: return std::make_unique<CLzhCodec>();
    case 4: return std::make_unique<CZLibCodec>();
    default: return nullptr;
    }
}
