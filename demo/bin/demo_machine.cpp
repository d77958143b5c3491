// demo_machine: seeds the demo machine and shows it, before and after a service-pack run.
//   demo_machine record NAME CODE VERSION BUILD    writes the installed-product record NAME (version "7.0")
//   demo_machine records NAME...                    each record's version, build and check value
//   demo_machine versions DIR                       each file of DIR with its file version and size
//   demo_machine service-add NAME COMMAND           installs a demand-start service
//   demo_machine service-start NAME                 starts it and waits until it runs
//   demo_machine services NAME...                   running, stopped or not installed
//   demo_machine hold FILE                          runs until FILE exists (at most 20 minutes): Wine
//                                                    keeps services alive only while a program runs
// Exit code 0, or 1 when the command failed (the reason on stderr).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "tackle/product_struct.h"
#include "tackle/service.h"

namespace {

const char kProductsKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";

int Fail(const std::string& message) {
    fprintf(stderr, "demo_machine: %s\n", message.c_str());
    return 1;
}

int WriteRecord(const std::string& name, int code, const std::string& version, int build) {
    const int major = atoi(version.c_str());
    const size_t dot = version.find('.');
    const int minor = dot == std::string::npos ? 0 : atoi(version.c_str() + dot + 1);
    tagProductStruct record;
    record.SetProductCode(code);
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(static_cast<uint8_t>(major), static_cast<uint8_t>(minor),
                                                              static_cast<uint16_t>(build)));
    record.UpdateCheckValue();
    RegistryKey products;
    if (products.Create(HKEY_LOCAL_MACHINE, kProductsKey) != ERROR_SUCCESS) return Fail("cannot create the products key");
    if (products.SetBinary(name, record.bytes, tagProductStruct::kSize) != ERROR_SUCCESS)
        return Fail("cannot write the record " + name);
    return 0;
}

int ShowRecords(int count, char** names) {
    RegistryKey products;
    const bool opened = products.Open(HKEY_LOCAL_MACHINE, kProductsKey) == ERROR_SUCCESS;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned char> data;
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
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return "no version resource";
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info)
        return "unreadable version resource";
    char text[64];
    snprintf(text, sizeof text, "version %lu.%lu.%lu.%lu", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
             info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
    return text;
}

int ShowVersions(const std::string& folder) {
    WIN32_FIND_DATAA found;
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
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) < 0; });
    printf("  %s\n", folder.c_str());
    for (const std::string& name : names) {
        const std::string path = folder + "\\" + name;
        WIN32_FILE_ATTRIBUTE_DATA attributes = {};
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes);
        printf("    %-14s %-26s %8lu bytes\n", name.c_str(), FileVersion(path).c_str(), attributes.nFileSizeLow);
    }
    return 0;
}

int Hold(const std::string& file) {
    for (int tick = 0; tick < 20 * 60 * 10; ++tick) {
        if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(100);
    }
    return Fail("gave up waiting for " + file);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "record" && argc == 6) return WriteRecord(argv[2], atoi(argv[3]), argv[4], atoi(argv[5]));
    if (command == "records") return ShowRecords(argc - 2, argv + 2);
    if (command == "versions" && argc == 3) return ShowVersions(argv[2]);
    if (command == "service-add" && argc == 4) {
        CService::RemoveService(argv[2]);
        if (!CService::InstallService(argv[2], nullptr, argv[3], SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                      nullptr, nullptr, nullptr, nullptr))
            return Fail(std::string("cannot install the service ") + argv[2]);
        return 0;
    }
    if (command == "service-start" && argc == 3)
        return CService::StartServiceA(argv[2], 1) ? 0 : Fail(std::string("cannot start ") + argv[2]);
    if (command == "services") {
        for (int i = 2; i < argc; ++i)
            printf("  %-18s %s\n", argv[i],
                   !CService::ServiceExists(argv[i]) ? "not installed" : CService::IsStarted(argv[i]) ? "running" : "stopped");
        return 0;
    }
    if (command == "hold" && argc == 3) return Hold(argv[2]);
    fprintf(stderr, "usage: demo_machine record NAME CODE VERSION BUILD | records NAME... | versions DIR |\n"
                    "       service-add NAME COMMAND | service-start NAME | services NAME... | hold FILE\n");
    return 1;
}
