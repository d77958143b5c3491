// Which catalogue products are eligible, decided from registry records in a sandboxed HKLM.
#include "update/eligibility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

// kProducts is written without a hive because the sandbox's SetBinary and CreateKey take
// HKLM-relative paths, while kDescriptor carries the full HKEY_LOCAL_MACHINE prefix and ends in
// the value name; DecisionsAreLogged expects the log to show it split into "KeyPath =
// ...\Products\" and "Value = ClientAgentNT".
const char kProducts[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products";
const char kDescriptor[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products\\ClientAgentNT";

// Builds a full-size product record for a major version and build, with the middle part of the
// version packed as 0. UpdateCheckValue runs after the version is set so that it sees the final
// version, and the bytes are copied out for the sandbox.
std::vector<uint8_t> Record(uint8_t major, uint16_t build) {
    tagProductStruct record;
    record.SetVersionBuild(tagProductStruct::PackVersionBuild(major, 0, build));
    record.UpdateCheckValue();
    return std::vector<uint8_t>(record.bytes, record.bytes + tagProductStruct::kSize);
}

// The record is zeroed first so that every sub-key slot and field not set here stays empty; the
// "NMX without a key" case relies on that.
_UpdateStruct Product(const char* code, const char* descriptor, const char* range) {
    _UpdateStruct record;
    memset(&record, 0, sizeof record);
    CopyToField(record.product, sizeof record.product, code);
    CopyToField(record.descriptor, sizeof record.descriptor, descriptor);
    CopyToField(record.updateRange, sizeof record.updateRange, range);
    return record;
}

// Keeps the trace log of the checks out of the machine's temporary folder.
class EligibilityTest : public ::testing::Test {
protected:
    // Each test gets its own TempDir, and TMP is pointed there before any check runs, so Log()
    // returns only the lines of the current test.
    void SetUp() override { SetEnvironmentVariableA("TMP", dir_.Path().c_str()); }
    std::string Log() const { return dir_.Read("OVSPsetup.LOG"); }
    TempDir dir_;
};

// eligible is the exact value IsEligible must return (1 or 0), and whyNot is compared with
// LastFinding().whyNot after that same call.
struct Case {
    const char* name;
    std::function<void(RegistrySandbox&)> machine;
    _UpdateStruct record;
    int eligible;
    const char* whyNot;   // the reason a reader of the decision is given ("" when eligible)
};

// Takes the record by value so that the shared Product(...) result is never changed; the table
// fills slots 0, 2 and 4.
_UpdateStruct WithSubKey(_UpdateStruct record, int slot, const char* key) {
    CopyToField(record.subRegKey[slot], sizeof record.subRegKey[slot], key);
    return record;
}

TEST_F(EligibilityTest, DecisionTable) {
    // Each factory captures its arguments by value and returns a lambda that writes into whichever
    // sandbox the loop passes, so a case never depends on another's registry.
    auto agent = [](uint8_t major, uint16_t build) {
        return [=](RegistrySandbox& s) { s.SetBinary(kProducts, "ClientAgentNT", Record(major, build)); };
    };
    // The cases show that Products = 2 refuses OPNF as installed with the Lotus Notes agent, while
    // 0 and 1 let the build range decide.
    auto opnf = [](DWORD build, DWORD type) {
        return [=](RegistrySandbox& s) {
            s.SetDword(CEligibility::kOpnfKey, "BuildNumber", build);
            s.SetDword(CEligibility::kOpnfKey, "Products", type);
        };
    };
    // a runs before b. Both write different keys, so the order only matters if they ever touch the
    // same value.
    auto both = [](std::function<void(RegistrySandbox&)> a, std::function<void(RegistrySandbox&)> b) {
        return [=](RegistrySandbox& s) {
            a(s);
            b(s);
        };
    };
    // A ProductName ending in lowercase "xp" is enough to refuse the NTagent product. The DBASQL
    // case shows that an XP name does not stop a different product.
    auto xpAgent = [](const char* name) {
        return [=](RegistrySandbox& s) { s.SetString(CEligibility::kClientAgentKey, "ProductName", name); };
    };
    auto nothing = [](RegistrySandbox&) {};
    // The parent of this path (…\Agents) must exist, and one of its children must contain
    // "NTAgent" with the same case. "NTAgent v7" matches, while "ntagent" and "Other" do not.
    const char* sub = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Agents\\NTAgent";
    auto agentsKey = [](const char* child) {
        return [=](RegistrySandbox& s) { s.CreateKey(std::string("SOFTWARE\\Orvindel\\Agents\\") + child); };
    };

    // The cases show these range rules. "1000,1200" admits builds 1000 through 1200, and a single
    // number like "1100" means 1100-1100. ",1200" has no minimum, and "0,0" admits nothing. Major
    // version 6 is refused as older than 7, but only when a range is given. OPNF without a range
    // falls back to 820-1500. Product codes match in any case ("opnf", "ntagent").
    const Case cases[] = {
        {"top of the range", agent(7, 1200), Product("NTagent", kDescriptor, "1000,1200"), 1, ""},
        {"above the range", agent(7, 1201), Product("NTagent", kDescriptor, "1000,1200"), 0,
         "build 1201 is above the range 1000-1200"},
        {"bottom of the range", agent(8, 1000), Product("NTagent", kDescriptor, "1000,1200"), 1, ""},
        {"major version 6", agent(6, 1100), Product("NTagent", kDescriptor, "1000,1200"), 0,
         "version 6 is older than 7"},
        {"range without minimum", agent(7, 3), Product("NTagent", kDescriptor, ",1200"), 1, ""},
        {"single build, equal", agent(7, 1100), Product("NTagent", kDescriptor, "1100"), 1, ""},
        {"single build, other", agent(7, 1101), Product("NTagent", kDescriptor, "1100"), 0,
         "build 1101 is above the range 1100-1100"},
        {"range 0,0", agent(7, 0), Product("NTagent", kDescriptor, "0,0"), 0, "the range 0-0 admits no build"},
        {"no range, old major", agent(6, 5), Product("NTagent", kDescriptor, ""), 1, ""},
        {"no product record", nothing, Product("NTagent", kDescriptor, ""), 0,
         "not installed: no product record ClientAgentNT under "
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products"},
        {"short product record",
         [](RegistrySandbox& s) { s.SetBinary(kProducts, "ClientAgentNT", std::vector<uint8_t>(48, 0)); },
         Product("NTagent", kDescriptor, ""), 0, "its product record ClientAgentNT holds 48 bytes, not 49"},
        {"sub-key matched by a part of its name", both(agent(7, 1100), agentsKey("NTAgent v7")),
         WithSubKey(Product("NTagent", kDescriptor, "1000,1200"), 2, sub), 1, ""},
        {"sub-key parent without a match", both(agent(7, 1100), agentsKey("Other")),
         WithSubKey(Product("NTagent", kDescriptor, "1000,1200"), 0, sub), 0,
         "no sub-key of HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Agents holds \"NTAgent\""},
        {"sub-key matched only in another case", both(agent(7, 1100), agentsKey("ntagent")),
         WithSubKey(Product("NTagent", kDescriptor, "1000,1200"), 0, sub), 0,
         "no sub-key of HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Agents holds \"NTAgent\""},
        {"sub-key parent missing", agent(7, 1100), WithSubKey(Product("NTagent", kDescriptor, ""), 4, sub), 0,
         "the key HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Agents is missing"},
        {"XP agent", both(agent(7, 1100), xpAgent("Universal Client Agent xp")),
         Product("NTagent", kDescriptor, "1000,1200"), 0,
         "the client agent installed is its XP edition, which this service pack does not update"},
        {"agent that is not XP", both(agent(7, 1100), xpAgent("Universal Client Agent")),
         Product("ntagent", kDescriptor, "1000,1200"), 1, ""},
        {"XP agent does not stop other products", both(agent(7, 1100), xpAgent("Agent XP")),
         Product("DBASQL", kDescriptor, "1000,1200"), 1, ""},
        {"OPNF at the default minimum", opnf(820, 1), Product("OPNF", "", ""), 1, ""},
        {"OPNF above the default maximum", opnf(1501, 1), Product("opnf", "", ""), 0,
         "build 1501 is above the range 820-1500"},
        {"OPNF installed by the Notes agent", opnf(900, 2), Product("OPNF", "", ""), 0,
         "it was installed only with the Lotus Notes agent, whose update updates it"},
        {"OPNF inside its own range", opnf(950, 0), Product("OPNF", "", "900,1000"), 1, ""},
        {"OPNF not installed", nothing, Product("OPNF", "", ""), 0,
         "not installed: no build number under HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\OV OPNF\\CurrentVersion"},
        {"NMX integration present",
         [](RegistrySandbox& s) { s.CreateKey("SOFTWARE\\Nmx\\Integration"); },
         WithSubKey(Product("NMXINT", "", ""), 0, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nmx\\Integration"), 1, ""},
        {"NMX integration as a plain key path",
         [](RegistrySandbox& s) { s.CreateKey("SOFTWARE\\Nmx\\Integration"); },
         WithSubKey(Product("NMXINT", "", ""), 0, "SOFTWARE\\Nmx\\Integration"), 1, ""},
        {"NMX integration absent", [](RegistrySandbox& s) { s.CreateKey("SOFTWARE\\Nmx"); },
         WithSubKey(Product("NMXINT", "", ""), 0, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nmx\\Integration"), 0,
         "the key HKEY_LOCAL_MACHINE\\SOFTWARE\\Nmx\\Integration is missing"},
        {"NMX without a key", nothing, Product("NMXINT", "", ""), 0, "the catalogue names no key for it"},
        {"other product without descriptor", opnf(900, 1), Product("DBASQL", "", ""), 0,
         "the catalogue names no product record for it"},
    };
    // Each case gets a new sandbox and a new CEligibility, so LastFinding reflects this record
    // alone and no key leaks into the next case.
    for (const Case& c : cases) {
        RegistrySandbox sandbox;
        c.machine(sandbox);
        CEligibility checks;
        EXPECT_EQ(checks.IsEligible(c.record), c.eligible) << c.name;
        EXPECT_EQ(checks.LastFinding().whyNot, c.whyNot) << c.name;
    }
    // Whatever the decision, every check that began in the trace log also ended there.
    const std::string log = Log();
    // The names must match the log text exactly; the OPNF and NMX checks are logged with "()" and
    // the other two without. starts > 0 proves that the table exercised each check at least once.
    for (const char* check : {"CCustomOption::CheckRegistry", "CCustomOption::CheckUpdateBuildNoRange",
                              "CCustomOption::CheckOpnfRegistry()", "CCustomOption::CheckNmxIntegration()"}) {
        size_t starts = 0, ends = 0;
        // The search resumes one character past each hit, so every occurrence is counted once; the
        // " - Start" and " - End" suffixes cannot overlap.
        for (size_t at = 0; (at = log.find(std::string(check) + " - Start", at)) != std::string::npos; ++at) ++starts;
        for (size_t at = 0; (at = log.find(std::string(check) + " - End", at)) != std::string::npos; ++at) ++ends;
        EXPECT_GT(starts, 0u) << check;
        EXPECT_EQ(ends, starts) << check;
    }
}

// Calls the individual checks directly and expects their log lines in order. Build 1201 over
// "1000,1200" gives 0, an empty range gives -1 from GetMinBuild, ",1500" gives 1500 from
// GetMaxBuild, and an absent OPNF key gives build 0.
TEST_F(EligibilityTest, DecisionsAreLogged) {
    RegistrySandbox sandbox;
    sandbox.SetBinary(kProducts, "ClientAgentNT", Record(7, 1201));
    CEligibility checks;
    EXPECT_EQ(checks.CheckRegistry(Product("NTagent", kDescriptor, "1000,1200")), 0);
    EXPECT_EQ(checks.GetMinBuild(Product("OPNF", "", "")), -1);
    EXPECT_EQ(checks.GetMaxBuild(Product("OPNF", "", ",1500")), 1500);
    EXPECT_EQ(checks.GetOpnfBuildNumber(), 0);
    const std::string log = Log();
    const char* expected[] = {
        "ProductDescritor Key = HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products\\ClientAgentNT",
        "KeyPath = SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Products\\",
        "Value = ClientAgentNT",
        "HIBYTE of NvVerNo = 7, Minimum Build No = 1000, Maximum Build No = 1200, Installed Build No = 1201. "
        "Don't Allow Upgrade.",
        "CCustomOption::GetMinBuild - No build range specified in Catalog.ini. Returning -1.",
        "Maximum Build No = 1500",
        "CCustomOption::GetOpnfBuildNumber() - Failed to open SOFTWARE\\Orvindel\\OV OPNF\\CurrentVersion registry "
        "key. REASON: ",
    };
    // Each search starts where the previous line was found, so the lines must appear in the listed
    // order. The last line stops at "REASON: " so that any system error text may follow.
    size_t at = 0;
    for (const char* line : expected) {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        if (found != std::string::npos) at = found;
    }
}

}  // namespace
