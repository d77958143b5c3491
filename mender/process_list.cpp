/*
 * Lists the machine's processes and ends the ones named in a row list. ListProcesses looks up the
 * name indexes of "process" and "id process" in the English counter names, queries
 * HKEY_PERFORMANCE_DATA for that object and hands the block to ParsePerformanceProcesses, which
 * bounds-checks every header it reads through At. When that yields no entry, a ToolHelp snapshot
 * is walked instead. TerminateListedProcesses enables the debug privilege, takes the list, marks
 * the entries whose names match a row and then ends each marked one with EndProcess. The token,
 * registry-query, snapshot and process calls go through Platform().
 */
#include "mender/process_list.h"

#include <tlhelp32.h>
#include <winperf.h>

#include <cstdio>
#include <cstring>

#include "common/registry_key.h"
#include "common/sp_log.h"
#include "mender/engine_text.h"
#include "tackle/platform.h"

namespace {

// The name index of a counter in the English counter names ("process", "id process"), 0 if none.
void FindCounterIndexes(DWORD* processIndex, DWORD* idProcessIndex) {
    *processIndex = *idProcessIndex = 0;
    char path[128];
    // %03x of 9 gives "009", so the key read is ...\perflib\009.
    snprintf(path, sizeof path, "%s\\%03x", "software\\microsoft\\windows nt\\currentversion\\perflib", 9);
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) != ERROR_SUCCESS) return;
    DWORD size = 0;
    if (RegQueryValueExA(key.Handle(), "Counters", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return;
    // Two extra zero bytes stay after the returned data, so every strlen below stops inside the
    // buffer even when the stored multi-string lacks its final terminators.
    std::vector<char> text(size + 2, '\0');
    if (RegQueryValueExA(key.Handle(), "Counters", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
        return;
    // Pairs of strings: index, name.
    const char* cursor = text.data();
    const char* end = text.data() + size;
    // An empty string marks the end of the multi-string, and a name missing after an index ends
    // the walk.
    while (cursor < end && *cursor) {
        const char* index = cursor;
        cursor += strlen(cursor) + 1;
        if (cursor >= end || !*cursor) break;
        const char* name = cursor;
        cursor += strlen(cursor) + 1;
        // Only the first index listed for a name is kept; later duplicates do not overwrite it.
        if (_stricmp(name, "process") == 0 && !*processIndex) *processIndex = strtoul(index, nullptr, 10);
        if (_stricmp(name, "id process") == 0 && !*idProcessIndex) *idProcessIndex = strtoul(index, nullptr, 10);
    }
}

template <typename T>
const T* At(const BYTE* data, size_t size, size_t offset) {
    // Comparing offset with size before subtracting keeps the subtraction from wrapping; with size
    // 100 and offset 96, an 8-byte T leaves 4 bytes, so the result is nullptr.
    if (offset > size || size - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(data + offset);
}

}  // namespace

bool EnableDebugPrivilege() {
    HANDLE token = nullptr;
    if (!Platform().OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        printf("OpenProcessToken failed with %lu\n", GetLastError());
        return false;
    }
    TOKEN_PRIVILEGES privileges = {};
    bool ok = false;
    if (!Platform().LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid)) {
        printf("LookupPrivilegeValue failed with %lu\n", GetLastError());
    } else {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // AdjustTokenPrivileges can return nonzero without granting the privilege and then sets
        // ERROR_NOT_ALL_ASSIGNED, so the last error is checked as well.
        if (!Platform().AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) ||
            GetLastError() != ERROR_SUCCESS)
            printf("AdjustTokenPrivileges failed with %lu\n", GetLastError());
        else
            ok = true;
    }
    // The token is closed on both the failure path and the success path once it has been opened.
    CloseHandle(token);
    return ok;
}

int ParsePerformanceProcesses(const BYTE* data, size_t size, DWORD idProcessIndex, std::vector<CProcessEntry>* out,
                              int max) {
    const auto* block = At<PERF_DATA_BLOCK>(data, size, 0);
    // The signature is the four wide characters "PERF", which take 8 bytes; only the first object
    // after the block header is read.
    if (!block || std::memcmp(block->Signature, L"PERF", 8) != 0 || block->NumObjectTypes == 0) return 0;
    const size_t objectOffset = block->HeaderLength;
    const auto* object = At<PERF_OBJECT_TYPE>(data, size, objectOffset);
    if (!object || object->NumInstances <= 0) return 0;

    // The "id process" counter among the object's counter definitions.
    size_t counterOffset = objectOffset + object->HeaderLength;
    bool found = false;
    DWORD idOffset = 0;
    // Definitions are walked by their ByteLength, and a length of 0 stops the walk so a zeroed
    // definition cannot loop forever; when no definition has idProcessIndex, found stays false and
    // every id below stays 0.
    for (DWORD n = 0; n < object->NumCounters; ++n) {
        const auto* counter = At<PERF_COUNTER_DEFINITION>(data, size, counterOffset);
        if (!counter || counter->ByteLength == 0) break;
        if (counter->CounterNameTitleIndex == idProcessIndex) {
            idOffset = counter->CounterOffset;
            found = true;
            break;
        }
        counterOffset += counter->ByteLength;
    }

    int count = 0;
    size_t instanceOffset = objectOffset + object->DefinitionLength;
    // Each instance definition is followed by its counter block, and the next instance starts
    // right after that block.
    for (LONG n = 0; n < object->NumInstances && count < max; ++n) {
        const auto* instance = At<PERF_INSTANCE_DEFINITION>(data, size, instanceOffset);
        if (!instance || instance->ByteLength < sizeof(PERF_INSTANCE_DEFINITION)) break;
        const size_t blockOffset = instanceOffset + instance->ByteLength;
        const auto* counters = At<PERF_COUNTER_BLOCK>(data, size, blockOffset);
        if (!counters || counters->ByteLength < sizeof(PERF_COUNTER_BLOCK)) break;

        CProcessEntry entry;
        std::string name = "unknown";
        const size_t nameOffset = instanceOffset + instance->NameOffset;
        const size_t nameChars = instance->NameLength / sizeof(WCHAR);
        // The name must start after the instance header and end no later than the counter block;
        // otherwise the entry keeps the name "unknown".
        if (instance->NameOffset >= sizeof(PERF_INSTANCE_DEFINITION) && nameOffset <= blockOffset &&
            nameChars * sizeof(WCHAR) <= blockOffset - nameOffset) {
            std::wstring wide(reinterpret_cast<const WCHAR*>(data + nameOffset), nameChars);
            while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
            char converted[260] = {};
            // Trailing NULs are trimmed first; WideCharToMultiByte gets at most 259 bytes and
            // returns 0 when the text does not fit or cannot convert, which leaves "unknown",
            // while an empty name gives "".
            int length = wide.empty() ? 0
                                      : WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()),
                                                            converted, sizeof converted - 1, nullptr, nullptr);
            if (length > 0 || wide.empty()) name.assign(converted, static_cast<size_t>(length));
        }
        // The suffix is added only while the result stays at 259 characters or fewer: "svchost"
        // becomes "svchost.exe", but a 256-character name is kept without ".exe".
        if (name.size() + 4 < 260) name += ".exe";
        entry.sProcessName = name;
        DWORD id = 0;
        if (found) {
            if (const auto* value = At<DWORD>(data, size, blockOffset + idOffset)) id = *value;
        }
        // An id of 0, whether reported or left unset because the counter was not found, becomes
        // -2.
        entry.dwProcessId = id == 0 ? static_cast<DWORD>(-2) : id;
        out->push_back(entry);
        ++count;
        instanceOffset = blockOffset + counters->ByteLength;
    }
    return count;
}

