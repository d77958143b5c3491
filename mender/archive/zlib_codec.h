#pragma once
// Method 4: a zlib stream (RFC 1950 around deflate data, 32 KB window).
#include <zlib.h>

#include "mender/archive/codec.h"

class CZLibCodec : public CCodec {
public:
    CZLibCodec();
    ~CZLibCodec() override;

    // Turns a zlib result into the exception it stands for (Z_OK and Z_STREAM_END pass).
    static void Check(int result);

protected:
    int DoCompress() override;
    int DoDecompress(uint32_t storedSize, uint32_t originalSize) override;

private:
    z_stream m_stream;
    bool m_bInflating = false;
    bool m_bDeflating = false;
    // Fixed buffers, as large as a plain inflate loop's: smaller ones cost a tenth of the speed.
    uint8_t m_input[32768];
    uint8_t m_output[65536];
};
