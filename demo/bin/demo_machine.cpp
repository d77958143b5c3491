// demo_machine: seeds the demo machine and shows it, before and after a service-pack run.
//   demo_machine record NAME CODE VERSION BUILD    writes the installed-product record NAME (version "7.0")
//   demo_machine records NAME...                    each record's version, build and check value
//   demo_machine versions DIR                       each file of DIR with its file version and size
//   demo_machine service-add NAME COMMAND           installs a demand-start service
//   demo_machine service-start NAME                 starts it and waits until it runs
//   demo_machine services NAME...                   running, stopped or not installed
//   demo_machine hold FILE                          runs until FILE exists (at most 20 minutes): Wine
//                                                    keeps services alive only while a program runs
//   demo_machine snapshot OUT DIR...                writes each file under the DIRs (or a DIR that is a
//                                                    file) with its version and a checksum to OUT
//   demo_machine check-plan PLAN BEFORE DIR...      checks the machine after a run against the "File:"
//                                                    lines of update.exe's plan and the snapshot taken
//                                                    before the run: added and replaced files at their
//                                                    new versions (in-use ones pending at the restart),
//                                                    kept ones untouched, and no other file changed
// Exit code 0, or 1 when the command failed (the reason on stderr).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "tackle/product_struct.h"
#include "tackle/service.h"

namespace {

// The key under HKEY_LOCAL_MACHINE whose binary values, one per product name, are the records that
// the record command writes and the records command reads.
const char kProductsKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";

// Prints the reason on stderr with the program's prefix and returns 1, the exit code of a failed
// command.
int Fail(const std::string& message) {
    fprintf(stderr, "demo_machine: %s\n", message.c_str());
    return 1;
}

int WriteRecord(const std::string& name, int code, const std::string& version, int build) {
    // VERSION is read as major.minor with atoi: "7.0" and "7" both give 7 and 0, and a part that
    // is not a number gives 0.
    const int major = atoi(version.c_str());
    const size_t dot = version.find('.');
    const int minor = dot == std::string::npos ? 0 : atoi(version.c_str() + dot + 1);
    tagProductStruct record;
    record.SetProductCode(code);
    // The casts cut major and minor to 8 bits and the build to 16 bits, so build 70000 would be
    // stored as 4464.
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(static_cast<uint8_t>(major), static_cast<uint8_t>(minor),
                                                              static_cast<uint16_t>(build)));
    // The check value is updated after the code and version are set; records later reports the
    // record valid only when the stored value equals a fresh ComputeCheckValue.
    record.UpdateCheckValue();
    RegistryKey products;
    // Create opens the key when it exists and makes it otherwise, so writing the first record also
    // builds the key.
    if (products.Create(HKEY_LOCAL_MACHINE, kProductsKey) != ERROR_SUCCESS) return Fail("cannot create the products key");
    if (products.SetBinary(name, record.bytes, tagProductStruct::kSize) != ERROR_SUCCESS)
        return Fail("cannot write the record " + name);
    return 0;
}

int ShowRecords(int count, char** names) {
    RegistryKey products;
    // A missing products key is not a failure: each name is then shown as having no record, and
    // the command still exits 0.
    const bool opened = products.Open(HKEY_LOCAL_MACHINE, kProductsKey) == ERROR_SUCCESS;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned char> data;
        // Data shorter than a record counts as no record; longer data is accepted, and its extra
        // bytes are not copied.
        if (!opened || !products.QueryBinary(names[i], &data) || data.size() < tagProductStruct::kSize) {
            printf("  %-16s (no record)\n", names[i]);
            continue;
        }
        tagProductStruct record;
        std::copy(data.begin(), data.begin() + tagProductStruct::kSize, record.bytes);
        const bool valid = record.CheckValue() == record.ComputeCheckValue();
        printf("  %-16s version %u.%u build %u, check value %08lX %s\n", names[i], record.MajorVersion(),
               record.MinorVersion(), record.BuildNumber(), static_cast<unsigned long>(record.CheckValue()),
               valid ? "(valid)" : "(DOES NOT MATCH the record)");
    }
    return 0;
}

