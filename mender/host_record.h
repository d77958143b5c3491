#pragma once
// The product record a setup host hands to GetProductInfo, CheckInstallInfo and AllowInstallation.
// The host owns the record and its layout; the engine touches only these fields, at their byte
// offsets, little-endian:
//     0  product display name, 100 bytes (written by GetProductInfo)
//   100  32-bit integer, set to 1 by GetProductInfo
//   104  32-bit integer, set to 1 by GetProductInfo
//   108  32-bit product-installed flag (written by CheckInstallInfo)
//   112  setup type text (AllowInstallation writes "Default")
// A host that declares the record itself gives it at least kSize bytes.
#include <cstddef>
#include <cstdint>
#include <string>

struct HostProductRecord {
    static constexpr size_t kNameOffset = 0;
    static constexpr size_t kNameSize = 100;
    static constexpr size_t kFirstFlagOffset = 100;
    static constexpr size_t kSecondFlagOffset = 104;
    static constexpr size_t kInstalledOffset = 108;
    static constexpr size_t kSetupTypeOffset = 112;
    static constexpr size_t kSetupTypeSize = 260;
    static constexpr size_t kSize = kSetupTypeOffset + kSetupTypeSize;

    uint8_t bytes[kSize] = {};
};
static_assert(sizeof(HostProductRecord) == HostProductRecord::kSize, "HostProductRecord is 372 bytes");

// Field access on a record of the host's (a raw pointer: the host's own structure).
namespace host_record {

int32_t ReadInt(const uint8_t* record, size_t offset);
void WriteInt(uint8_t* record, size_t offset, int32_t value);
// A text field of `size` bytes: at most size - 1 characters are stored, the rest of the field is
// cleared. The engine passes the whole width only for fields whose width it knows (the name); the
// setup type is written as its characters and one terminator, nothing beyond.
std::string ReadText(const uint8_t* record, size_t offset, size_t size);
void WriteText(uint8_t* record, size_t offset, size_t size, const std::string& text);

inline std::string Name(const uint8_t* r) { return ReadText(r, HostProductRecord::kNameOffset, HostProductRecord::kNameSize); }
inline int32_t Installed(const uint8_t* r) { return ReadInt(r, HostProductRecord::kInstalledOffset); }
inline std::string SetupType(const uint8_t* r) {
    return ReadText(r, HostProductRecord::kSetupTypeOffset, HostProductRecord::kSetupTypeSize);
}

}  // namespace host_record
