#pragma once
// A service pack folder for tests of the update program: catalogue, ICF and stand-in product setups
// (tests/win/programs/product_setup, which record their command lines in "calls.txt" of the folder),
// and the reading of the trace log's lines. Header-only, used by in-process and end-to-end tests.
#include <windows.h>

#include <string>
#include <vector>

#include "common/registry_key.h"
#include "tackle/product_struct.h"
#include "tests/win/support/run_program.h"

// Turns "\n" into the catalogue's CR LF line ends.
inline std::string CrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The lines of a text file with CR LF (or LF) line ends.
inline std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The messages of the trace log, without their 24-character time and " --> ".
inline std::vector<std::string> LogMessages(const std::string& logText) {
    std::vector<std::string> messages;
    for (const std::string& line : TextLines(logText))
        messages.push_back(line.size() >= 29 && line.compare(24, 5, " --> ") == 0 ? line.substr(29) : "?" + line);
    return messages;
}

// True when every one of `expected` appears among `messages` in this order (others may lie between).
inline bool InOrder(const std::vector<std::string>& messages, const std::vector<std::string>& expected,
                    std::string* missing) {
    size_t at = 0;
    for (const std::string& line : expected) {
        while (at < messages.size() && messages[at] != line) ++at;
        if (at == messages.size()) {
            *missing = line;
            return false;
        }
        ++at;
    }
    return true;
}

inline size_t CountOf(const std::vector<std::string>& messages, const std::string& line) {
    size_t count = 0;
    for (const std::string& message : messages) count += message == line;
    return count;
}

// The suite's company key and its products key (HKEY_LOCAL_MACHINE).
inline constexpr char kSuiteKey[] = "SOFTWARE\\Orvindel";
inline constexpr char kProducts[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";

// A 49-byte installed-product record of the given major version and build.
inline std::vector<uint8_t> ProductRecord(uint8_t major, uint16_t build) {
    tagProductStruct record;
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(major, 0, build));
    record.UpdateCheckValue();
    return std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize);
}

// The machine of the update program's whole runs, in the prefix's own registry (child processes see
// no sandbox): the NT and SQL agents inside the range 1000-1200, the Exchange agent above it; the
// open-files agent and the server are not installed. The caller removes kSuiteKey afterwards.
inline bool SeedInstalledAgents() {
    RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
    RegistryKey products;
    return products.Create(HKEY_LOCAL_MACHINE, kProducts) == ERROR_SUCCESS &&
           products.SetBinary("ClientAgentNT", ProductRecord(7, 1100).data(), tagProductStruct::kSize) == ERROR_SUCCESS &&
           products.SetBinary("SQLAgent", ProductRecord(7, 1000).data(), tagProductStruct::kSize) == ERROR_SUCCESS &&
           products.SetBinary("Exchange", ProductRecord(7, 1300).data(), tagProductStruct::kSize) == ERROR_SUCCESS;
}

class ServicePackFolder {
public:
    explicit ServicePackFolder(const std::string& prefix = "sptest-") : dir_(prefix) {}
    const std::string& Path() const { return dir_.Path(); }
    const TempDir& Dir() const { return dir_; }

    void WriteCatalogue(const std::string& text) { dir_.Write("catalog.ini", CrLf(text)); }
    void WriteIcf(const std::string& text) { dir_.Write("update.icf", CrLf(text)); }

    // Puts the stand-in product setup at <folder>\<relative> (for example "NT\setup.exe").
    bool AddSetup(const std::string& relative) {
        size_t slash = relative.rfind('\\');
        if (slash != std::string::npos) CreateDirectoryA((Path() + relative.substr(0, slash)).c_str(), nullptr);
        return CopyFileA((BinDir() + "product_setup.exe").c_str(), (Path() + relative).c_str(), FALSE) != FALSE;
    }

    // update.exe and the library it loads, for whole runs.
    bool AddUpdateProgram() {
        return CopyFileA((BinDir() + "update.exe").c_str(), (Path() + "update.exe").c_str(), FALSE) &&
               CopyFileA((BinDir() + "tackle.dll").c_str(), (Path() + "tackle.dll").c_str(), FALSE);
    }

    // The command lines the stand-in setups were started with, in order.
    std::vector<std::string> Calls() const { return TextLines(dir_.Read("calls.txt")); }
    std::string ErrorFile() const { return dir_.Read("SpError.txt"); }

private:
    TempDir dir_;
};
