#pragma once
// Status messages of a setup run, sent to the "status" mailslot of the machine that controls it
// (or of this computer). Every send opens, writes and closes the mailslot; nobody listening is a
// failed send (0), never an error raised.
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CRemoteMailslot {
public:
    explicit CRemoteMailslot(const char* machine);
    CRemoteMailslot(const CRemoteMailslot& other);
    CRemoteMailslot& operator=(const CRemoteMailslot& other);
    virtual ~CRemoteMailslot();

    // computer\code\status\product
    static int SendStatus(const char* machine, unsigned int code, unsigned int status);
    // computer\code\status\text\product
    static int SendStatus(const char* machine, unsigned int code, unsigned int status, const char* text);
    // computer\code\status\text1\text2
    static int SendStatus(const char* machine, unsigned int code, unsigned int status, const char* text1,
                          const char* text2);
    // computer\code\status\text\Reserved String\n1\n2 (`reserved` is not sent)
    static int SendStatus(const char* machine, unsigned int code, unsigned int status, const char* text,
                          const char* reserved, unsigned int n1, unsigned int n2);

    // The first two forms, to this object's machine.
    int SendStatus(unsigned int code, unsigned int status);
    int SendStatus(unsigned int code, unsigned int status, const char* text);

    const char* Machine() const { return m_sMachine.c_str(); }

private:
    static int Send(const char* machine, const std::string& message);
    static std::string LocalComputerName();
    static unsigned short ProductIdentifier();

    std::string m_sMachine;
};
