#pragma once
// CSettings: the settings record of one setup run. Built from the host's setup information record
// (or empty), completed from the machine by Initialize, then asked through its accessors. Nothing in
// it throws.
#include <string>

#include "tackle/setup_info.h"
#include "tackle/tackle_api.h"

class TACKLE_API CSettings {
public:
    // Component mask bits; the same mask serves installation and uninstallation.
    static constexpr unsigned long INSTALL_MANAGER = 0x1;
    static constexpr unsigned long INSTALL_SERVER = 0x2;
    static constexpr unsigned long INSTALL_ADMIN = 0x4;
    static constexpr unsigned long INSTALL_ALERT = 0x8;
    static constexpr unsigned long INSTALL_HSM = 0x10;
    static constexpr unsigned long INSTALL_NMX = 0x20;
    static constexpr unsigned long INSTALL_AV = 0x40;
    static constexpr unsigned long UNINSTALL_NORVALE = 0x7;
    static constexpr unsigned long UNINSTALL_ALERT = 0x8;
    // Database mask bits.
    static constexpr unsigned long INSTALL_SQL = 0x1;
    static constexpr unsigned long INSTALL_RAIMA = 0x2;
    static constexpr unsigned long UNINSTALL_SQL = 0x1;

    CSettings();
    // A null record gives the defaults (with the uninstall flag).
    CSettings(const tagSETUP_INFO* info, int uninstall);
    CSettings(const CSettings& other) = default;
    CSettings& operator=(const CSettings& other) = default;
    ~CSettings() = default;

    // Completes the record from the machine, in this order: the product-map library, the registry, the
    // ICF file, SETUP.INF, the alert version library, HOST.INI and the "-r" switch. Whatever is missing
    // leaves its fields at their defaults; never throws.
    void Initialize();

    // The alert version library that comes with a setup, in the running program's directory.
    static constexpr const char* kAlertVersionLibrary = "ALERTVER.DLL";
    // The product-map library of the suite.
    static constexpr const char* kProductMapLibrary = "PellProd.dll";

    // ---- What the host asked for ----
    int Uninstall() const { return m_bUninstall; }
    const char* Profile() const { return m_sProfile.c_str(); }
    const char* TraceFile() const { return m_sTraceFile.c_str(); }
    const char* SourcePath() const { return m_sSourcePath.c_str(); }
    const char* BatchFile() const { return m_sBatchFile.c_str(); }
    const char* MIFFile() const { return m_sMIFFile.c_str(); }
    int MIF() const { return m_bMIF; }
    int BatchOperation() const { return m_bBatchOperation; }
    int IgnoreErrors() const { return m_bIgnoreErrors; }
    int Trace() const { return m_bTrace; }
    const char* LogFile() const { return m_sLogFile.c_str(); }
    int RemoteSetup() const { return m_bRemoteSetup; }
    const char* RemoteHostServer() const { return m_sRemoteHostServer.c_str(); }
    int CustomSetup() const { return m_bCustomSetup; }
    int ExpressSetup() const { return m_bCustomSetup ? 0 : 1; }
    int Aborted() const { return m_bAborted; }
    const char* ProgramGroupName() const { return m_sProgramGroupName.c_str(); }
    int ConfigurationOnly() const { return m_bConfigurationOnly; }
    int Reboot() const { return m_bReboot; }
    const char* ProductName() const { return m_sProductName.c_str(); }
    const char* ProductShortName() const { return m_sProductShortName.c_str(); }
    const char* EditionName() const { return m_sEditionName.c_str(); }
    const char* Product() const { return m_sProduct.c_str(); }
    const char* ComponentCode() const { return m_sComponentCode.c_str(); }
    int IsUpgrade() const { return m_bUpgrade; }
    int IsCopyOnlyMode() const { return m_bCopyOnly; }

