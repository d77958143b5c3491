/*
 * Supplies CInstallProfileException's fixed title and description texts and its single message
 * row, which pairs the string numbers 28 and 31 for CXException.
 */
#include "mender/profile/profile_exception.h"

namespace {
const tagXMessageRow kProfileRows[] = {{-1, IDS_PROFILE_TITLE, IDS_PROFILE_DESCRIPTION, 0}};
}

const char* CInstallProfileException::Title() { return "Incomplete or missing profile."; }

const char* CInstallProfileException::Description() {
    return "The profile that holds application install information is missing or damaged. Possible causes:\r\n\r\n"
           "- damaged diskette 1\r\n- possible diskette alignment or hardware problem\r\n- insufficient disk space";
}

const tagXMessageRow* CInstallProfileException::MessageRows(size_t* count) const {
    *count = sizeof kProfileRows / sizeof kProfileRows[0];
    return kProfileRows;
}
