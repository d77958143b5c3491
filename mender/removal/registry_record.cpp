/*
 * Saves one registry value so a later run can put it back, and writes it as a "|"-separated line.
 * Read captures the value, or notes that it did not exist; Restore writes it back or deletes it.
 * ToLine and FromLine turn it to and from a log line, and Identity gives a case-folded key for it.
 * RestoreRecordedRegistryValues replays every saved line of an installed-file log.
 */
#include "mender/removal/registry_record.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/registry_key.h"
#include "mender/install/installed_file_log.h"
#include "mender/profile/profile_fields.h"

namespace {

struct RootName {
    HKEY root;
    const char* name;
};
const RootName kRoots[] = {{HKEY_LOCAL_MACHINE, "HKLM"},
                           {HKEY_CURRENT_USER, "HKCU"},
                           {HKEY_CLASSES_ROOT, "HKCR"},
                           {HKEY_USERS, "HKU"}};

// Each byte becomes two upper-case hex digits, so sub-key, name and data can never hold the "|"
// that separates the fields.
std::string Hex(const void* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
    // Example: "0A1F" gives {0x0A, 0x1F}; an odd length or any non-hex character gives false.
    if (text.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!isxdigit(static_cast<unsigned char>(text[i])) || !isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        out->push_back(static_cast<uint8_t>(strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

std::string Folded(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

CSavedRegistryValue CSavedRegistryValue::Read(HKEY root, const std::string& subKey, const std::string& name) {
    CSavedRegistryValue value;
    value.m_hRoot = root;
    value.m_strSubKey = subKey;
    value.m_strName = name;
    RegistryKey key;
    // A key that cannot be opened, or a value that cannot be read, leaves m_bExisted false, so
    // Restore later deletes the value.
    if (key.Open(root, subKey, KEY_READ) == ERROR_SUCCESS && key.QueryValue(name, &value.m_dwType, &value.m_data))
        value.m_bExisted = true;
    return value;
}

bool CSavedRegistryValue::Restore() const {
    RegistryKey key;
    if (!m_bExisted) {
        if (key.Open(m_hRoot, m_strSubKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) return true;   // nothing to take away
        LONG result = key.DeleteValue(m_strName);
        // A value that is already gone counts as removed.
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    // A value that existed is written back with its saved type and bytes; failing to get the key
    // gives false.
    if (key.Create(m_hRoot, m_strSubKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) return false;
    return key.SetValue(m_strName, m_dwType, m_data.data(), m_data.size()) == ERROR_SUCCESS;
}

std::string CSavedRegistryValue::ToLine() const {
    const char* root = "HKLM";
    for (const RootName& r : kRoots)
        if (r.root == m_hRoot) root = r.name;
    // Line layout: root, sub-key in hex, name in hex, 1 or 0 for existed, type in decimal, data in
    // hex.
    return std::string(root) + "|" + Hex(m_strSubKey.data(), m_strSubKey.size()) + "|" +
           Hex(m_strName.data(), m_strName.size()) + "|" + (m_bExisted ? "1" : "0") + "|" + std::to_string(m_dwType) +
           "|" + Hex(m_data.data(), m_data.size());
}

bool CSavedRegistryValue::FromLine(const std::string& line, CSavedRegistryValue* value) {
    std::string root, subKey, name, existed, type, data;
    if (!ExtractProfileField(line, 0, &root) || !ExtractProfileField(line, 1, &subKey) ||
        !ExtractProfileField(line, 2, &name) || !ExtractProfileField(line, 3, &existed) ||
        !ExtractProfileField(line, 4, &type) || !ExtractProfileField(line, 5, &data))
        return false;
    bool known = false;
    for (const RootName& r : kRoots)
        if (root == r.name) {
            value->m_hRoot = r.root;
            known = true;
        }
    std::vector<uint8_t> bytes;
    if (!known || !FromHex(subKey, &bytes)) return false;
    value->m_strSubKey.assign(bytes.begin(), bytes.end());
    if (!FromHex(name, &bytes)) return false;
    value->m_strName.assign(bytes.begin(), bytes.end());
    // Anything but "1" reads as not existed.
    value->m_bExisted = existed == "1";
    value->m_dwType = static_cast<DWORD>(strtoul(type.c_str(), nullptr, 10));
    return FromHex(data, &value->m_data);
}

std::string CSavedRegistryValue::Identity() const {
    const char* root = "HKLM";
    for (const RootName& r : kRoots)
        if (r.root == m_hRoot) root = r.name;
    // Case is folded before encoding, so values whose root, sub-key and name differ only in letter
    // case share one identity.
    return Hex(Folded(std::string(root) + "\\" + m_strSubKey + "|" + m_strName).data(),
               Folded(std::string(root) + "\\" + m_strSubKey + "|" + m_strName).size());
}

int RestoreRecordedRegistryValues(CInstalledFileLog& log) {
    int failed = 0;
    for (const auto& entry : log.RegistryValues()) {
        CSavedRegistryValue value;
        // A line that does not parse or fails to restore stays in the log and is counted; each
        // restored line is forgotten.
        if (!CSavedRegistryValue::FromLine(entry.second, &value) || !value.Restore()) {
            ++failed;
            continue;
        }
        log.ForgetRegistryValue(entry.first);
    }
    return failed;
}
