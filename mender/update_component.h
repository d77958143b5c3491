#pragma once
// What the environment check and the update step find out about the machine, for the steps after
// them: the product part being updated (CUpdateComponent), the run's component mask with a home
// directory per component bit, the SAP database kind and the SAP BACKINT directory. Process-wide,
// empty when the library is loaded.
#include <map>
#include <string>

class CUpdateComponent {
public:
    std::string m_strSetupProductName;
    std::string m_strRegistryProductName;
    std::string m_strSetupCode;
    int m_nMinBuild = 0;
    unsigned long m_dwComponentBit = 0;
    bool m_bExists = false;
};

struct CComponentState {
    CUpdateComponent m_component;
    unsigned long m_dwMask = 0;
    std::map<unsigned long, std::string> m_homeDirectories;   // by component bit, with a trailing backslash
    bool m_bSapOnOracle = false;
    bool m_bSapOnSql = false;
    std::string m_strSapBackintDirectory;

    bool Has(unsigned long bit) const { return (m_dwMask & bit) != 0; }
    std::string HomeDirectory(unsigned long bit) const {
        auto found = m_homeDirectories.find(bit);
        return found == m_homeDirectories.end() ? std::string() : found->second;
    }
    void Clear() { *this = CComponentState(); }
};

CComponentState& ComponentState();

// Component bits the copy preparation tests.
enum : unsigned long {
    kBitBase = 1,
    kBitSqlAgent = 2,
    kBitNtAgent = 4,
    kBitNasAgent = 16,
    kBitExchangeAgent = 64,
    kBitNotesAgent = 128,
    kBitInformixAgent = 256,
    kBitOracleAgent = 512,
    kBitSybaseAgent = 2048,
    kBitSapAgent = 4096,
    kBitDisasterRecovery = 16384,
    kBitSapSqlAgent = 131072,
    kBitOpenFiles = 1048576,
};
constexpr unsigned long kDatabaseAgentBits = kBitSqlAgent | kBitExchangeAgent | kBitSapSqlAgent | kBitInformixAgent |
                                             kBitSapAgent | kBitOracleAgent | kBitNotesAgent | kBitSybaseAgent;