int ListProcesses(std::vector<CProcessEntry>* out) {
    out->clear();
    DWORD processIndex = 0, idProcessIndex = 0;
    FindCounterIndexes(&processIndex, &idProcessIndex);
    if (processIndex) {
        const std::string valueName = std::to_string(processIndex);
        // The buffer starts at 51200 bytes and grows by 25600 each time the query answers
        // ERROR_MORE_DATA; size is reset before every retry because the query overwrites it.
        std::vector<BYTE> buffer(51200);
        for (;;) {
            DWORD size = static_cast<DWORD>(buffer.size());
            LONG status = Platform().RegQueryValueExA(HKEY_PERFORMANCE_DATA, valueName.c_str(), nullptr, nullptr,
                                                      buffer.data(), &size);
            if (status == ERROR_MORE_DATA) {
                buffer.resize(buffer.size() + 25600);
                continue;
            }
            if (status == ERROR_SUCCESS) ParsePerformanceProcesses(buffer.data(), size, idProcessIndex, out);
            break;
        }
        RegCloseKey(HKEY_PERFORMANCE_DATA);
    }
    // The snapshot is also used when the counter index was not found, the query failed or the
    // block held no instance.
    if (out->empty()) {
        // No process object in the performance data: the snapshot gives the same names.
        HANDLE snapshot = Platform().CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot != INVALID_HANDLE_VALUE) {
            PROCESSENTRY32 process = {};
            process.dwSize = sizeof process;
            for (BOOL more = Platform().Process32First(snapshot, &process);
                 more && static_cast<int>(out->size()) < kMaxProcesses; more = Platform().Process32Next(snapshot, &process)) {
                CProcessEntry entry;
                entry.dwProcessId = process.th32ProcessID == 0 ? static_cast<DWORD>(-2) : process.th32ProcessID;
                entry.sProcessName = std::string(process.szExeFile).substr(0, 259);
                out->push_back(entry);
            }
            CloseHandle(snapshot);
        }
    }
    return static_cast<int>(out->size());
}

