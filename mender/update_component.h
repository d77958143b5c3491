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
    // One folder per slot, each with a trailing backslash. Several bits share a slot (every option of
    // the server lives in the server's folder); a bit without a slot has no folder.
    std::map<unsigned long, std::string> m_homeDirectories;
    bool m_bSapOnOracle = false;
    bool m_bSapOnSql = false;
    bool m_bDatabaseAgent = false;   // the setup is a database agent's
    bool m_bOpenFiles = false;       // the setup is the open-files agent's
    std::string m_strSapBackintDirectory;

    bool Has(unsigned long bit) const { return (m_dwMask & bit) != 0; }
    std::string HomeDirectory(unsigned long bit) const;
    void SetHomeDirectory(unsigned long bit, const std::string& folder);
    void Clear() { *this = CComponentState(); }
};

CComponentState& ComponentState();

// The slot that keeps a component bit's home folder (0: none).
unsigned long HomeDirectorySlot(unsigned long bit);

// Component bits of the mask, named as the later steps' trace lines name them.
enum : unsigned long {
    kBitBase = 1,                 // BASE: the backup server
    kBitSqlAgent = 2,             // SQLDBA_INSTALLED
    kBitNtAgent = 4,              // NTAGENT_INSTALLED
    kBitSlot8 = 8,
    kBitNasAgent = 16,            // NASAGENT_INSTALLED
    kBitW95Agent = 32,
    kBitExchangeAgent = 64,       // EXCHDBA_INSTALLED
    kBitNotesAgent = 128,         // NOTESDBA_INSTALLED
    kBitOracleAgent = 256,        // ORADBA_INSTALLED
    kBitOracleServerless = 512,
    kBitOracleFastrax = 1024,
    kBitOracleTimeFinder = 2048,
    kBitSapAgent = 4096,          // SAPDBA_INSTALLED
    kBitSiloOption = 8192,
    kBitDisasterRecovery = 16384,
    kBitIbm3494Option = 32768,
    kBitChangerOption = 65536,
    kBitInformixAgent = 131072,
    kBitImageOption = 262144,
    kBitServerlessBackup = 524288,
    kBitOpenFiles = 1048576,
    kBitSanOption = 2097152,
    kBitSlot4194304 = 4194304,
};
constexpr unsigned long kDatabaseAgentBits = kBitSqlAgent | kBitExchangeAgent | kBitInformixAgent | kBitOracleAgent |
                                             kBitSapAgent | kBitOracleServerless | kBitNotesAgent |
                                             kBitOracleTimeFinder;
