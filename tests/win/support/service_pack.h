#pragma once
// A service pack in tests: the update program's folder (catalogue, ICF and stand-in product setups,
// tests/win/programs/product_setup, which record their command lines in "calls.txt" of the folder),
// a product's folder with the reference product setup and the engine, the machine the whole runs
// find (product records, the agent's folder, a test service), the files and error summary a run
// leaves, and the reading of the trace log's lines. Header-only, used by in-process and end-to-end
// tests.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "common/text_lines.h"
#include "tackle/product_struct.h"
#include "tackle/service.h"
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

// ---- Files ----------------------------------------------------------------------------------------

// The whole of a file, read while other processes may hold it open; `whenMissing` when it cannot be
// opened.
inline std::string FileText(const std::string& path, const std::string& whenMissing = std::string()) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return whenMissing;
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    if (!text.empty()) ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    return text;
}

// Writes `bytes` as the whole of a file (created or emptied first); false when it cannot.
inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names of the files (not folders) in a folder given with its backslash, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// The entries of the error summary a run writes (SpError.txt): their number and the n-th (from 1).
inline int ErrorCountIn(const std::string& errorFile) {
    return static_cast<int>(GetPrivateProfileIntA("ERROR", "NUMBEROFERRORS", 0, errorFile.c_str()));
}
inline std::string ErrorIn(const std::string& errorFile, int n) {
    char text[1024] = {};
    GetPrivateProfileStringA("ERROR", ("ERROR" + std::to_string(n)).c_str(), "", text, sizeof text,
                             errorFile.c_str());
    return text;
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

// The client agent the patches of the whole runs are for: its product record (product code 36) of
// the given version and build under LumoraAB (the server, which every patch checks), ClientAgentNT
// and `others`, and its folder `agentFolder` as the environment check looks for it. Removes
// kSuiteKey first; the caller removes it afterwards.
inline bool SeedClientAgent(uint8_t major, uint8_t minor, uint16_t build, const std::string& agentFolder,
                            std::initializer_list<const char*> others = {}) {
    tagProductStruct record;
    record.SetProductCode(36);
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(major, minor, build));
    record.UpdateCheckValue();
    RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
    RegistryKey products, agent;
    if (products.Create(HKEY_LOCAL_MACHINE, kProducts) != ERROR_SUCCESS) return false;
    std::vector<const char*> names = {"LumoraAB", "ClientAgentNT"};
    names.insert(names.end(), others.begin(), others.end());
    for (const char* name : names)
        if (products.SetBinary(name, record.bytes, tagProductStruct::kSize) != ERROR_SUCCESS) return false;
    return agent.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\ClientAgent\\Common") ==
               ERROR_SUCCESS &&
           agent.SetString("Path", agentFolder) == ERROR_SUCCESS;
}

// A service of the suite for a whole run: tests/win/programs/test_service under `name` with its
// `options`, installed afresh and started. The caller removes it afterwards (CService::RemoveService).
inline bool StartTestService(const char* name, const std::string& options) {
    CService::RemoveService(name);
    const std::string command = "\"" + BinDir() + "test_service.exe\" " + options;
    return CService::InstallService(name, nullptr, command.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                    nullptr, nullptr, nullptr, nullptr) == 1 &&
           CService::StartServiceA(name, 1) == 1;
}

// ---- A product's folder with the reference product setup -------------------------------------------

// Puts setuphost.exe with the engine (mender.dll, tackle.dll) into a product's folder (with its
// backslash), and the patch's version library `versionLibrary` of the build folder as patchver.dll.
// Empty when all is there, else the file that could not be copied.
inline std::string AddEngineSetup(const std::string& folder, const std::string& versionLibrary) {
    for (const char* file : {"setuphost.exe", "mender.dll", "tackle.dll"})
        if (!CopyFileA((BinDir() + file).c_str(), (folder + file).c_str(), FALSE)) return file;
    if (!CopyFileA((BinDir() + versionLibrary).c_str(), (folder + "patchver.dll").c_str(), FALSE)) return versionLibrary;
    return std::string();
}

// What each file packed by the whole runs holds: its own name, "<name> line <i>" for 300 lines, so a
// file is known complete by its line 299.
inline std::string PackedText(const std::string& name) {
    std::string content;
    for (int i = 0; i < 300; ++i) content += name + " line " + std::to_string(i) + "\r\n";
    return content;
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
