// The backup server's SNMP extension agent: registered under the SNMP service's extension agents (a
// numbered value whose data is the agent's key), removed again with the SNMP service stopped while its
// values go.
#include <cstdlib>
#include <vector>

#include "common/registry_key.h"
#include "common/text_case.h"
#include "tackle/pell_registry.h"
#include "tackle/service.h"
#include "tackle/suite_keys.h"
#include "tackle/text_util.h"

namespace {
using suite_keys::kSnmpAgentsKey;
using suite_keys::kSnmpService;
}  // namespace

int CPellRegistry::SetSNMPRegistry(const char* path) {
    if (!path || !*path) return 0;
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kSnmpAgentsKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) return 1;
    unsigned long highest = 0;
    for (const std::string& name : key.ValueNames()) {
        std::string data;
        if (key.QueryString(name, &data) && text_case::EqualsNoCaseAnsi(data, path)) return 1;
        char* end = nullptr;
        unsigned long number = strtoul(name.c_str(), &end, 10);
        if (!name.empty() && end && *end == '\0' && number > highest) highest = number;
    }
    if (key.SetString(std::to_string(highest + 1), path) != ERROR_SUCCESS) return 0;
    key.Flush();
    return 1;
}

int CPellRegistry::DeleteSNMPRegistry(const char* path) {
    if (!path || !*path) return 0;
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kSnmpAgentsKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) return 1;
    std::vector<std::string> matches;
    for (const std::string& name : key.ValueNames()) {
        std::string data;
        if (key.QueryString(name, &data) && text_case::EqualsNoCaseAnsi(data, path)) matches.push_back(name);
    }
    if (matches.empty()) return 1;
    // The service holds its agents loaded: stop it (and what depends on it) while they are removed.
    bool stoppedHere = false;
    if (CService::ServiceExists(kSnmpService) && CService::IsStarted(kSnmpService))
        stoppedHere = CService::StopService(kSnmpService, 1, 1) != 0;
    int result = 1;
    for (const std::string& name : matches)
        if (key.DeleteValue(name) != ERROR_SUCCESS) result = 0;
    key.Flush();
    if (stoppedHere) CService::StartServiceA(kSnmpService, 1);
    return result;
}

int CPellRegistry::DeleteNorvaleSNMPKey() { return DeleteSNMPRegistry((std::string(GetNorvaleBaseKey()) + "\\SNMP").c_str()); }

int CPellRegistry::CreateNorvaleSNMPKey(const char* serverPath) {
    DeleteSNMPRegistry((std::string(OldNorvaleBaseKey()) + "\\SNMP").c_str());
    std::string snmpKey = std::string(GetNorvaleBaseKey()) + "\\SNMP";
    RegistryKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, snmpKey) != ERROR_SUCCESS ||
        key.SetString("Pathname", std::string(serverPath ? serverPath : "") + "tasnmp") != ERROR_SUCCESS)
        return 0;
    return SetSNMPRegistry(snmpKey.c_str());
}
