/*
 * Reads one "targets" line into a CProgramItem and makes the table's key for a file name.
 */
#include "mender/install/program_item.h"

#include <cctype>

#include "mender/profile/profile_fields.h"

CProgramItem::CProgramItem(const std::string& key, const std::string& value) : m_strKey(key) {
    m_nIconIndex = static_cast<int16_t>(ProfileNumberField(value, 0, 0));
    // A missing hot key gives -1, the other numbers 0.
    m_nHotKey = static_cast<int16_t>(ProfileNumberField(value, 1, -1));
    m_bMinimized = ProfileNumberField(value, 2, 0) != 0;
    ExtractProfileField(value, 3, &m_strItemName);
    ExtractProfileField(value, 4, &m_strArguments);
    ExtractProfileField(value, 5, &m_strIconFile);
    ExtractProfileField(value, 6, &m_strInstalledPath);
}

std::string ProgramItemKey(const std::string& fileName) {
    std::string key = fileName;
    // Goes through unsigned char so bytes above 127 are valid for tolower: "SETUP.EXE" gives
    // "setup.exe".
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}
