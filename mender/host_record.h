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

#include "common/record_fields.h"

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

// Field access on a record of the host's (a raw pointer: the host's own structure), with the field
// helpers of every such record. A text field of `size` bytes holds at most size - 1 characters, the
// rest of the field cleared. The engine passes the whole width only for fields whose width it knows
// (the name); the setup type is written as its characters and one terminator, nothing beyond.
namespace host_record {

using record_fields::ReadInt;
using record_fields::ReadText;
using record_fields::WriteInt;
using record_fields::WriteText;

inline std::string Name(const uint8_t* r) { return ReadText(r, HostProductRecord::kNameOffset, HostProductRecord::kNameSize); }
inline int32_t Installed(const uint8_t* r) { return ReadInt(r, HostProductRecord::kInstalledOffset); }
inline std::string SetupType(const uint8_t* r) {
    return ReadText(r, HostProductRecord::kSetupTypeOffset, HostProductRecord::kSetupTypeSize);
}

}  // namespace host_record
