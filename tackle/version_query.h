#pragma once
// Version and build of a component, asked of its version library (loaded by file name, bound by the
// export names "NvvGetVersionA" and "NvvGetBuildNumberA"). A missing library or export gives empty
// text and 0.
#include <string>

#include "tackle/tackle_api.h"

TACKLE_API std::string TackleGetVersionString(const std::string& library);
TACKLE_API unsigned short TackleGetVersionNumber(const std::string& library);
TACKLE_API std::string TackleGetBuildString(const std::string& library);
TACKLE_API unsigned short TackleGetBuildNumber(const std::string& library);
// Version word in the low 16 bits, build number in the high 16 bits.
TACKLE_API unsigned long TackleGetVersionBuildNumber(const std::string& library);