    // ---- What was found on the machine ----
    const char* RegisteredUser() const { return m_sRegisteredUser.c_str(); }
    const char* RegisteredCompany() const { return m_sRegisteredCompany.c_str(); }
    int NorvaleExists() const { return m_bNorvaleExists; }
    int AlertExists() const { return m_bAlertExists; }
    int NewAlertExists() const { return m_bNewAlertExists; }
    int VaxtrelExists() const { return m_bVaxtrelExists; }
    int ClientAgentExists() const { return m_bClientAgentExists; }
    int QueueExists() const { return m_bQueueExists; }
    int DBExists() const { return m_bDBExists; }
    const char* CurrentNorvalePath() const { return m_sCurrentNorvalePath.c_str(); }
    const char* CurrentAlertPath() const { return m_sCurrentAlertPath.c_str(); }
    const char* CurrentClientAgentPath() const { return m_sCurrentClientAgentPath.c_str(); }
    const char* NorvalePath() const { return m_sNorvalePath.c_str(); }
    const char* AlertPath() const { return m_sAlertPath.c_str(); }
    const char* ClientAgentPath() const { return m_sClientAgentPath.c_str(); }
    const char* SystemAccountServer() const { return m_sSystemAccountServer.c_str(); }
    const char* SystemAccountDomain() const { return m_sSystemAccountDomain.c_str(); }
    const char* SystemAccountName() const { return m_sSystemAccountName.c_str(); }
    const char* SystemAccountPassword() const { return m_sSystemAccountPassword.c_str(); }
    int HSMAvailable() const { return m_bHSMAvailable; }
    int NMXFWAvailable() const { return m_bNMXFWAvailable; }
    const char* NMXFWSetupFileName() const { return m_sNMXFWSetupFileName.c_str(); }
    const char* LaunchSetupProductName() const { return m_sLaunchSetupProductName.c_str(); }
    const char* LaunchSetupFileName() const { return m_sLaunchSetupFileName.c_str(); }
    int ReplaceAlert() const { return m_bReplaceAlert; }
    long ProductType() const { return m_nProductType; }
    int ProductSubType() const { return m_nProductSubType; }
    int RAIDAvailable() const { return m_bRAIDAvailable; }
    int ChangerAvailable() const { return m_bChangerAvailable; }
    int OverwriteDB() const { return m_bOverwriteDB; }
    int DeleteQueue() const { return m_bDeleteQueue; }
    int AutoStartServices() const { return m_bAutoStartServices; }
    unsigned long InstallDBType() const { return m_dwDatabaseType; }
    unsigned long ComponentMask() const { return m_dwComponents; }
    unsigned long DatabaseMask() const { return m_dwDatabase; }

    // ---- Component queries ----
    int InstallManager() const { return Has(INSTALL_MANAGER); }
    int InstallServer() const { return Has(INSTALL_SERVER); }
    int InstallAdmin() const { return Has(INSTALL_ADMIN); }
    int InstallAlert() const { return Has(INSTALL_ALERT); }
    int InstallHSM() const { return Has(INSTALL_HSM); }
    int InstallNMX() const { return Has(INSTALL_NMX); }
    int InstallAV() const { return Has(INSTALL_AV); }
    int InstallNorvale() const { return (m_dwComponents & UNINSTALL_NORVALE) != 0 ? 1 : 0; }
    int UninstallNorvale() const { return (m_dwComponents & UNINSTALL_NORVALE) == UNINSTALL_NORVALE ? 1 : 0; }
    int UninstallAlert() const { return Has(UNINSTALL_ALERT); }
    int InstallSQL() const { return (m_dwDatabase & INSTALL_SQL) != 0 ? 1 : 0; }
    int UninstallSQL() const { return (m_dwDatabase & UNINSTALL_SQL) != 0 ? 1 : 0; }
    int InstallRAIMA() const { return (m_dwDatabase & INSTALL_RAIMA) != 0 ? 1 : 0; }
    // No backup server (alert) yet, or the chosen path differs from the current one (case counts).
    int NewNorvaleInstall() const;
    int NewAlertInstall() const;
    // Kilobytes the chosen components need; 0 when none is chosen.
    int DiskSpaceNeeded() const;

