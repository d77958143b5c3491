/*
 * Decides whether one catalogue product is installed on this machine at a build the service pack
 * may update, by reading HKEY_LOCAL_MACHINE. IsEligible calls CheckRegistry, which resets finding_
 * and runs CheckDescribedProduct; that method reads the product record named by the descriptor,
 * applies the build range through CheckUpdateBuildNoRange, then checks the sub-registry keys.
 * Products without a descriptor go to the OPNF or NMXINT rule instead. Each refusal stores a
 * reason in finding_.whyNot, and LastFinding returns the result of the most recent check.
 */
#include "update/eligibility.h"

#include <vector>

#include "common/registry_key.h"
#include "common/sp_log.h"
#include "common/text_case.h"
#include "update/update_text.h"

// Read by ReadOpnfValue for the "BuildNumber" and "Products" values, and printed through KeyName
// when no build number was found.
const char CEligibility::kOpnfKey[] = "SOFTWARE\\Orvindel\\OV OPNF\\CurrentVersion";
const char CEligibility::kClientAgentKey[] = "SOFTWARE\\Orvindel\\Quillon\\UniversalClientAgent\\Options\\1000";

namespace {

// Used only by ReadOpnfValue; every other key here is opened with kReadAccess.
const REGSAM kFullAccess = KEY_ALL_ACCESS;
const REGSAM kReadAccess = KEY_READ;

// A key of HKEY_LOCAL_MACHINE as an administrator writes it, for the reasons a reader sees.
std::string KeyName(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    // Trailing backslashes are dropped, so "SOFTWARE\\X\\" is shown as
    // "HKEY_LOCAL_MACHINE\\SOFTWARE\\X".
    return "HKEY_LOCAL_MACHINE\\" + path;
}

}  // namespace

int CEligibility::CheckRegistry(_UpdateStruct record) {
    // The reset keeps a reason or build number left by an earlier product from carrying over into
    // this product's finding.
    finding_ = Finding();
    bool described = true;
    const int installed = CheckDescribedProduct(record, &described);
    // A non-empty descriptor makes the product-record result final, even when it is 0; the OPNF
    // and NMXINT rules are not consulted.
    if (described) return installed;
    // Decided by the product's own rule, after the check above has closed.
    if (text_case::EqualsNoCase(record.product, "OPNF")) return CheckOpnfRegistry(record);
    if (text_case::EqualsNoCase(record.product, "NMXINT")) return CheckNmxIntegration(record);
    // Any product with no descriptor other than these two names (compared without regard to case)
    // is refused.
    finding_.whyNot = "the catalogue names no product record for it";
    return 0;
}

int CEligibility::CheckDescribedProduct(const _UpdateStruct& record, bool* described) {
    TraceScope trace("CCustomOption::CheckRegistry");
    const std::string descriptor = record.descriptor;
    WriteToOVSpLog(Format("ProductDescritor Key = %s", descriptor.c_str()));
    if (descriptor.empty()) {
        WriteToOVSpLog("CCustomOption::CheckRegistry - Product descriptor registry key is empty");
        *described = false;
        return 0;
    }

    std::string keyPath, valueName;
    // The descriptor is split into a key path and a value name; the two log lines are written only
    // when the descriptor holds a backslash.
    SplitRegistryPath(descriptor, &keyPath, &valueName);
    if (descriptor.find('\\') != std::string::npos) {
        WriteToOVSpLog(Format("KeyPath = %s", keyPath.c_str()));
        WriteToOVSpLog(Format("Value = %s", valueName.c_str()));
    }

    tagProductStruct installed;
    {
        RegistryKey key;
        std::vector<uint8_t> bytes;
        // A missing key, or a value that QueryBinary cannot read, counts as "not installed".
        if (key.Open(HKEY_LOCAL_MACHINE, keyPath, kReadAccess) != ERROR_SUCCESS || !key.QueryBinary(valueName, &bytes)) {
            finding_.whyNot = "not installed: no product record " + valueName + " under " + KeyName(keyPath);
            return 0;
        }
        // Only a value of exactly tagProductStruct::kSize bytes is accepted; a shorter or longer
        // one is refused rather than copied in part.
        if (bytes.size() != tagProductStruct::kSize) {
            finding_.whyNot = Format("its product record %s holds %d bytes, not %d", valueName.c_str(),
                                     static_cast<int>(bytes.size()), static_cast<int>(tagProductStruct::kSize));
            return 0;
        }
        for (size_t i = 0; i < tagProductStruct::kSize; ++i) installed.bytes[i] = bytes[i];
    }
    // The build range is tested before the sub-keys, so a product outside the range is refused for
    // its build and its sub-keys are never examined.
    if (!CheckUpdateBuildNoRange(installed, record)) return 0;

    // Each non-empty entry splits into a key path and a component text. The key must exist, and
    // one of its sub-key names must contain the component as a case-sensitive substring. Empty
    // entries are skipped, so a record with none passes once its build check passes.
    for (int i = 0; i < _UpdateStruct::kSubCount; ++i) {
        const std::string subKey = record.subRegKey[i];
        if (subKey.empty()) continue;
        std::string subPath, component;
        SplitRegistryPath(subKey, &subPath, &component);
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, subPath, kReadAccess) != ERROR_SUCCESS) {
            finding_.whyNot = "the key " + KeyName(subPath) + " is missing";
            return 0;
        }
        bool matched = false;
        for (const std::string& name : key.SubKeyNames())
            if (name.find(component) != std::string::npos) {
                matched = true;
                break;
            }
        if (!matched) {
            finding_.whyNot = "no sub-key of " + KeyName(subPath) + " holds \"" + component + "\"";
            return 0;
        }
    }
    return 1;
}

