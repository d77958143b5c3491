#pragma once
// Codecs of the archive members. A codec pulls its input from a CByteSource and pushes its output to
// a CByteSink; it does no file I/O of its own, so anything can feed it. Buffers are fixed: no size in
// a header ever decides an allocation.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mender/archive/volume_file.h"

class CCodec {
public:
    virtual ~CCodec() = default;
    virtual void Cancel() { m_bCancel = true; }
    bool IsCancelled() const { return m_bCancel; }

    // Decodes a member of storedSize bytes into originalSize bytes. Reads at most storedSize bytes.
    int Decompress(CByteSource* source, CByteSink* destination, uint32_t storedSize, uint32_t originalSize);
    // Encodes everything the source delivers.
    int Compress(CByteSource* source, CByteSink* destination);

    // Bytes taken from the source by the last run.
    uint64_t SourceBytesRead() const { return m_nSourceRead; }

protected:
    int GetByte();  // -1 at the end
    size_t ReadBlock(void* buffer, size_t count);
    void PutByte(uint8_t byte) { WriteBlock(&byte, 1); }
    void WriteBlock(const void* buffer, size_t count);

    virtual int DoCompress() = 0;
    virtual int DoDecompress(uint32_t storedSize, uint32_t originalSize) = 0;

    CByteSource* m_pSource = nullptr;
    CByteSink* m_pDestination = nullptr;
    volatile bool m_bCancel = false;
    bool m_bCompressing = false;
    bool m_bDecompressing = false;
    uint64_t m_nSourceRead = 0;
};

// Method 2: stored.
class CCopyCodec : public CCodec {
protected:
    int DoCompress() override;
    int DoDecompress(uint32_t storedSize, uint32_t originalSize) override;

private:
    uint8_t m_buffer[16384];
};

// The codec of a method (2 stored, 3 lh5, 4 zlib); null for any other. The parameter is not used.
std::unique_ptr<CCodec> MfCreateCodec(int32_t method, int32_t parameter);
