/*
 * Keeps the installed-file log as a Windows initialisation file, read and written only through the
 * private-profile API, with each of a product's sections named "<section>:<product>" by
 * SectionName. Record adds one member's line and registers the product, its group and its
 * destination, raising a shared count only for a record that is new; Forget undoes exactly that.
 * Keep and RecordRegistryValue write only when no line exists yet, so the earliest run's data
 * survives later runs. The readers serve the removal, and ForgetProduct clears the product's
 * sections once it is done.
 */
#include "mender/install/installed_file_log.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "mender/install/shared_dll_count.h"
#include "mender/profile/destination.h"
#include "mender/profile/profile_fields.h"
#include "mender/profile/profile_section.h"
#include "tackle/pell_registry.h"

namespace {

// Lists every product that has written to the log, one key per product with the value "1".
const char kProducts[] = "products";

// Values of this file may be longer than a profile's (two paths, a saved registry value).
std::string ReadValue(const std::string& file, const std::string& section, const std::string& key) {
    std::vector<char> text(1024);
    for (;;) {
        DWORD size = static_cast<DWORD>(text.size());
        DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", text.data(), size, file.c_str());
        // GetPrivateProfileStringA returns size - 1 when it truncates, so n + 1 < size means
        // nothing was cut: a 2000-character value gives 1023 in a 1024 buffer, the buffer doubles,
        // and 2048 returns 2000. At 65536 the text is returned as read, truncated or not.
        if (n + 1 < size || size >= 65536) return std::string(text.data(), n < size ? n : size - 1);
        text.assign(text.size() * 2, '\0');
    }
}

void WriteValue(const std::string& file, const std::string& section, const std::string& key, const std::string& value) {
    WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}

// Section names end at ']'; a product name cannot be allowed to end one early.
std::string SectionSafe(std::string text) {
    // Example: "A[1]" becomes "A_1_".
    for (char& c : text)
        if (c == '[' || c == ']') c = '_';
    // An empty name becomes "Product", so SectionName never ends in a bare colon.
    return text.empty() ? std::string("Product") : text;
}

}  // namespace

// The product name is cleaned once here, so every SectionName, the "products" key and Product()
// use the same name.
CInstalledFileLog::CInstalledFileLog(std::string path, std::string product)
    : m_strPath(std::move(path)), m_strProduct(SectionSafe(std::move(product))) {}

