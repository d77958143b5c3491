#pragma once
// What the update step leaves for the service step: the running-services mask (which of the suite's
// services it found running) and whether the patch's copy of the universal agent's administration
// program is to be removed. Process-wide, empty when the library is loaded.
#include <string>
#include <vector>

// Bits of the running-services mask.
enum : unsigned long {
    kRunningMessageEngine = 1,
    kRunningDatabaseEngine = 2,
    kRunningJobEngine = 4,
    kRunningTapeEngine = 8,
    kRunningDiscovery = 32,
    kRunningUniversalAgent = 64,
    kRunningSnmp = 128,
};

struct CServiceRunState {
    unsigned long m_dwRunningServices = 0;
    // The services the update step stopped, by service name, in the order it stopped them.
    std::vector<std::string> m_stoppedServices;
    bool m_bRemoveAdminDotExe = false;
    void Clear() { *this = CServiceRunState(); }
};
CServiceRunState& ServiceRunState();
