/*
 * Builds the setup exception, formats its message together with the operating-system error in hex,
 * and throws it as a heap pointer that the catcher must free.
 */
#include "tackle/setup_exception.h"

#include <cstdio>

CSetupException::CSetupException(int code, unsigned long osError, const char* message)
    : m_nCode(code), m_sMessage(message ? message : ""), m_dwOSError(osError) {}

CSetupException::~CSetupException() = default;

// Example: message "Access" with error 5 gives "Access - [0x5]".
int CSetupException::GetErrorMessage(char* buf, unsigned int max, unsigned int* help) const {
    if (help) *help = 0;
    if (!buf || max == 0) return 0;
    snprintf(buf, max, "%s - [0x%lx]", m_sMessage.c_str(), m_dwOSError);
    return 1;
}

void AfxThrowSetupException(int code, unsigned long osError, const char* message) {
    throw new CSetupException(code, osError, message);
}
