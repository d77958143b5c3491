#pragma once
// Method 3: lh5 (LZSS over an 8 KB dictionary, static Huffman coding in blocks). The codec holds a
// decoder (lzh_decoder.h) and, once it has compressed, an encoder (lzh_encoder.h); both build their
// Huffman codes through lzh_huffman.h.
#include <cstdint>
#include <memory>

#include "mender/archive/codec.h"
#include "mender/archive/lzh_decoder.h"
#include "mender/archive/lzh_encoder.h"
#include "mender/archive/lzh_huffman.h"

class CLzhCodec : public CCodec {
public:
    static constexpr int kDicBits = kLzhDicBits;
    static constexpr int kDicSize = kLzhDicSize;
    static constexpr int kMaxMatch = kLzhMaxMatch;
    static constexpr int kThreshold = kLzhThreshold;
    static constexpr int kNC = kLzhNC;  // 510 literal/length codes
    static constexpr int kNP = kLzhNP;  // 14 position codes
    static constexpr int kNT = kLzhNT;  // code-length codes
    static constexpr int kCBits = kLzhCBits, kPBits = kLzhPBits, kTBits = kLzhTBits;
    static constexpr int kPieceSize = kLzhPieceSize;            // decoded bytes written per piece
    static constexpr int kCodeBufferSize = kLzhCodeBufferSize;  // encoder block limit

    using Table = CLzhTable;

    CLzhCodec();
    ~CLzhCodec() override;

protected:
    int DoCompress() override;
    int DoDecompress(uint32_t storedSize, uint32_t originalSize) override;

private:
    class Source;

    CLzhDecoder m_decoder;
    std::unique_ptr<CLzhEncoder> m_encoder;
};
