#pragma once
// The update program's own administrator check: an access check against a private security descriptor
// that grants the built-in Administrators group all access. The steps that depend on who runs the
// process (the tokens, the private security, the access check) go through the platform table, so a
// test reaches the non-administrator path by answering them. Named apart from tackle's CCurrentUser,
// whose exported check the library's users call.
#include <windows.h>

class CUpdateCurrentUser {
public:
    // Nonzero for an administrator; every failure, a denied check included, gives 0.
    static BOOL IsAdministrator();
};
