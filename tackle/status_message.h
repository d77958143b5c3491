#pragma once
// Status messages sent to the "status" mailslot of the machine that controls a setup: their text,
// the mailslot they go to and the product identifier they carry. Text only, no system calls.
#include <cstdint>
#include <string>

namespace status_message {

// Longest message that is sent as it is; a longer one is cut to kCutLength characters.
constexpr size_t kMaxLength = 260;
constexpr size_t kCutLength = 259;

// The four message forms, fields joined by backslashes. A null text counts as empty.
std::string FormatA(const std::string& computer, unsigned code, unsigned status, uint16_t product);
std::string FormatB(const std::string& computer, unsigned code, unsigned status, const char* text,
                    uint16_t product);
std::string FormatC(const std::string& computer, unsigned code, unsigned status, const char* text1,
                    const char* text2);
std::string FormatD(const std::string& computer, unsigned code, unsigned status, const char* text,
                    unsigned n1, unsigned n2);

// Applies the length rule above.
std::string Cut(std::string message);

// "\\.\mailslot\status" when the local name is unknown (empty), when the target machine is not named,
// or when it names this computer in any letter case; otherwise "\\<machine>\mailslot\status".
std::string MailslotPath(const std::string& localComputer, const char* machine);

// The identifier of a product whose setup user-interface library is `library` (letter case ignored);
// 0 for a name the suite does not know.
uint16_t ProductIdentifier(const std::string& library);

}  // namespace status_message
