#pragma once
// The exception of the setup class library: an error code, a message and the operating-system error
// that caused it. Only the administrator check throws it, and it catches it itself.
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CSetupException {
public:
    CSetupException(int code, unsigned long osError, const char* message);
    virtual ~CSetupException();

    // Formats "message - [0x<os error>]" into buf (cut to max - 1 characters); help, when given, is 0.
    // Returns nonzero when something was written.
    virtual int GetErrorMessage(char* buf, unsigned int max, unsigned int* help = nullptr) const;

    int Code() const { return m_nCode; }
    unsigned long OSError() const { return m_dwOSError; }
    const std::string& Message() const { return m_sMessage; }
    // Frees an exception thrown by AfxThrowSetupException.
    void Delete() { delete this; }

private:
    int m_nCode;
    std::string m_sMessage;
    unsigned long m_dwOSError;
};

// Creates the exception on the heap and throws it by pointer; the catcher calls Delete().
[[noreturn]] TACKLE_API void AfxThrowSetupException(int code, unsigned long osError, const char* message);
