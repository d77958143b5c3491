#pragma once
// Texts of the engine's string table and bounded formatting.
#include <windows.h>

#include <cstdarg>
#include <string>

#include "common/text_inserts.h"  // FormatInserts, the "%1" inserts of the engine's texts

// The string with this number from the engine's resources ("" when there is none).
std::string LoadEngineString(UINT id);

// printf formatting into at most `limit` characters: a longer result is cut, never overruns.
std::string FormatCut(size_t limit, const char* format, ...);
std::string FormatCutV(size_t limit, const char* format, va_list arguments);
