/*
 * Sends status messages to a mailslot path that status_message builds from this computer's name
 * and a target machine. Each SendStatus overload formats its fields with one of the status_message
 * formats and adds the local computer name. The first two forms also add a product identifier,
 * read once per process from a SETUP.INF file beside the running program. Send then opens the
 * slot, writes the whole message in one call and closes it. The instance overloads only forward
 * the stored machine name to the static forms.
 */
#include "tackle/remote_mailslot.h"

#include <windows.h>

#include "tackle/status_message.h"

namespace {
// Found once per process; 0 until a SETUP.INF beside the program names a known setup library.
unsigned short g_productIdentifier = 0;
}  // namespace

// A null machine is stored as an empty string, which the instance overloads later pass on as "".
CRemoteMailslot::CRemoteMailslot(const char* machine) : m_sMachine(machine ? machine : "") {}
CRemoteMailslot::CRemoteMailslot(const CRemoteMailslot& other) = default;
CRemoteMailslot& CRemoteMailslot::operator=(const CRemoteMailslot& other) = default;
CRemoteMailslot::~CRemoteMailslot() = default;

int CRemoteMailslot::SendStatus(const char* machine, unsigned int code, unsigned int status) {
    return Send(machine, status_message::FormatA(LocalComputerName(), code, status, ProductIdentifier()));
}

int CRemoteMailslot::SendStatus(const char* machine, unsigned int code, unsigned int status,
                                const char* text) {
    return Send(machine, status_message::FormatB(LocalComputerName(), code, status, text, ProductIdentifier()));
}

int CRemoteMailslot::SendStatus(const char* machine, unsigned int code, unsigned int status,
                                const char* text1, const char* text2) {
    // This form and the next carry no product identifier.
    return Send(machine, status_message::FormatC(LocalComputerName(), code, status, text1, text2));
}

int CRemoteMailslot::SendStatus(const char* machine, unsigned int code, unsigned int status,
                                const char* text, const char* /*reserved*/, unsigned int n1, unsigned int n2) {
    // The reserved text is accepted but never formatted into the message.
    return Send(machine, status_message::FormatD(LocalComputerName(), code, status, text, n1, n2));
}

int CRemoteMailslot::SendStatus(unsigned int code, unsigned int status) {
    return SendStatus(m_sMachine.c_str(), code, status);
}

int CRemoteMailslot::SendStatus(unsigned int code, unsigned int status, const char* text) {
    return SendStatus(m_sMachine.c_str(), code, status, text);
}

std::string CRemoteMailslot::LocalComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // On entry this is the buffer's capacity. On success the call replaces it with the name's
    // length without the terminator.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return std::string();
    // The length is clamped to the buffer minus its terminator, so a bad size can never read past
    // the array.
    return std::string(name, size < sizeof name ? size : sizeof name - 1);
}

int CRemoteMailslot::Send(const char* machine, const std::string& message) {
    std::string path = status_message::MailslotPath(LocalComputerName(), machine);
    HANDLE slot = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_EXISTING fails when no one has created the slot, so a missing listener yields 0 without
    // any error being raised.
    if (slot == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    BOOL ok = WriteFile(slot, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    CloseHandle(slot);
    // 1 means WriteFile reported success. The count written is not compared with the message size.
    return ok ? 1 : 0;
}

unsigned short CRemoteMailslot::ProductIdentifier() {
    // Only a nonzero value is cached. When no file, key or known library is found, the lookup runs
    // again on every call.
    if (g_productIdentifier != 0) return g_productIdentifier;
    char program[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    // A result of MAX_PATH or more is taken as a truncated program path and gives 0.
    if (length == 0 || length >= MAX_PATH) return 0;
    std::string inf(program, length);
    // Keeps everything up to and including the last backslash. With no backslash, npos + 1 wraps
    // to 0, so the path is just "SETUP.INF".
    inf = inf.substr(0, inf.find_last_of('\\') + 1) + "SETUP.INF";
    char library[256] = {};
    // The default "" leaves the buffer empty when the section, key or file is missing.
    GetPrivateProfileStringA("ProductInfo", "GUIDLL", "", library, sizeof library, inf.c_str());
    if (library[0] == '\0') return 0;
    g_productIdentifier = status_message::ProductIdentifier(library);
    return g_productIdentifier;
}