std::string FileVersion(const std::string& path) {
    DWORD handle = 0;
    // A size of 0 means there is no readable version resource; PlanVersion turns this text and the
    // one below into "no version".
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return "no version resource";
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info)
        return "unreadable version resource";
    char text[64];
    // Each 32-bit field holds two parts, high word first: MS 0x00070000 and LS 0x00000046 print as
    // 7.0.0.70.
    snprintf(text, sizeof text, "version %lu.%lu.%lu.%lu", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
             info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
    return text;
}

int ShowVersions(const std::string& folder) {
    WIN32_FIND_DATAA found;
    // The trailing "\*" lists every entry; folders, "." and ".." among them, are dropped by the
    // attribute test below.
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        printf("  %s: (no such folder)\n", folder.c_str());
        return 0;
    }
    std::vector<std::string> names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Names are sorted without regard to case, so the listing does not depend on the order the
    // search returns them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) < 0; });
    printf("  %s\n", folder.c_str());
    for (const std::string& name : names) {
        const std::string path = folder + "\\" + name;
        WIN32_FILE_ATTRIBUTE_DATA attributes = {};
        // A failed attribute read leaves the zeroed struct, so the size shows as 0; only the low
        // 32 bits of the size are printed.
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes);
        printf("    %-14s %-26s %8lu bytes\n", name.c_str(), FileVersion(path).c_str(), attributes.nFileSizeLow);
    }
    return 0;
}

// ---- the plan against the machine ----

std::string Lower(std::string text) {
    // Each character is passed to tolower as unsigned char, as tolower requires, and only
    // characters the current C locale treats as upper case change.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// "a.b.c.d", or "no version" for a file without a version resource, as the plan writes versions.
std::string PlanVersion(const std::string& path) {
    const std::string text = FileVersion(path);
    // Strips the "version " prefix that FileVersion puts on a readable resource; both of
    // FileVersion's failure texts become "no version".
    return text.compare(0, 8, "version ") == 0 ? text.substr(8) : "no version";
}

// One file in a snapshot: its version, written the way the plan writes versions, and its
// size-and-checksum text. Equal sums are taken to mean unchanged content.
struct FileState {
    std::string version;
    std::string sum;
};

std::string SumOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Each byte is xored into the hash, which is then multiplied by a fixed constant modulo 2^64.
    // The result is "size:hash" with 16 hex digits, so a change of size shows even where the
    // hashes agree.
    uint64_t hash = 1469598103934665603ULL;
    uint64_t size = 0;
    char c;
    while (in.get(c)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        ++size;
    }
    char text[48];
    snprintf(text, sizeof text, "%llu:%016llx", static_cast<unsigned long long>(size), static_cast<unsigned long long>(hash));
    return text;
}

void Collect(const std::string& folder, std::map<std::string, FileState>* files) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    // A DIR argument that names a plain file is recorded as itself; a missing path falls through
    // to the search, which finds nothing and adds nothing.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {   // one file
        (*files)[folder] = {PlanVersion(folder), SumOf(folder)};
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        // The entries for the folder itself and its parent must be skipped, or the recursion below
        // would revisit the same folders endlessly.
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Collect(path, files);
        else
            (*files)[path] = {PlanVersion(path), SumOf(path)};
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

int Snapshot(const std::string& out, int count, char** folders) {
    std::map<std::string, FileState> files;
    // All folders fill one map keyed by path, so the output is sorted by path and a file reached
    // through two arguments appears once.
    for (int i = 0; i < count; ++i) Collect(folders[i], &files);
    std::ofstream file(out, std::ios::binary);
    // Each line holds path, version and sum separated by tabs, the form CheckPlan reads back as
    // its BEFORE file.
    for (const auto& entry : files) file << entry.first << '\t' << entry.second.version << '\t' << entry.second.sum << '\n';
    // A file that could not be opened or written leaves the stream failed, which becomes exit code
    // 1.
    return file ? 0 : Fail("cannot write " + out);
}

// The last blank-separated word of text (a version), or "no version" when the text ends so.
std::string TakeVersion(std::string* text) {
    if (text->size() > 11 && text->compare(text->size() - 11, 11, " no version") == 0) {
        text->resize(text->size() - 11);
        return "no version";
    }
    const size_t blank = text->rfind(' ');
    // A text with no blank gives an empty version and is left as it is.
    if (blank == std::string::npos) return std::string();
    const std::string version = text->substr(blank + 1);
    text->resize(blank);
    return version;
}

