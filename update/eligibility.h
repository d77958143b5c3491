#pragma once
// Whether a catalogue product is installed on this machine at a build the service pack may update.
// These are the product page's checks; the page (and the unattended road) use them through this class.
// They read HKEY_LOCAL_MACHINE only and change nothing; every decision is written to the trace log.
#include <windows.h>

#include <string>

#include "tackle/product_struct.h"
#include "update/update_struct.h"

class CEligibility {
public:
    static const char kOpnfKey[];          // the open-files agent's key
    static const char kClientAgentKey[];   // options of the installed client agent

    // What the last check found, for a reader (the plan): the installed build it compared, when it
    // read one, and why the product may not be updated ("" when it may).
    struct Finding {
        bool buildRead = false;
        int installedBuild = 0;
        int majorVersion = 0;   // of a product record; 0 for the open-files agent
        std::string whyNot;
    };

    virtual ~CEligibility() = default;

    // Installed (product record readable, every sub-registry key present) and inside the build range;
    // products without a descriptor are decided by the OPNF and NMXINT rules, any other is not eligible.
    int CheckRegistry(_UpdateStruct record);
    int CheckUpdateBuildNoRange(tagProductStruct installed, _UpdateStruct record);
    int GetMinBuild(_UpdateStruct record);   // -1 without a range
    int GetMaxBuild(_UpdateStruct record);   // -1 without a range
    int CheckOpnfRegistry(_UpdateStruct record);
    int CheckNmxIntegration(_UpdateStruct record);
    int GetOpnfBuildNumber();
    int GetOpnfProductType();
    // The installed client agent is the XP edition ("ProductName" ends in "XP", any case).
    int IsXPagent();

    // CheckRegistry, and not the NTagent product while the XP edition of the agent is installed.
    int IsEligible(const _UpdateStruct& record);

    // Filled by CheckRegistry and IsEligible (each starts it afresh).
    const Finding& LastFinding() const { return finding_; }

private:
    // CheckRegistry's check of the product record and sub-registry keys; *described is false for a
    // product without a descriptor, which its own rule decides.
    int CheckDescribedProduct(const _UpdateStruct& record, bool* described);
    int ReadOpnfValue(const char* function, const char* value);

    Finding finding_;
};
