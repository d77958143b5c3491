/*
 * Supplies two helpers for putting files in place and taking them away: a random file name that is
 * not yet taken, beside a given path, and a registry flag saying a restart is needed.
 */
#include "mender/install/file_placement.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "common/registry_key.h"
#include "mender/archive/exceptions.h"

void SetRebootFlag() {
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Quillon", KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
    key.SetDword("Reboot", 1);
}

std::string MakeTempName(const std::string& path) {
    size_t slash = path.find_last_of("\\/:");
    size_t titleStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot < titleStart) dot = std::string::npos;
    std::string folder = path.substr(0, titleStart);
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char digits[32];
        snprintf(digits, sizeof digits, "%.4x%.4x%.4x%.4x%.4x", rand(), rand(), rand(), rand(), rand());
        // Only the first eight characters of the formatted digits are kept; each rand() value
        // gives at least four hex digits, so eight are always there.
        std::string candidate = folder + std::string(digits, 8) + extension;
        if (GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) return candidate;
    }
    throw CFileException(CFileException::directoryFull, -1, path);
}