int CheckPlan(const std::string& planFile, const std::string& beforeFile, int count, char** folders) {
    std::map<std::string, FileState> before, after;
    {
        std::ifstream in(beforeFile, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string path, version, sum;
            // A line that lacks fields gets empty ones for them instead of being skipped.
            std::getline(fields, path, '\t');
            std::getline(fields, version, '\t');
            std::getline(fields, sum, '\t');
            before[Lower(path)] = {version, sum};
        }
    }
    {
        std::map<std::string, FileState> now;
        for (int i = 0; i < count; ++i) Collect(folders[i], &now);
        // Both maps are keyed by the lowered path, so paths from the plan, the snapshot and the
        // search match whatever their letter case.
        for (const auto& entry : now) after[Lower(entry.first)] = entry.second;
    }
    // Replacements that wait for the restart: the system's list of delayed moves.
    std::string pending;
    {
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager") == ERROR_SUCCESS) {
            std::vector<std::string> moves;
            // Each delayed move's path is lowered and followed by "|". A replaced file counts as
            // pending when its lowered path appears anywhere in this text.
            if (key.QueryMultiString("PendingFileRenameOperations", &moves))
                for (const std::string& move : moves) pending += Lower(move) + "|";
        }
    }

    std::ifstream plan(planFile, std::ios::binary);
    if (!plan) return Fail("cannot read the plan " + planFile);
    std::string line;
    int fileLines = 0, faults = 0;
    std::map<std::string, bool> named;
    auto fault = [&](const std::string& text) {
        printf("  MISMATCH  %s\n", text.c_str());
        ++faults;
    };
    while (std::getline(plan, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(' ');
        // Only lines whose first non-blank text is "File: " are checked, so indented lines count
        // and every other plan line is skipped.
        if (start == std::string::npos || line.compare(start, 6, "File: ") != 0) continue;
        ++fileLines;
        std::string rest = line.substr(start + 6);
        const size_t verb = rest.find(' ');
        // The first word is the kind; when no blank follows it, rest becomes empty and the path
        // below is empty too.
        const std::string what = rest.substr(0, verb);
        rest = verb == std::string::npos ? std::string() : rest.substr(verb + 1);
        std::string path, expected, status;
        bool ok = true;
        if (what == "add") {
            expected = TakeVersion(&rest);
            path = rest;
            const auto now = after.find(Lower(path));
            // An added file must exist now at the planned version and must have been absent from
            // the snapshot.
            ok = now != after.end() && now->second.version == expected && before.find(Lower(path)) == before.end();
            status = now == after.end() ? "missing" : now->second.version;
        } else if (what == "replace") {
            // A rest such as "C:\x.dll 1.0 -> 2.0, in use" loses ", in use", then yields 2.0,
            // loses " ->", yields 1.0 and leaves "C:\x.dll" as the path.
            const bool inUse = rest.size() > 8 && rest.compare(rest.size() - 8, 8, ", in use") == 0;
            if (inUse) rest.resize(rest.size() - 8);
            expected = TakeVersion(&rest);
            if (rest.size() > 3 && rest.compare(rest.size() - 3, 3, " ->") == 0) rest.resize(rest.size() - 3);
            const std::string old = TakeVersion(&rest);
            path = rest;
            const auto was = before.find(Lower(path));
            const auto now = after.find(Lower(path));
            const bool replacedNow = now != after.end() && now->second.version == expected;
            const bool waiting = pending.find(Lower(path)) != std::string::npos;
            // The old version must match the snapshot. A file in use may instead be waiting in the
            // delayed-move list; any other file must already carry the new version.
            ok = was != before.end() && was->second.version == old && (inUse ? replacedNow || waiting : replacedNow);
            status = (now == after.end() ? std::string("missing") : now->second.version) +
                     (waiting ? ", pending at the restart" : "");
        } else if (what == "keep") {
            // A trailing note in parentheses is cut at the last " (" before the version is taken.
            const size_t why = rest.rfind(" (");
            if (why != std::string::npos) rest.resize(why);
            expected = TakeVersion(&rest);
            path = rest;
            const auto was = before.find(Lower(path));
            const auto now = after.find(Lower(path));
            // A kept file must be in both states with the same sum and must show the planned
            // version.
            ok = was != before.end() && now != after.end() && was->second.sum == now->second.sum &&
                 now->second.version == expected;
            status = now == after.end() ? "missing" : now->second.version + (ok ? ", untouched" : ", changed");
        } else {
            // An unknown kind counts as a mismatch and names no path, so it exempts no file from
            // the checks below.
            fault("a File: line of an unknown kind: " + line.substr(start));
            continue;
        }
        // Each path the plan names, whether it passed or not, is left out of the unplanned-change
        // checks below.
        named[Lower(path)] = true;
        if (ok)
            printf("  ok        %s %s: %s\n", what.c_str(), path.c_str(), status.c_str());
        else
            fault(what + " " + path + " " + expected + ": the machine has " + status);
    }
    // Every other file is as it was.
    for (const auto& entry : before) {
        // Every other file of the snapshot must still be there with the same sum.
        if (named.count(entry.first)) continue;
        const auto now = after.find(entry.first);
        if (now == after.end())
            fault(entry.first + " is gone, and the plan did not say so");
        else if (now->second.sum != entry.second.sum)
            fault(entry.first + " changed, and the plan did not say so");
    }
    // A file present now that the plan did not name and the snapshot did not hold is an unplanned
    // addition.
    for (const auto& entry : after)
        if (!named.count(entry.first) && !before.count(entry.first))
            fault(entry.first + " is new, and the plan did not say so");
    // Without any File: line nothing of the plan was checked, so an empty plan counts as a
    // mismatch.
    if (fileLines == 0) fault("the plan has no File: line");
    printf("  %d File: lines, %d mismatches\n", fileLines, faults);
    return faults == 0 ? 0 : 1;
}

