#pragma once
// The user who runs setup: name, domain, and whether the user is an administrator.
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CCurrentUser {
public:
    CCurrentUser();

    const char* GetUser() const { return m_sUser.c_str(); }
    const char* GetDomain() const { return m_sDomain.c_str(); }

    // The logged-on user's name; nonzero on success, *size becomes the length copied.
    static int GetUser(char* out, unsigned long* size);
    // The domain of the process token's user, looked up by its security identifier.
    static int GetDomain(char* out, unsigned long* size);
    // An access check against a private descriptor that grants the built-in Administrators group all
    // access. Nonzero when granted; every failure, a denied check too, gives 0 without an exception
    // leaving the function.
    static int IsAdministrator();
    // Why the last IsAdministrator call answered 0 ("AccessCheck() failed - not an administrator - [0x5]"),
    // empty after a granted check.
    static std::string LastAdministratorCheckError();

private:
    std::string m_sDomain;
    std::string m_sUser;
};
