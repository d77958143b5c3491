#pragma once
// The texts that version libraries answer ("6.61", "2000") turned into the suite's version and build
// numbers. Portable: no <windows.h>.
#include <cstdint>
#include <string>

#include "tackle/tackle_api.h"

// Major version at the start of the text, minor version after the first "." (0 when there is no "."
// after the first character), packed as major * 256 + minor (minor kept to its low 8 bits). Empty: 0.
TACKLE_API uint16_t VersionWordFromText(const std::string& text);

// The decimal number at the start of the text (0 when it doesn't start with a digit), cut to 16 bits.
TACKLE_API uint16_t BuildNumberFromText(const std::string& text);
