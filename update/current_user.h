#pragma once
// The update program's own administrator check: an access check against a private security descriptor
// that grants the built-in Administrators group all access.
#include <windows.h>

class CCurrentUser {
public:
    // Nonzero for an administrator; every failure, a denied check included, gives 0.
    static BOOL IsAdministrator();
};
