// libFuzzer harness for the codecs alone: the input decoded by each method (first byte: method, next
// three: announced size, capped; the fifth is not used), and the input compressed by each method and decoded again, which
// must give it back exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mender/archive/codec.h"
#include "mender/archive/exceptions.h"
#include "mender/archive/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 5) {
        int method = 2 + data[0] % 3;
        uint32_t announced = (static_cast<uint32_t>(data[1]) | data[2] << 8 | data[3] << 16) % (1u << 20);
        std::unique_ptr<CCodec> codec = MfCreateCodec(method, 0);
        CMemorySource source(data + 5, size - 5);
        CMemorySink sink;
        try {
            codec->Decompress(&source, &sink, static_cast<uint32_t>(size - 5), announced);
            // Stored members are their stored bytes; the decoders never go past the announced size.
            if (method == 2 ? sink.data.size() != size - 5 : sink.data.size() > announced) __builtin_trap();
        } catch (const CException&) {
        }
    }
    for (int method = 2; method <= 4; ++method) {
        std::unique_ptr<CCodec> codec = MfCreateCodec(method, 0);
        CMemorySource source(data, size);
        CMemorySink packed;
        codec->Compress(&source, &packed);
        CMemorySource again(packed.data.data(), packed.data.size());
        CMemorySink unpacked;
        codec->Decompress(&again, &unpacked, static_cast<uint32_t>(packed.data.size()), static_cast<uint32_t>(size));
        if (unpacked.data.size() != size || (size && std::memcmp(unpacked.data.data(), data, size) != 0))
            __builtin_trap();
    }
    return 0;
}
