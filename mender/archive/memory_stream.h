#pragma once
// Byte streams over memory: a member held in memory is fed to a codec or collected from one
// (tests, fuzzers and benchmarks do; the codecs themselves never touch files).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mender/archive/volume_file.h"

class CMemorySource : public CByteSource {
public:
    CMemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit CMemorySource(const std::vector<uint8_t>& data) : CMemorySource(data.data(), data.size()) {}
    explicit CMemorySource(std::vector<uint8_t>&&) = delete;   // would read freed memory

    size_t Read(void* buffer, size_t count) override {
        size_t n = count < m_size - m_pos ? count : m_size - m_pos;
        if (n) std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        return n;
    }
    size_t Position() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class CMemorySink : public CByteSink {
public:
    void Write(const void* buffer, size_t count) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), bytes, bytes + count);
    }
    std::vector<uint8_t> data;
};