int Hold(const std::string& file) {
    // 20 * 60 * 10 = 12000 checks, 100 ms apart, make the 20 minutes; the file only has to exist,
    // and its content is not read.
    for (int tick = 0; tick < 20 * 60 * 10; ++tick) {
        if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(100);
    }
    return Fail("gave up waiting for " + file);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // Commands with fixed arguments need their exact count; a wrong count falls through to the
    // usage text and exit code 1.
    if (command == "record" && argc == 6) return WriteRecord(argv[2], atoi(argv[3]), argv[4], atoi(argv[5]));
    if (command == "records") return ShowRecords(argc - 2, argv + 2);
    if (command == "versions" && argc == 3) return ShowVersions(argv[2]);
    if (command == "service-add" && argc == 4) {
        // Any earlier service of that name is removed first, and the result is not checked, so the
        // install does not meet an existing service.
        CService::RemoveService(argv[2]);
        if (!CService::InstallService(argv[2], nullptr, argv[3], SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                      nullptr, nullptr, nullptr, nullptr))
            return Fail(std::string("cannot install the service ") + argv[2]);
        return 0;
    }
    // The exit code is 0 only when the start call reports success.
    if (command == "service-start" && argc == 3)
        return CService::StartServiceA(argv[2], 1) ? 0 : Fail(std::string("cannot start ") + argv[2]);
    if (command == "services") {
        for (int i = 2; i < argc; ++i)
            printf("  %-18s %s\n", argv[i],
                   !CService::ServiceExists(argv[i]) ? "not installed" : CService::IsStarted(argv[i]) ? "running" : "stopped");
        return 0;
    }
    if (command == "hold" && argc == 3) return Hold(argv[2]);
    if (command == "snapshot" && argc >= 4) return Snapshot(argv[2], argc - 3, argv + 3);
    if (command == "check-plan" && argc >= 5) return CheckPlan(argv[2], argv[3], argc - 4, argv + 4);
    fprintf(stderr, "usage: demo_machine record NAME CODE VERSION BUILD | records NAME... | versions DIR |\n"
                    "       service-add NAME COMMAND | service-start NAME | services NAME... | hold FILE |\n"
                    "       snapshot OUT DIR... | check-plan PLAN BEFORE DIR...\n");
    return 1;
}
