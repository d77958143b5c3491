#pragma once
// CSetupIcf: the answer file of an unattended setup (an initialisation file). Each getter reads its
// entry with a default, looking through the sections of the older file layouts first; the setters
// write the newest layout. String getters return the address of a buffer of the object, which the next
// call of the same getter overwrites (the client agent's and every database agent's path share one).
#include <cstddef>
#include <initializer_list>
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CSetupIcf {
public:
    explicit CSetupIcf(const char* file = nullptr);
    CSetupIcf(const CSetupIcf& other) = default;
    CSetupIcf& operator=(const CSetupIcf& other) = default;
    ~CSetupIcf() = default;

    // Finds the file (the given one, else SETUP.ICF beside the running program) and resets every cached
    // answer to its value for a missing file. Returns the exists flag.
    int Init(const char* file);
    int Exists() const { return exists_; }
    const char* FileName() const { return path_.c_str(); }

    static const char* DefaultICFFileName() { return "SETUP.ICF"; }
    static const char* DefaultAlertPath() { return "C:\\ALERT"; }
    static const char* DefaultNorvalePath() { return ""; }
    static const char* DefaultAgentNTPath() { return ""; }
    static const char* DefaultAgent95Path() { return ""; }

    // Text entries.
    const char* FullName();
    int FullName(const char* text);
    const char* CompanyName();
    int CompanyName(const char* text);
    const char* NorvalePath();
    int NorvalePath(const char* text);
    const char* AlertPath();
    int AlertPath(const char* text);
    const char* ClientAgentPath();
    int ClientAgentPath(const char* text);
    int AgentPath(const char* text);   // the same entry as ClientAgentPath(const char*)
    const char* DBAOraPath();
    int DBAOraPath(const char* text);
    const char* DBASqlPath();
    int DBASqlPath(const char* text);
    const char* DBAExchPath();
    int DBAExchPath(const char* text);
    const char* DBANotePath();
    int DBANotePath(const char* text);
    const char* DBAInfoPath();
    int DBAInfoPath(const char* text);
    const char* DBASybasePath();
    int DBASybasePath(const char* text);
    const char* DBAIngresPath();
    int DBAIngresPath(const char* text);
    const char* DBASapSqlPath();
    int DBASapSqlPath(const char* text);
    const char* DBASapOraPath();
    int DBASapOraPath(const char* text);
    const char* SystemAccountDomain();
    int SystemAccountDomain(const char* text);
    const char* SystemAccountServer();
    int SystemAccountServer(const char* text);
    const char* SystemAccountUser();
    int SystemAccountUser(const char* text);
    const char* SystemAccountPassword();
    int SystemAccountPassword(const char* text);
    const char* NVDomainName();
    int NVDomainName(const char* text);
    const char* PriNVDomainName();
    int PriNVDomainName(const char* text);
    const char* SecNVDomainName();
    int SecNVDomainName(const char* text);
    const char* NVDomainUserName();
    int NVDomainUserName(const char* text);
    const char* NVDomainPassword();
    int NVDomainPassword(const char* text);
    const char* SiteName();
    int SiteName(const char* text);
    const char* SystemID();
    int SystemID(const char* text);
    const char* LocalLUAlias();
    int LocalLUAlias(const char* text);
    const char* PartnerLUAlias();
    int PartnerLUAlias(const char* text);
    const char* LanguageID();
    int LanguageID(const char* text);

    // Flags (setters write "1" for nonzero, "0" for zero).
    int InstallManager();
    int InstallManager(int value);
    int InstallServer();
    int InstallServer(int value);
    int InstallAdmin();
    int InstallAdmin(int value);
    int InstallAlert();
    int InstallAlert(int value);
    int InstalliHerald();
    int InstalliHerald(int value);
    int InstallCPM();
    int InstallCPM(int value);
    int InstallAV();
    int InstallAV(int value);
    int InstallHSM();
    int InstallHSM(int value);
    int InstallDRWiz();
    int InstallDRWiz(int value);
    int InstallSANWiz();
    int InstallSANWiz(int value);
    int InstallNMX() { return 0; }               // the file has no entry for the NMX framework
    int InstallNMX(int /*value*/) { return 0; }
    int OverwriteDB();
    int OverwriteDB(int value);
    int OverwriteJobQueue();
    int OverwriteJobQueue(int value);
    int SQLDB();
    int SQLDB(int value);
    int UpgradeIE();
    int UpgradeIE(int value);
    int UninstallNorvale();
    int UninstallNorvale(int value);
    int UninstallAlert();
    int UninstallAlert(int value);
    int CreateNVDomain();
    int CreateNVDomain(int value);
    int SaveNVDomainPWD();
    int SaveNVDomainPWD(int value);

    // The sub type "ProdSubType" of section "Install": 0 to 4, else -1.
    int GetProductSubType();

    // The entry's text as written, copied into buf (size bytes, terminator included); nonzero when
    // any text was read, 0 without a file.
    int InstallManager(char* buf, unsigned long size);
    int InstallServer(char* buf, unsigned long size);
    int InstallAdmin(char* buf, unsigned long size);
    int InstallAV(char* buf, unsigned long size);
    int InstalliHerald(char* buf, unsigned long size);
    int InstallCPM(char* buf, unsigned long size);
    int InstallDRWiz(char* buf, unsigned long size);
    int InstallSANWiz(char* buf, unsigned long size);

    // Generic access. GetInt reads with default 0 and returns 0 without a file, else 1. GetString reads
    // at most as many characters as buf holds text now (its current length) and returns how many it read.
    int WriteString(const char* section, const char* key, const char* text);
    int WriteInt(const char* section, const char* key, int value);
    int GetInt(const char* section, const char* key, int* out);
    int GetString(const char* section, const char* key, char* buf);

private:
    struct Source {
        const char* section;
        const char* key;
    };

    static constexpr size_t kNameSize = 256;
    static constexpr size_t kPathSize = 260;
    static constexpr size_t kShortSize = 48;
    static constexpr size_t kPasswordSize = 49;   // 48 characters and the terminator
    static constexpr size_t kLanguageSize = 10;

    int FindFile();
    void ResetCache();
    const char* ReadText(char* buf, size_t size, std::initializer_list<Source> sources,
                         const char* fallback);
    const char* ReadPassword(char* buf, std::initializer_list<Source> plain, Source scrambled);
    int ReadFlag(int* cache, std::initializer_list<Source> sources, int fallback);
    int ReadRawText(char* buf, unsigned long size, std::initializer_list<Source> sources);
    int Write(const char* section, const char* key, const char* text);
    int WriteFlag(const char* section, const char* key, int value);
    int WritePassword(const char* section, const char* key, const char* text);

    std::string path_;
    int exists_ = 0;

    char fullName_[kNameSize];
    char companyName_[kNameSize];
    char norvalePath_[kPathSize];
    char alertPath_[kPathSize];
    char agentPath_[kPathSize];   // client agent and every database agent
    char systemDomain_[kShortSize];
    char systemServer_[kShortSize];
    char systemUser_[kShortSize];
    char systemPassword_[kPasswordSize];
    char nvDomainName_[kShortSize];
    char priNVDomainName_[kShortSize];
    char secNVDomainName_[kShortSize];
    char nvDomainUserName_[kShortSize];
    char nvDomainPassword_[kPasswordSize];
    char siteName_[kShortSize];
    char systemID_[kShortSize];
    char localLUAlias_[kShortSize];
    char partnerLUAlias_[kShortSize];
    char languageID_[kLanguageSize];

    int installManager_ = 1;
    int installServer_ = 1;
    int installAdmin_ = 1;
    int installAlert_ = 1;
    int installiHerald_ = 1;
    int installCPM_ = 0;
    int installAV_ = 1;
    int installHSM_ = 1;
    int installDRWiz_ = 1;
    int installSANWiz_ = 1;
    int overwriteDB_ = 0;
    int overwriteJobQueue_ = 0;
    int sqlDB_ = 0;
    int upgradeIE_ = 0;
    int uninstallNorvale_ = 1;
    int uninstallAlert_ = 1;
    int createNVDomain_ = 1;
    int saveNVDomainPWD_ = 1;
};