int CEligibility::CheckUpdateBuildNoRange(tagProductStruct installed, _UpdateStruct record) {
    TraceScope trace("CCustomOption::CheckUpdateBuildNoRange");
    int minimum = 0, maximum = 0;
    bool hasComma = false;
    // The installed build and version are recorded before the range is parsed, so a reader still
    // sees them when the catalogue gives no range.
    finding_.buildRead = true;
    finding_.installedBuild = installed.BuildNumber();
    finding_.majorVersion = installed.MajorVersion();
    // Without a range the product is allowed whatever its version: the floor of version 7 applies
    // only when a range is present.
    if (!ParseUpdateRange(record.updateRange, &minimum, &maximum, &hasComma)) {
        WriteToOVSpLog(
            "CCustomOption::CheckUpdateBuildNoRange - No build range specified in Catalog.ini. Allow upgrade.");
        return 1;
    }
    if (hasComma) {
        WriteToOVSpLog(Format("Minimum Build No = %d", minimum));
        WriteToOVSpLog(Format("Maximum Build No = %d", maximum));
    }
    const int major = installed.MajorVersion();
    const int build = installed.BuildNumber();
    // Example: for major 8 and range 100-200, build 150 is allowed and build 250 is refused as
    // "above". Major 6 is refused with any range, and a range whose maximum is 0 admits nothing.
    const bool allowed = major >= 7 && minimum >= 0 && maximum >= 1 && minimum <= build && build <= maximum;
    // The branches test in the same order as allowed; when the build is allowed none of them is
    // taken and whyNot stays "".
    if (major < 7)
        finding_.whyNot = Format("version %d is older than 7", major);
    else if (minimum < 0 || maximum < 1)
        finding_.whyNot = Format("the range %d-%d admits no build", minimum, maximum);
    else if (build < minimum)
        finding_.whyNot = Format("build %d is below the range %d-%d", build, minimum, maximum);
    else if (build > maximum)
        finding_.whyNot = Format("build %d is above the range %d-%d", build, minimum, maximum);
    WriteToOVSpLog(Format("HIBYTE of NvVerNo = %d, Minimum Build No = %d, Maximum Build No = %d, "
                          "Installed Build No = %d. %s",
                          major, minimum, maximum, build, allowed ? "Allow Upgrade." : "Don't Allow Upgrade."));
    return allowed ? 1 : 0;
}

int CEligibility::GetMinBuild(_UpdateStruct record) {
    TraceScope trace("CCustomOption::GetMinBuild");
    int minimum = 0, maximum = 0;
    bool hasComma = false;
    if (!ParseUpdateRange(record.updateRange, &minimum, &maximum, &hasComma)) {
        WriteToOVSpLog("CCustomOption::GetMinBuild - No build range specified in Catalog.ini. Returning -1.");
        return -1;
    }
    if (hasComma) WriteToOVSpLog(Format("Minimum Build No = %d", minimum));
    return minimum;
}

int CEligibility::GetMaxBuild(_UpdateStruct record) {
    TraceScope trace("CCustomOption::GetMaxBuild");
    int minimum = 0, maximum = 0;
    bool hasComma = false;
    if (!ParseUpdateRange(record.updateRange, &minimum, &maximum, &hasComma)) {
        WriteToOVSpLog("CCustomOption::GetMaxBuild - No build range specified in Catalog.ini. Returning -1.");
        return -1;
    }
    if (hasComma) WriteToOVSpLog(Format("Maximum Build No = %d", maximum));
    return maximum;
}

