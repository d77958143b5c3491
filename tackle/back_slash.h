#pragma once
// Path helpers shared by the library, the patch engine and the update program: a folder path either
// ends in exactly one backslash or is empty.
#include <string>

#include "tackle/tackle_api.h"

// Removes every trailing backslash; returns the new length (0 for an empty string).
TACKLE_API int TrimTailBackSlash(std::string& path);

// Trims, then appends one backslash unless the string is empty; returns the new length.
TACKLE_API int AppendBackSlash(std::string& path);
