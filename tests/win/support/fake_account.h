#pragma once
// A made-up account for fake platform tables: answers LookupAccountNameW as Windows does for the
// user "CORP\<name>" with the security identifier S-1-5-21-1-2-3-1000, filling the caller's buffers
// when they are large enough and giving the sizes needed either way. True when the answer fitted.
#include <windows.h>

#include <cwchar>

inline bool AnswerAccountLookup(PSID sid, LPDWORD sidSize, LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID user = nullptr;
    AllocateAndInitializeSid(&nt, 5, 21, 1, 2, 3, 1000, 0, 0, 0, &user);
    DWORD needed = GetLengthSid(user);
    bool fits = sid && *sidSize >= needed && domain && *domainSize >= 5;
    if (fits) {
        CopySid(*sidSize, sid, user);
        wcscpy(domain, L"CORP");
        *use = SidTypeUser;
    }
    *sidSize = needed;
    *domainSize = 5;
    FreeSid(user);
    return fits;
}
