/*
 * Sends Program Manager commands over DDE through one client instance per object: Connect
 * initialises DDEML once and connects to the service named in g_service, starting the program when
 * asked, Execute formats and sends one command, and Disconnect or the destructor ends the
 * conversation before the instance is released. The service and program names are process-wide, so
 * SetServer affects every later Connect.
 */
#include "mender/install/progman_conversation.h"

#include <cstdarg>
#include <cstdio>

#include "mender/error_report.h"
#include "tackle/platform.h"

namespace {

// Shared by every conversation; SetServer replaces them.
std::string g_service = "PROGMAN";
std::string g_program = "progman.exe";

HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    // Every callback gets the same nonzero answer, whatever its arguments.
    return reinterpret_cast<HDDEDATA>(1);
}

bool StartProgramManager() {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The program alone on the command line, so that it is looked for along the search path.
    std::string line = g_program;
    // CreateProcessA may write into its command line, so it gets this writable copy.
    if (!Platform().CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process))
        return false;
    // Program Manager needs a moment before it takes conversations.
    WaitForInputIdle(process.hProcess, 5000);
    // Only the handles are closed; the started program keeps running.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

void CProgmanConversation::SetServer(const std::string& service, const std::string& program) {
    g_service = service;
    g_program = program;
}

CProgmanConversation::CProgmanConversation() = default;

CProgmanConversation::~CProgmanConversation() {
    if (m_bConnected) Disconnect();
    if (m_bInitialised) DdeUninitialize(m_dwInstance);
}

bool CProgmanConversation::Connect(bool start) {
    if (m_bConnected) return true;
    if (!m_bInitialised) {
        if (DdeInitializeA(&m_dwInstance, ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return false;
        m_bInitialised = true;
    }
    // A second pass happens only after a successful start: with `start` clear or a failed start
    // the loop ends after one try, so the program is never started twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HSZ service = DdeCreateStringHandleA(m_dwInstance, g_service.c_str(), CP_WINANSI);
        // Service and topic are both the service name.
        HSZ topic = DdeCreateStringHandleA(m_dwInstance, g_service.c_str(), CP_WINANSI);
        m_hConversation = DdeConnect(m_dwInstance, service, topic, nullptr);
        DdeFreeStringHandle(m_dwInstance, service);
        DdeFreeStringHandle(m_dwInstance, topic);
        if (m_hConversation) {
            m_bConnected = true;
            return true;
        }
        if (attempt == 0 && !(start && StartProgramManager())) break;
    }
    return false;
}

bool CProgmanConversation::FormatCommand(std::string* command, const char* format, va_list arguments) {
    char buffer[kCommandBufferSize];
    int length = vsnprintf(buffer, sizeof buffer, format, arguments);
    // vsnprintf returns the full length it needed, so 512 or more means the text was cut: a
    // 511-character command is sent, a 512-character one is refused.
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
    command->assign(buffer, static_cast<size_t>(length));
    return true;
}

bool CProgmanConversation::Execute(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string command;
    bool fits = FormatCommand(&command, format, arguments);
    va_end(arguments);
    // The length is checked before the connection, so an overlong command is logged even when
    // nothing is connected.
    if (!fits) {
        WriteWarningLine("A Program Manager command longer than " + std::to_string(kCommandBufferSize - 1) +
                         " characters was not sent");
        return false;
    }
    if (!m_bConnected) return false;
    std::string data = command;
    HSZ item = DdeCreateStringHandleA(m_dwInstance, "", CP_WINANSI);
    // The size counts the terminating NUL; the transaction's result is ignored, so true only means
    // the command was sent.
    DdeClientTransaction(reinterpret_cast<BYTE*>(&data[0]), static_cast<DWORD>(data.size() + 1), m_hConversation,
                         item, CF_TEXT, XTYP_EXECUTE, 1000, nullptr);
    DdeFreeStringHandle(m_dwInstance, item);
    return true;
}

void CProgmanConversation::Disconnect() {
    // When DdeDisconnect fails the conversation stays marked connected, so the destructor tries
    // again.
    if (m_bConnected && DdeDisconnect(m_hConversation)) {
        m_bConnected = false;
        m_hConversation = nullptr;
    }
}