bool EndProcess(DWORD processId) {
    bool ended = false;
    // Full access is tried first; when that open fails, an open with terminate rights alone is
    // tried, and only that second path logs error codes.
    HANDLE process = Platform().OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (process) {
        ended = Platform().TerminateProcess(process, 1) != FALSE;
        WritePlainToOVSpLog(ended ? "Successfully Terminated the process" : "Failed to Terminate the process");
    } else {
        process = Platform().OpenProcess(PROCESS_TERMINATE, FALSE, processId);
        if (!process) {
            WritePlainToOVSpLog("Failed to open the process, with error code = " + std::to_string(GetLastError()));
            return false;
        }
        ended = Platform().TerminateProcess(process, 1) != FALSE;
        if (!ended)
            WritePlainToOVSpLog("Failed to terminate the process, with error code = " + std::to_string(GetLastError()));
    }
    CloseHandle(process);
    return ended;
}

bool TerminateListedProcesses(const std::vector<CProcessRow>& rows, std::string* failedName) {
    EnableDebugPrivilege();
    std::vector<CProcessEntry> processes;
    ListProcesses(&processes);
    const DWORD self = GetCurrentProcessId();
    // The processes are marked first and ended in a second pass; this process is never marked, and
    // each process is marked at most once because the row loop stops at the first matching name.
    for (CProcessEntry& process : processes) {
        if (process.dwProcessId == self) continue;
        for (const CProcessRow& row : rows) {
            // The comparison ignores letter case, and the row names include ".exe" to match names
            // from either list source.
            if (_stricmp(process.sProcessName.c_str(), row.name) != 0) continue;
            WritePlainToOVSpLog(row.thisIsLine);
            WritePlainToOVSpLog(FormatCut(300, row.tryingFormat, process.sProcessName.c_str()));
            process.dwKill = 1;
            break;
        }
    }
    bool all = true;
    for (const CProcessEntry& process : processes) {
        if (!process.dwKill) continue;
        // A failure does not stop the loop, so every marked process is attempted and failedName
        // ends up holding the last failure.
        if (!EndProcess(process.dwProcessId)) {
            if (failedName) *failedName = process.sProcessName;
            all = false;
        }
    }
    return all;
}
