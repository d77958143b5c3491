#include "mender/archive/lzh_codec.h"

// What the decoder and encoder read: the codec's own source, so that the bytes taken are counted.
class CLzhCodec::Source : public CByteSource {
public:
    explicit Source(CLzhCodec& codec) : m_codec(codec) {}
    size_t Read(void* buffer, size_t count) override { return m_codec.ReadBlock(buffer, count); }

private:
    CLzhCodec& m_codec;
};

CLzhCodec::CLzhCodec() = default;
CLzhCodec::~CLzhCodec() = default;

int CLzhCodec::DoDecompress(uint32_t storedSize, uint32_t originalSize) {
    Source source(*this);
    m_decoder.Decode(source, *m_pDestination, m_bCancel, storedSize, originalSize);
    return 0;
}

int CLzhCodec::DoCompress() {
    if (!m_encoder) m_encoder = std::make_unique<CLzhEncoder>();
    Source source(*this);
    m_encoder->Encode(source, *m_pDestination, m_bCancel);
    return 0;
}
