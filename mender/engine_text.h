#pragma once
// Texts of the engine's string table and bounded formatting.
#include <windows.h>

#include <cstdarg>
#include <string>

// The string with this number from the engine's resources ("" when there is none).
std::string LoadEngineString(UINT id);

// printf formatting into at most `limit` characters: a longer result is cut, never overruns.
std::string FormatCut(size_t limit, const char* format, ...);
std::string FormatCutV(size_t limit, const char* format, va_list arguments);

// "%1" (and "%2") inserts of a message-box text.
std::string InsertArguments(const std::string& format, const std::string& first,
                            const std::string& second = std::string());
