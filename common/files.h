#pragma once
// Whether a path names an existing file or folder. Neither answer counts the other kind: a folder is
// not a file and a file is not a folder.
#include <string>

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
