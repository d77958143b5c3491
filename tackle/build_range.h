#pragma once
// The range of installed builds that an update may be applied to, as written in a "BuildNumber" entry:
// "800,900" (800 to 900), "800" (only 800), ",900" (up to 900).
#include <string>

#include "tackle/tackle_api.h"

// Longest entry that is looked at; longer text is cut to this many characters before it is split.
constexpr size_t kBuildRangeMaxLength = 9;

// Sets low and high (both 0 first) and returns 1 when low >= 0 and high > 0, else 0.
// Numbers are read as C's atoi reads them: leading blanks and a sign, digits up to the first other
// character; text without digits counts 0.
TACKLE_API int ParseBuildRange(const std::string& entry, int* low, int* high);
