/*
 * Lists a section's key names once, at construction, then reads each key's value on demand and in
 * file order. The source is the named file, or the application's profile when the name is empty,
 * both through the Windows profile API.
 */
#include "mender/profile/profile_section.h"

#include <windows.h>

CProfileSection::CProfileSection(const std::string& section, const std::string& file)
    : m_section(section), m_file(file) {
    std::vector<char> buffer(256);
    DWORD length = 0;
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        length = m_file.empty()
                     ? GetProfileStringA(m_section.c_str(), nullptr, "", buffer.data(), size)
                     : GetPrivateProfileStringA(m_section.c_str(), nullptr, "", buffer.data(), size, m_file.c_str());
        // A list that fills the buffer to within two bytes may have been cut.
        if (length + 2 < size || buffer.size() >= (1u << 26)) break;
        // Doubling stops at 64 MiB; past that, the list is used as it stands.
        buffer.assign(buffer.size() * 2, '\0');
    }
    if (length > buffer.size()) length = static_cast<DWORD>(buffer.size());
    size_t start = 0;
    // The answer is a run of key names, each ended by a zero byte; empty names are skipped, and a
    // last name without its zero is still taken.
    for (size_t i = 0; i < length; ++i) {
        if (buffer[i] != '\0') continue;
        if (i > start) m_keys.emplace_back(buffer.data() + start, i - start);
        start = i + 1;
    }
    if (start < length) m_keys.emplace_back(buffer.data() + start, length - start);
}

bool CProfileSection::Entry(std::string* key, std::string* value) {
    if (m_next >= m_keys.size()) return false;
    *key = m_keys[m_next++];
    char text[255] = {};
    DWORD length = m_file.empty()
                       ? GetProfileStringA(m_section.c_str(), key->c_str(), "", text, sizeof text)
                       : GetPrivateProfileStringA(m_section.c_str(), key->c_str(), "", text, sizeof text, m_file.c_str());
    // Example: a 300-character value comes back as its first 254 characters.
    if (length >= sizeof text) length = sizeof text - 1;
    value->assign(text, length);
    return true;
}

bool CProfileSection::GetFirstEntry(std::string* key, std::string* value) {
    m_next = 0;
    return Entry(key, value);
}

bool CProfileSection::GetNextEntry(std::string* key, std::string* value) { return Entry(key, value); }