int CEligibility::CheckOpnfRegistry(_UpdateStruct record) {
    TraceScope trace("CCustomOption::CheckOpnfRegistry()");
    int minimum = GetMinBuild(record);
    int maximum = GetMaxBuild(record);
    // When the catalogue gives no range, 820-1500 is used instead.
    if (minimum == -1) minimum = 820;
    if (maximum == -1) maximum = 1500;
    const int build = GetOpnfBuildNumber();
    const int type = GetOpnfProductType();
    // ReadOpnfValue also yields 0 when the key or value is missing; with the default range, 0
    // falls below 820 and is reported as not installed.
    finding_.buildRead = build != 0;   // 0: no build number could be read
    finding_.installedBuild = build;
    if (build < minimum || build > maximum) {
        finding_.whyNot = build == 0 ? std::string("not installed: no build number under ") + KeyName(kOpnfKey)
                                     : Format("build %d is %s the range %d-%d", build,
                                              build < minimum ? "below" : "above", minimum, maximum);
        WriteToOVSpLog("CCustomOption::CheckOpnfRegistry() - Build number is not within the update range. "
                       "We are not allowed to update");
        return 0;
    }
    WriteToOVSpLog("CCustomOption::CheckOpnfRegistry() - Build number is within the update range. "
                   "We are allowed to update");
    // A product type of 2 refuses the update even inside the range; any other type, including 0
    // when it cannot be read, allows it.
    if (type == 2) {
        finding_.whyNot = "it was installed only with the Lotus Notes agent, whose update updates it";
        WriteToOVSpLog("CCustomOption::CheckOpnfRegistry() - OPNF was installed only by Lotus notes agent, "
                       "therefore, it will be updated by lotus notes agent. We don't need to update OPNF "
                       "separately.");
        return 0;
    }
    WriteToOVSpLog("CCustomOption::CheckOpnfRegistry() - OPNF was installed as a full product or by other "
                   "products, we need to update OPNF separately.");
    return 1;
}

int CEligibility::ReadOpnfValue(const char* function, const char* value) {
    const std::string prefix = std::string("CCustomOption::") + function + "() - ";
    RegistryKey key;
    LONG opened = key.Open(HKEY_LOCAL_MACHINE, kOpnfKey, kFullAccess);
    if (opened != ERROR_SUCCESS) {
        WriteToOVSpLog(prefix + Format("Failed to open %s registry key. REASON: ", kOpnfKey) +
                       GetLastErrorText(static_cast<DWORD>(opened)));
        return 0;
    }
    WriteToOVSpLog(prefix + Format("Successfully opened *%s* registry key", kOpnfKey));
    DWORD number = 0;
    // This first query only tests whether the value exists. It separates a missing value, which
    // keeps its own error code, from a value of another type that QueryDword rejects, which is
    // reported as ERROR_INVALID_DATA.
    LONG queried = RegQueryValueExA(key.Handle(), value, nullptr, nullptr, nullptr, nullptr);
    if (queried == ERROR_SUCCESS && key.QueryDword(value, &number)) {
        WriteToOVSpLog(prefix + Format("Successfully queried *%s* registry value. %s=%d", value, value,
                                       static_cast<int>(number)));
    } else {
        if (queried == ERROR_SUCCESS) queried = ERROR_INVALID_DATA;   // there, but not a 32-bit number
        WriteToOVSpLog(prefix + Format("Failed to query *%s* registry value. REASON: ", value) +
                       GetLastErrorText(static_cast<DWORD>(queried)));
        number = 0;
    }
    // Every failure returns 0, so callers cannot tell a missing value from a stored 0.
    return static_cast<int>(number);
}

int CEligibility::GetOpnfBuildNumber() { return ReadOpnfValue("GetOpnfBuildNumber", "BuildNumber"); }

int CEligibility::GetOpnfProductType() { return ReadOpnfValue("GetOpnfProductType", "Products"); }

int CEligibility::CheckNmxIntegration(_UpdateStruct record) {
    TraceScope trace("CCustomOption::CheckNmxIntegration()");
    // Only the first sub-registry entry counts; IntegrationKeyPath turns it into a key path, and
    // whether that key exists decides alone.
    const std::string subKey = record.subRegKey[0];
    WriteToOVSpLog(Format("CCustomOption::CheckNmxIntegration() - SubRegKey = %s", subKey.c_str()));
    bool found = false;
    if (!subKey.empty()) {
        RegistryKey key;
        found = key.Open(HKEY_LOCAL_MACHINE, IntegrationKeyPath(subKey), kReadAccess) == ERROR_SUCCESS;
    }
    if (!found)
        finding_.whyNot = subKey.empty() ? "the catalogue names no key for it"
                                         : "the key " + KeyName(IntegrationKeyPath(subKey)) + " is missing";
    WriteToOVSpLog(found ? "CCustomOption::CheckNmxIntegration() - Found NMX Integration on this system."
                         : "CCustomOption::CheckNmxIntegration() - Could not find NMX Integration on this system.");
    return found ? 1 : 0;
}

int CEligibility::IsXPagent() {
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kClientAgentKey, kReadAccess) != ERROR_SUCCESS) return 0;
    std::string name;
    if (!key.QueryString("ProductName", &name)) return 0;
    name = name.substr(0, 259);
    // The name is cut to 259 characters and its last two are compared without regard to case:
    // "Agent XP" gives 1, and a one-character name gives 0.
    return name.size() >= 2 && text_case::EqualsNoCase(name.substr(name.size() - 2), "XP") ? 1 : 0;
}

int CEligibility::IsEligible(const _UpdateStruct& record) {
    if (!CheckRegistry(record)) return 0;
    // The XP test runs only for NTagent and only after CheckRegistry has passed; the finding from
    // CheckRegistry stays, with only whyNot replaced.
    if (text_case::EqualsNoCase(record.product, "NTagent") && IsXPagent()) {
        finding_.whyNot = "the client agent installed is its XP edition, which this service pack does not update";
        return 0;
    }
    return 1;
}
