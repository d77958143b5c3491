#pragma once
// A program item of the "targets" section: the start-menu entry of one program of the product, keyed
// by the lower-cased file name of the program. The installation fills in where the program went.
#include <cstdint>
#include <string>

class CProgramItem {
public:
    // From a "targets" line: key = the program's file name, value =
    // "icon index|hot key|minimized|item name|arguments|icon file|installed path".
    CProgramItem(const std::string& key, const std::string& value);

    std::string m_strKey;
    int16_t m_nIconIndex = 0;
    int16_t m_nHotKey = -1;
    bool m_bMinimized = false;
    std::string m_strItemName;
    std::string m_strArguments;
    std::string m_strIconFile;
    std::string m_strInstalledPath;
};

// The table's key for a program's file name.
std::string ProgramItemKey(const std::string& fileName);
