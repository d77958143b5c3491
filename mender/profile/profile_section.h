#pragma once
// CProfileSection: the lines of one section of an initialisation file, in file order.
#include <string>
#include <vector>

class CProfileSection {
public:
    // The section of the file (the application's profile when the file name is empty). The key names
    // are taken at once; the buffer starts at 256 bytes and doubles while the answer fills it.
    CProfileSection(const std::string& section, const std::string& file);

    // Key and value of the first and of the next line; false at the end of the section. Values are
    // read through a 255-byte buffer: at most 254 characters.
    bool GetFirstEntry(std::string* key, std::string* value);
    bool GetNextEntry(std::string* key, std::string* value);

    size_t Count() const { return m_keys.size(); }

private:
    bool Entry(std::string* key, std::string* value);

    std::string m_section;
    std::string m_file;
    std::vector<std::string> m_keys;
    size_t m_next = 0;
};
