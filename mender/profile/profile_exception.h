#pragma once
// CInstallProfileException: the install profile is missing, damaged or names a folder that cannot be
// found. Cause 0: an empty or missing "destinations" section; cause 1: destinations that cannot be
// resolved (a missing parent, a cycle) or a destination id that no table holds.
#include <string>

#include "mender/archive/exceptions.h"

class CInstallProfileException : public CXException {
public:
    enum { kNoDestinations = 0, kUnresolved = 1 };
    explicit CInstallProfileException(int cause, std::string detail = std::string())
        : CXException(cause), m_strDetail(std::move(detail)) {}
    const char* GetRuntimeClassName() const override { return "CInstallProfileException"; }

    // What was wrong, for the trace log ("destination 7 is not defined").
    std::string m_strDetail;

    // The title (28) and description (31) of every cause.
    static const char* Title();
    static const char* Description();

protected:
    const tagXMessageRow* MessageRows(size_t* count) const override;
};

// String numbers of its message row.
constexpr unsigned IDS_PROFILE_TITLE = 28;
constexpr unsigned IDS_PROFILE_DESCRIPTION = 31;
