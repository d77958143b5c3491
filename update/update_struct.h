#pragma once
// One product of the service pack's catalogue, as the update program keeps it: a fixed record of 4132
// bytes, zero-filled before it is filled, every text a NUL-terminated single-byte string cut at its
// field's size.
#include <cstddef>
#include <cstdint>
#include <string>

struct _UpdateStruct {
    static constexpr size_t kTextSize = 256;      // product, names, keys, range
    static constexpr size_t kCommandSize = 260;   // command lines
    static constexpr int kSubCount = 5;

    char product[kTextSize];             // "Product=": the product's code (NTagent, DBASQL ...)
    char displayName[kTextSize];         // "DisplayName="
    char description[kTextSize];         // "ProductDescription="
    char descriptor[kTextSize];          // "ProductDescriptor=": registry value of the product record
    char subRegKey[kSubCount][kTextSize];   // "SubRegKey1=" .. "SubRegKey5="
    char updateRange[kTextSize];         // "UpdateRange=": "min,max" or one build
    char installPath[kCommandSize];      // "InstallPath=" ("InstallPathSilent=" in a completely silent run)
    char subInstall[kSubCount][kCommandSize];   // "SubInstall1=" .. "SubInstall5="
    int32_t required;                    // "Required=yes"; set again when the product is chosen
    int32_t reboot;                      // "Reboot=yes"
    int32_t icfSelected;                 // selected in the ICF's section "Install"
};

static_assert(sizeof(_UpdateStruct) == 4132, "_UpdateStruct is a 4132-byte record");
static_assert(offsetof(_UpdateStruct, updateRange) == 2304, "field offsets of _UpdateStruct");
static_assert(offsetof(_UpdateStruct, installPath) == 2560, "field offsets of _UpdateStruct");
static_assert(offsetof(_UpdateStruct, required) == 4120, "field offsets of _UpdateStruct");

// Copies text into a fixed field, cut at the field's size minus its terminating NUL.
void CopyToField(char* field, size_t fieldSize, const std::string& text);