std::string CInstalledFileLog::DefaultPath() {
    char folder[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
    // Zero is failure and a result of MAX_PATH or more is the size a longer folder would need;
    // both give "", no log path.
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string path(folder, n);
    // A root folder such as "C:\" already ends in a backslash; "C:\WINDOWS" gets one, giving
    // "C:\WINDOWS\UNINPTCH.LOG".
    if (path.back() != '\\') path += '\\';
    return path + "UNINPTCH.LOG";
}

// Example: section "groups" of product "Foo" is "groups:Foo".
std::string CInstalledFileLog::SectionName(const std::string& section) const { return section + ":" + m_strProduct; }

CInstalledFileLog::Written CInstalledFileLog::Record(const std::string& group, const std::string& fileName, const CDestination& destination,
                               bool installed, bool replaced, bool shared, const std::string& targetPath) {
    // The group is cleaned like the product, since it names a section of its own and is a key of
    // "groups".
    std::string groupName = SectionSafe(group);
    std::string section = SectionName(groupName);
    std::string key;
    bool existing = false;
    int keepReplaced = replaced ? 1 : 0, keepShared = shared ? 1 : 0;
    // Stops at the first empty value (an unused key) or at a record whose field 0 matches the
    // destination id. With "a.dll" at destination 5 and "a.dll:1" at -3, a record for -3 reuses
    // "a.dll:1" and one for 7 gets "a.dll:2".
    for (int n = 0;; ++n) {
        key = n == 0 ? fileName : fileName + ":" + std::to_string(n);
        std::string value = ReadValue(m_strPath, section, key);
        if (value.empty()) break;
        if (ProfileNumberField(value, 0, 0) == destination.m_nId) {
            // The product's earlier run put it there: whether that run found a file to replace is
            // what the removal needs to know.
            existing = true;
            keepReplaced = ProfileNumberField(value, 2, 0);
            // Shared stays set once any run marked it.
            keepShared = ProfileNumberField(value, 3, 0) || shared;
            break;
        }
    }
    char line[64];
    snprintf(line, sizeof line, "%d|%d|%d|%d", destination.m_nId, installed ? 1 : 0, keepReplaced, keepShared);
    // These lines are written on every call, so whichever key the record gets, Records finds its
    // group and DestinationLine its folder.
    WriteValue(m_strPath, kProducts, m_strProduct, "1");
    WriteValue(m_strPath, SectionName("groups"), groupName, "");
    WriteValue(m_strPath, SectionName("destinations"), std::to_string(destination.m_nId),
               destination.m_strName + "|" + std::to_string(destination.m_nParent) + "|" + destination.m_strResolved);
    WriteValue(m_strPath, section, key, line);
    Written written{section, key, !existing};
    // An existing record already raised the count in the run that wrote it; raising it again would
    // leave an increment that the removal's single decrement never balances.
    if (existing) return written;
    if (shared) {
        CPellRegistry::IncrementSharedDLLCount(targetPath.c_str(), 0);
    } else if (destination.m_nId == kDestSystem) {
        CSharedDllCount count(targetPath);
        count.Increment();
    }
    return written;
}

// Only a record this run created is removed; a reused one belongs to an earlier run and keeps its
// count. The counter is chosen by the same shared-then-System test as Record, so the caller must
// pass the values it gave Record.
void CInstalledFileLog::Forget(const Written& written, int16_t destination, bool shared, const std::string& targetPath) {
    if (!written.m_bNew) return;
    // A null value deletes the key from the section.
    WritePrivateProfileStringA(written.m_strSection.c_str(), written.m_strKey.c_str(), nullptr, m_strPath.c_str());
    if (shared) {
        CPellRegistry::DecrementSharedDLLCount(targetPath.c_str());
    } else if (destination == kDestSystem) {
        CSharedDllCount count(targetPath);
        count.Decrement();
    }
}

bool CInstalledFileLog::Keep(const std::string& targetPath, const std::string& keptCopy,
                             const std::string& originalPath) {
    const std::string section = SectionName("kept");
    // A line already there means an earlier run kept the file first; its copy is what the machine
    // had before, so it is not overwritten.
    if (!ReadValue(m_strPath, section, targetPath).empty()) return false;
    WriteValue(m_strPath, section, targetPath, keptCopy + "|" + originalPath);
    return true;
}

bool CInstalledFileLog::KeptCopy(const std::string& targetPath, std::string* keptCopy, std::string* originalPath) const {
    const std::string value = ReadValue(m_strPath, SectionName("kept"), targetPath);
    if (value.empty()) return false;
    ExtractProfileField(value, 0, keptCopy);
    // A missing or empty second field means the target itself was its original place. With no line
    // at all the outputs are left untouched; an empty kept copy also gives false.
    if (!ExtractProfileField(value, 1, originalPath) || originalPath->empty()) *originalPath = targetPath;
    return !keptCopy->empty();
}

void CInstalledFileLog::ForgetKept(const std::string& targetPath) {
    WritePrivateProfileStringA(SectionName("kept").c_str(), targetPath.c_str(), nullptr, m_strPath.c_str());
}

bool CInstalledFileLog::RecordRegistryValue(const std::string& key, const std::string& line) {
    const std::string section = SectionName("registry");
    if (!ReadValue(m_strPath, section, key).empty()) return false;   // the first run saw the values before the patch
    // The product is registered even without file records, so Products lists it for the removal.
    WriteValue(m_strPath, kProducts, m_strProduct, "1");
    WriteValue(m_strPath, section, key, line);
    return true;
}

std::vector<std::pair<std::string, std::string>> CInstalledFileLog::RegistryValues() const {
    std::vector<std::pair<std::string, std::string>> values;
    CProfileSection section(SectionName("registry"), m_strPath);
    std::string key, value;
    for (bool more = section.GetFirstEntry(&key, &value); more; more = section.GetNextEntry(&key, &value))
        values.emplace_back(key, ReadValue(m_strPath, SectionName("registry"), key));
    return values;
}

void CInstalledFileLog::ForgetRegistryValue(const std::string& key) {
    WritePrivateProfileStringA(SectionName("registry").c_str(), key.c_str(), nullptr, m_strPath.c_str());
}

void CInstalledFileLog::ForgetProduct() {
    CProfileSection groups(SectionName("groups"), m_strPath);
    std::string group, ignored;
    std::vector<std::string> names;
    // Group names are collected before any deletion because the "groups" section, which lists
    // them, is deleted below.
    for (bool more = groups.GetFirstEntry(&group, &ignored); more; more = groups.GetNextEntry(&group, &ignored))
        names.push_back(group);
    for (const std::string& name : names)
        WritePrivateProfileStringA(SectionName(name).c_str(), nullptr, nullptr, m_strPath.c_str());
    for (const char* section : {"groups", "destinations", "kept", "registry"})
        WritePrivateProfileStringA(SectionName(section).c_str(), nullptr, nullptr, m_strPath.c_str());
    // Last the product's key in "products" goes, so Products no longer lists it.
    WritePrivateProfileStringA(kProducts, m_strProduct.c_str(), nullptr, m_strPath.c_str());
}

std::vector<CInstalledFileRecord> CInstalledFileLog::Records() const {
    std::vector<CInstalledFileRecord> records;
    CProfileSection groups(SectionName("groups"), m_strPath);
    std::string group, ignored;
    for (bool more = groups.GetFirstEntry(&group, &ignored); more; more = groups.GetNextEntry(&group, &ignored)) {
        CProfileSection files(SectionName(group), m_strPath);
        std::string key, value;
        for (bool f = files.GetFirstEntry(&key, &value); f; f = files.GetNextEntry(&key, &value)) {
            CInstalledFileRecord r;
            r.m_strGroup = group;
            r.m_strKey = key;
            // The file name is the key up to its last colon: "a.dll:2" gives "a.dll". Fields 0 to
            // 3 are read with 0 as the default.
            size_t colon = key.rfind(':');
            r.m_strFileName = colon == std::string::npos ? key : key.substr(0, colon);
            r.m_nDestination = static_cast<int16_t>(ProfileNumberField(value, 0, 0));
            r.m_bInstalled = ProfileNumberField(value, 1, 0);
            r.m_bReplaced = ProfileNumberField(value, 2, 0);
            r.m_bShared = ProfileNumberField(value, 3, 0);
            records.push_back(r);
        }
    }
    return records;
}

std::string CInstalledFileLog::DestinationLine(int16_t id) const {
    // Example: id -3 reads the key "-3" of "destinations:<product>".
    return ReadValue(m_strPath, SectionName("destinations"), std::to_string(id));
}

std::vector<std::string> CInstalledFileLog::Products() const {
    std::vector<std::string> products;
    CProfileSection section(kProducts, m_strPath);
    std::string key, value;
    for (bool more = section.GetFirstEntry(&key, &value); more; more = section.GetNextEntry(&key, &value))
        products.push_back(key);
    return products;
}
