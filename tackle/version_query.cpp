#include "tackle/version_query.h"

#include <windows.h>

#include <cstring>

#include "tackle/version_text.h"

namespace {

// The answer of one export. The libraries take no buffer size and write their resource text and a
// terminator, so the buffer is far larger than any answer the suite uses; the answer is then cut to
// the 31 characters of the suite's 32-character field.
std::string AskLibrary(const std::string& library, const char* exportName) {
    if (library.empty()) return std::string();
    // A name with a folder is searched from its own folder first.
    DWORD flags = library.find_first_of("\\/") != std::string::npos ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    HMODULE module = LoadLibraryExA(library.c_str(), nullptr, flags);
    if (!module) return std::string();
    using Answer = DWORD(WINAPI*)(char*);
    auto answer = reinterpret_cast<Answer>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
    std::string text;
    if (answer) {
        std::string buffer(0x10000, '\0');
        answer(&buffer[0]);
        text.assign(buffer.c_str(), strnlen(buffer.c_str(), 31));
    }
    FreeLibrary(module);
    return text;
}

}  // namespace

std::string TackleGetVersionString(const std::string& library) { return AskLibrary(library, "NvvGetVersionA"); }

std::string TackleGetBuildString(const std::string& library) { return AskLibrary(library, "NvvGetBuildNumberA"); }

unsigned short TackleGetVersionNumber(const std::string& library) {
    return VersionWordFromText(TackleGetVersionString(library));
}

unsigned short TackleGetBuildNumber(const std::string& library) {
    return BuildNumberFromText(TackleGetBuildString(library));
}

unsigned long TackleGetVersionBuildNumber(const std::string& library) {
    return static_cast<unsigned long>(TackleGetBuildNumber(library)) << 16 | TackleGetVersionNumber(library);
}
