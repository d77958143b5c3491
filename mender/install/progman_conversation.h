#pragma once
// CProgmanConversation: a DDE conversation with Program Manager (service and topic "PROGMAN"), through
// which the engine removes the product's program items on systems whose shell is Program Manager.
//
// Commands are formatted into a 512-byte buffer and sent as XTYP_EXECUTE, CF_TEXT, with the
// terminating NUL, item "", time-out 1000 ms; the answer is not checked. A command that does not fit
// the buffer is refused whole (never cut: a cut command could be a different, valid one).
#include <windows.h>

#include <ddeml.h>

#include <string>

// Program Manager's command formats.
constexpr const char kProgmanCreateGroup[] = "[CreateGroup (\"%s\",%d)]";
constexpr const char kProgmanDeleteItem[] = "[DeleteItem (%s)]";
constexpr const char kProgmanDeleteGroup[] = "[DeleteGroup(\"%s\",%d)]";

class CProgmanConversation {
public:
    static constexpr size_t kCommandBufferSize = 512;

    CProgmanConversation();
    ~CProgmanConversation();
    CProgmanConversation(const CProgmanConversation&) = delete;
    CProgmanConversation& operator=(const CProgmanConversation&) = delete;

    // Connects (an existing connection is reused). When Program Manager does not answer and `start`
    // is set, starts it once (detached) and tries once more without starting. True when connected.
    bool Connect(bool start = true);
    // Formats and sends one command. False when not connected or when the command does not fit the
    // buffer (then nothing is sent and a warning goes to the trace log).
    bool Execute(const char* format, ...);
    void Disconnect();
    bool Connected() const { return m_bConnected; }

    // The command as Execute sends it; false when it is longer than 511 characters.
    static bool FormatCommand(std::string* command, const char* format, va_list arguments);

    // Where Program Manager is: service/topic name and the program started when it does not answer
    // ("PROGMAN", "progman.exe"). Tests point them at a server of their own.
    static void SetServer(const std::string& service, const std::string& program);

private:
    DWORD m_dwInstance = 0;
    bool m_bConnected = false;
    bool m_bInitialised = false;
    HCONV m_hConversation = nullptr;
};