    // ---- Setters ----
    void Abort() { m_bAborted = 1; }
    void Reboot(int reboot) { m_bReboot = reboot; }
    void ProductType(long type) { m_nProductType = type; }
    void ProductSubType(int subType) { m_nProductSubType = subType; }
    void RegisteredUser(const char* user) { m_sRegisteredUser = Str(user); }
    void RegisteredCompany(const char* company) { m_sRegisteredCompany = Str(company); }
    void OverwriteDB(int overwrite) { m_bOverwriteDB = overwrite; }
    void ReplaceAlert(int replace) { m_bReplaceAlert = replace; }
    void DeleteQueue(int remove) { m_bDeleteQueue = remove; }
    void SystemAccountServer(const char* text) { m_sSystemAccountServer = Str(text); }
    void SystemAccountDomain(const char* text) { m_sSystemAccountDomain = Str(text); }
    void SystemAccountName(const char* text) { m_sSystemAccountName = Str(text); }
    void SystemAccountPassword(const char* text) { m_sSystemAccountPassword = Str(text); }
    void AutoStartServices(int autoStart) { m_bAutoStartServices = autoStart; }
    void InstallDBType(unsigned long type) { m_dwDatabaseType = type; }
    // Stored with exactly one trailing backslash unless empty.
    void NorvalePath(const char* path);
    void AlertPath(const char* path);
    void ClientAgentPath(const char* path);

    // Component setters: nonzero adds, zero removes.
    void InstallManager(int add);
    void InstallServer(int add);   // adds the admin too
    void InstallAdmin(int add);
    void InstallAlert(int add);
    void InstallAV(int add);
    void InstallHSM(int add);   // only when HSM is available (adds the manager too)
    void InstallNMX(int add);   // only with the NMX framework and not in a batch run (adds the manager too)
    void UninstallNorvale(int add);
    void UninstallAlert(int add);
    void InstallSQL(int add);
    void UninstallSQL(int add);
    void InstallRAIMA(int add);
    // 0 (express) also selects server, manager, alert and admin, and HSM and NMX where available.
    void CustomSetup(int custom);

private:
    static std::string Str(const char* text) { return text ? text : ""; }
    int Has(unsigned long bit) const { return (m_dwComponents & bit) != 0 ? 1 : 0; }
    void Component(unsigned long add, unsigned long remove, int on);
    void Database(unsigned long bit, int on);
    void InitializeFromMachine();
    void DetectRemoteSetup();

    int m_bUninstall = 0;
    std::string m_sProfile;
    std::string m_sTraceFile;
    std::string m_sSourcePath;
    std::string m_sBatchFile;
    std::string m_sMIFFile;
    int m_bMIF = 0;
    int m_bBatchOperation = 0;
    int m_bIgnoreErrors = 0;
    int m_bTrace = 0;
    std::string m_sLogFile;
    int m_bRemoteSetup = 0;
    std::string m_sRemoteHostServer;
    int m_bCustomSetup = 0;
    int m_bAborted = 0;
    std::string m_sProgramGroupName;
    int m_bConfigurationOnly = 0;
    int m_bReboot = 0;
    std::string m_sProductName;
    std::string m_sProductShortName;
    std::string m_sEditionName;
    std::string m_sProduct;
    std::string m_sComponentCode;
    int m_bUpgrade = 0;
    std::string m_sRegisteredUser;
    std::string m_sRegisteredCompany;
    int m_bNorvaleExists = 0;
    int m_bAlertExists = 0;
    int m_bNewAlertExists = 0;
    int m_bVaxtrelExists = 0;
    int m_bClientAgentExists = 0;
    std::string m_sCurrentNorvalePath;
    std::string m_sCurrentAlertPath;
    std::string m_sCurrentClientAgentPath;
    std::string m_sNorvalePath;
    std::string m_sAlertPath;
    std::string m_sClientAgentPath;
    std::string m_sSystemAccountServer;
    std::string m_sSystemAccountDomain;
    std::string m_sSystemAccountName;
    std::string m_sSystemAccountPassword;
    unsigned long m_dwComponents = 0;
    int m_bHSMAvailable = 0;
    int m_bNMXFWAvailable = 0;
    std::string m_sNMXFWSetupFileName;
    std::string m_sLaunchSetupProductName;
    std::string m_sLaunchSetupFileName;
    int m_bReplaceAlert = 0;
    long m_nProductType = 0;
    int m_nProductSubType = 0;
    int m_bRAIDAvailable = 0;
    int m_bChangerAvailable = 0;
    unsigned long m_dwDatabase = 2;
    int m_bOverwriteDB = 0;
    int m_bDBExists = 0;
    int m_bDeleteQueue = 0;
    int m_bQueueExists = 0;
    int m_bAutoStartServices = 0;
    int m_bCopyOnly = 0;
    unsigned long m_dwDatabaseType = 2;
};
