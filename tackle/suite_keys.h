#pragma once
// The suite's registry keys inside the setup class library (not exported): the defaults of the branded
// root strings, the roots in force for this process (a branding library may replace them when a
// CPellRegistry is made, and every class then uses the replaced ones), and the keys that more than one
// file of the library reads or writes.
#include <string>

namespace suite_keys {

// Defaults of the root strings, used when the branding library doesn't give them.
constexpr char kDefaultCompanyKey[] = "SOFTWARE\\Orvindel";
constexpr char kDefaultProductKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup";

constexpr char kAlertKey[] = "SOFTWARE\\Orvindel\\ALERT\\CurrentVersion";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The SNMP service and the extension agents it loads.
constexpr char kSnmpService[] = "SNMP";
constexpr char kSnmpAgentsKey[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";

// The class-wide root strings in force.
struct BrandedRoots {
    std::string productKey = kDefaultProductKey;
    std::string baseKey = std::string(kDefaultProductKey) + "\\Base";
    std::string productsKey = std::string(kDefaultProductKey) + "\\Products";
    std::string agentKey = std::string(kDefaultProductKey) + "\\ClientAgent\\Common";
    std::string productKeyName = "Lumora Norvale Backup";   // the last part of productKey
    std::string productValueName = "LumoraAB";   // the server's value under productsKey
};

inline BrandedRoots& Branded() {
    static BrandedRoots roots;
    return roots;
}

}  // namespace suite_keys
