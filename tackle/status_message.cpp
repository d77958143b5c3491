#include "tackle/status_message.h"

#include <cstdio>

#include "common/text_case.h"

namespace status_message {
namespace {

// Setup user-interface library of each product, and the identifier its status messages carry.
// Looked up in this order; the first match counts.
struct ProductLibrary {
    const char* library;
    uint16_t identifier;
};
const ProductLibrary kProductLibraries[] = {
    {"NvSrvSetupUI.dll", 24},      // backup server
    {"NvNwSetupUI.dll", 105},      // backup server for NetWare
    {"NvNw2SetupUI.dll", 105},     // backup server for NetWare, second edition
    {"NvChgSetupUI.dll", 35},      // changer option
    {"NvChg2SetupUI.dll", 61},     // second changer option
    {"NvImgSetupUI.dll", 33},      // image option
    {"NvRaidSetupUI.dll", 34},     // RAID option
    {"NvDrSetupUI.dll", 46},       // disaster recovery option
    {"NvElibSetupUI.dll", 65},     // enterprise library option
    {"NvMigSetupUI.dll", 27},      // data migration option
    {"NvSiloSetupUI.dll", 84},     // silo option
    {"NvMfSetupUI.dll", 52},       // mainframe option
    {"NvNmxSetupUI.dll", 96},      // NMX framework integration
    {"NvNtAgtSetupUI.dll", 36},    // Windows NT client agent
    {"Nv95AgtSetupUI.dll", 62},    // Windows 95 client agent
    {"NvExchSetupUI.dll", 40},     // Microsoft Exchange agent
    {"NvInfxSetupUI.dll", 58},     // Informix agent
    {"NvIngSetupUI.dll", 81},      // Ingres agent
    {"NvNotesSetupUI.dll", 41},    // Lotus Notes agent
    {"NvOraSetupUI.dll", 38},      // Oracle agent
    {"NvSqlSetupUI.dll", 37},      // Microsoft SQL Server agent
    {"NvSybSetupUI.dll", 60},      // Sybase agent
    {"NvDbaSetupUI.dll", 59},      // further database agent
    {"NvDba2SetupUI.dll", 99},     // further database agent
};

const char* Text(const char* text) { return text ? text : ""; }

template <typename... Args>
std::string Format(const char* format, Args... args) {
    int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return std::string();
    std::string out(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&out[0], out.size(), format, args...);
    out.resize(static_cast<size_t>(length));
    return out;
}

}  // namespace

// Codes and statuses are printed signed, the identifier unsigned, as the listeners expect.
std::string FormatA(const std::string& computer, unsigned code, unsigned status, uint16_t product) {
    return Cut(Format("%s\\%d\\%d\\%lu", computer.c_str(), static_cast<int>(code), static_cast<int>(status),
                      static_cast<unsigned long>(product)));
}

std::string FormatB(const std::string& computer, unsigned code, unsigned status, const char* text,
                    uint16_t product) {
    return Cut(Format("%s\\%d\\%d\\%s\\%lu", computer.c_str(), static_cast<int>(code),
                      static_cast<int>(status), Text(text), static_cast<unsigned long>(product)));
}

std::string FormatC(const std::string& computer, unsigned code, unsigned status, const char* text1,
                    const char* text2) {
    return Cut(Format("%s\\%d\\%d\\%s\\%s", computer.c_str(), static_cast<int>(code), static_cast<int>(status),
                      Text(text1), Text(text2)));
}

std::string FormatD(const std::string& computer, unsigned code, unsigned status, const char* text,
                    unsigned n1, unsigned n2) {
    return Cut(Format("%s\\%d\\%d\\%s\\%s\\%d\\%d", computer.c_str(), static_cast<int>(code),
                      static_cast<int>(status), Text(text), "Reserved String", static_cast<int>(n1),
                      static_cast<int>(n2)));
}

std::string Cut(std::string message) {
    if (message.size() > kMaxLength) message.resize(kCutLength);
    return message;
}

std::string MailslotPath(const std::string& localComputer, const char* machine) {
    if (localComputer.empty() || machine == nullptr || *machine == '\0' || text_case::EqualsNoCase(localComputer, machine))
        return "\\\\.\\mailslot\\status";
    return std::string("\\\\") + machine + "\\mailslot\\status";
}

uint16_t ProductIdentifier(const std::string& library) {
    for (const ProductLibrary& row : kProductLibraries)
        if (text_case::EqualsNoCase(library, row.library)) return row.identifier;
    return 0;
}

}  // namespace status_message
