#pragma once
// Splitting a directory path into the directories to create, shortest first. Portable: the caller
// says which bytes start a double-byte character (the system's code page on Windows).
#include <string>
#include <vector>

#include "tackle/tackle_api.h"

using LeadBytePredicate = bool (*)(unsigned char byte);

// Every prefix of `path` that ends before a backslash separator, then the whole path without trailing
// backslashes. Not separators: a backslash right after a drive colon, the second byte of a double-byte
// character, and the server and share parts of a network path ("\\server\share"). With lastIsFile the
// last component is a file name and is left out.
TACKLE_API std::vector<std::string> DirectoryCreationPoints(const std::string& path, bool lastIsFile,
                                                            LeadBytePredicate isLeadByte);
