#pragma once
// The lh5 encoder: binary-tree match search over the 8 KB dictionary, blocks of up to a 16384-byte
// code buffer, each with its own static Huffman tables.
#include <memory>

#include "mender/archive/lzh_huffman.h"
#include "mender/archive/volume_file.h"

constexpr int kLzhCodeBufferSize = 16384;  // encoder block limit

class CLzhEncoder {
public:
    CLzhEncoder();
    ~CLzhEncoder();
    // Encodes everything the source delivers into the sink; stops early (an unfinished stream) once
    // *cancel is set.
    void Encode(CByteSource& source, CByteSink& sink, const volatile bool& cancel);

private:
    struct State;  // the dictionary, search trees and code buffer (about 500 KB), made on first use
    std::unique_ptr<State> m_state;
};
