/*
 * Trailing backslashes are erased after the last other character, so a path of backslashes only
 * ends empty and gets none appended.
 */
#include "tackle/back_slash.h"

int TrimTailBackSlash(std::string& path) {
    const size_t last = path.find_last_not_of('\\');
    path.erase(last == std::string::npos ? 0 : last + 1);
    return static_cast<int>(path.size());
}

int AppendBackSlash(std::string& path) {
    if (TrimTailBackSlash(path) > 0) path += '\\';
    return static_cast<int>(path.size());
}
