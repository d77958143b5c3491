#pragma once
// The suite's registry: where the installed products are registered, where the backup server keeps
// its directories and components, and how the keys of older product generations are found. Every
// lookup walks its chain of keys from the newest generation to the oldest and stops at the first hit.
//
// Static operations work on the local HKEY_LOCAL_MACHINE (or a root the caller passes); members read
// through the object's machine key, which may be another machine's registry.
#include <windows.h>

#include <string>
#include <vector>

#include "tackle/product_struct.h"
#include "tackle/tackle_api.h"

class CSetupInf;
class CSettings;

class TACKLE_API CPellRegistry {
public:
    // What the backup server's set-up (Write, Delete) and the construction take from a setup run's
    // settings; the constructor taking the settings fills it.
    struct SetupValues {
        std::string logFile;
        long productType = 0;
        int productSubType = 0;
        int copyOnly = 0;
        int uninstall = 0;
        int uninstallNorvale = 0;   // manager, server and admin chosen: removed when the run uninstalls
        std::string registeredUser;
        std::string registeredCompany;
        std::string norvalePath;    // the server's directory, ending in a backslash
        std::string alertPath;
        int installManager = 0;
        int installServer = 0;
        int installAdmin = 0;
        unsigned long databaseType = 2;
        std::string componentCode;
        std::string productName;
        std::string systemAccountServer;
        std::string systemAccountDomain;
        std::string systemAccountName;
        std::string systemAccountPassword;
    };

    enum : unsigned long {
        kStateSettings = 0x20006,   // constructed with settings: may write
        kStateRead = 0x20019,       // added by Read
    };

    // read nonzero: Read at once. machine null or the local name: the local registry.
    explicit CPellRegistry(int read = 0, const char* machine = nullptr);
    // From a setup run's settings (what the set-up needs of them is kept); write nonzero: Write at once.
    CPellRegistry(CSettings& settings, int write, const char* machine = nullptr);
    CPellRegistry(const CPellRegistry& other);
    CPellRegistry& operator=(const CPellRegistry& other);
    ~CPellRegistry();

    // Reads the cached directories, names and the backup server's record; adds kStateRead.
    int Read();
    unsigned long State() const { return m_dwState; }
    const SetupValues& Settings() const { return m_settings; }
    HKEY MachineKey() const { return m_hMachineKey; }
    const char* MachineName() const { return m_sMachine.c_str(); }

    // ---- Root strings (class-wide, set again by every construction) --------------------------------
    static std::string m_sPellamarKey;   // company key
    static const char* GetNorvaleKey();
    static const char* GetNorvaleBaseKey();
    static const char* GetProductsKey();
    static const char* GetAgentKey();
    static const char* GetLumoraProdKey();
    static const char* GetLumoraProdRootKey();
    static const char* GetLumoraProdName();
    static const char* OldPellamarKey();
    static const char* OldNorvaleKey();
    static const char* OldNorvaleBaseKey();
    static const char* OldProductsKey();
    static const char* OldAgentKey();

    // ---- Product records ---------------------------------------------------------------------------
    // root null: the object's machine key.
    int GetProductInfo(const char* name, tagProductStruct* out, HKEY root = nullptr) const;
    int IsProductInstalled(const char* name, HKEY root) const;
    int IsProductInstalled(const char* name) const;
    int IsProductInstalled(const char* name, unsigned short major, unsigned short minor) const;
    // Field of the record; the value of the last successful call when the product isn't found.
    unsigned short GetBuildNumber(const char* name);
    unsigned short GetVersionNumber(const char* name);
    unsigned char GetSubType(const char* name);
    unsigned long GetProductCode(const char* name);

    tagProductStruct GetNorvaleProductInfo();
    static int GetNorvaleProductInfo(tagProductStruct* out, HKEY root);
    unsigned short GetNorvaleBuildNumber();
    unsigned short GetNorvaleVersionNumber();
    unsigned char GetNorvaleSubType();
    unsigned long GetNorvaleProductCode();
    unsigned long GetNorvaleUserLevel();
    int IsNorvaleInstalled();

    static int RegisterProduct(const char* name, const tagProductStruct* record);
    static void UnregisterProduct(const char* name);
    static void UnregisterPellamarProduct(const char* name);
    int SavePerviousRegisterProduct(const char* name, unsigned short major, unsigned short minor);
    // The installed build of name lies inside the update range SETUP.INF gives for product.
    int AllowProductUpdate(const char* name, const char* product);
    int AllowProductUpdate(const char* name, const char* product, CSetupInf inf);

    // ---- Directories and names ---------------------------------------------------------------------
    // Static forms: nonzero on success, *size becomes the length copied; root null: local machine.
    // Member forms: cached in the object, unchanged when the lookup fails.
    static int GetNorvaleHomeDir(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetNorvaleDBDir(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetNorvaleLogDir(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetNorvaleTempDir(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetAlertHomeDir(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetAgentHomeDir(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetRegisteredOwner(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetRegisteredOrganization(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetNorvaleUserName(char* out, unsigned long* size, HKEY root = nullptr);
    static int GetNorvaleOrganization(char* out, unsigned long* size, HKEY root = nullptr);
    const char* GetNorvaleHomeDir();
    const char* GetNorvaleDBDir();
    const char* GetNorvaleLogDir();
    const char* GetNorvaleTempDir();
    const char* GetAlertHomeDir();
    const char* GetClientAgentHomeDir();
    const char* GetRegisteredOwner();
    const char* GetRegisteredOrganization();
    static int GetDBAgentHomeDir(const std::string& path, char* out, unsigned long* size, int current,
                                 HKEY root = nullptr);
    static int GetAlertBuildNumber(unsigned short* out, HKEY root = nullptr);
    unsigned long GetAlertBuildNumber();

    // ---- Keys and values under the product key and the company key ---------------------------------
    static int AddNorvaleKey(const std::string& sub);
    static int DeleteNorvaleKey(const std::string& sub);
    static int SetNorvaleKeyValue(const std::string& sub, const std::string& value, unsigned long type,
                                  const unsigned char* data, unsigned long size);
    static int QueryNorvaleKeyValue(const std::string& sub, const std::string& value, unsigned long* type,
                                    unsigned char* data, unsigned long* size, HKEY root = nullptr);
    static int AddPellamarKey(const std::string& sub);
    static int DeletePellamarKey(const std::string& sub);
    static int SetPellamarKeyValue(const std::string& sub, const std::string& value, unsigned long type,
                                   const unsigned char* data, unsigned long size);
    static int QueryPellamarKeyValue(const std::string& sub, const std::string& value, unsigned long* type,
                                     unsigned char* data, unsigned long* size, HKEY root = nullptr);

    // ---- Housekeeping ------------------------------------------------------------------------------
    static int IncrementSharedDLLCount(const char* path, int keep);
    static long DecrementSharedDLLCount(const char* path);
    static int DeleteUninstallKey(const char* name);
    static int CreateUninstallKey(const char* name, const char* display, const char* command);
    static int DeleteAgentSubKeys(const std::string& path, int current);
    static int DeleteSubKeys(HKEY key, const char* sub);
    int DeleteNorvaleSNMPKey();
    static int SetSNMPRegistry(const char* path);
    static int DeleteSNMPRegistry(const char* path);
    static int SetEnvironmentVariableA(const char* name, const char* value);
    static int GetEnvironmentVariableA(const char* name, char* out, unsigned long* size);
    static int DeleteEnvironmentVariable(const char* name);
    static int SetEventLogApplication(const char* name, const char* file, unsigned long types);
    static int UpdateRPCImagePath(const std::string& path);
    static int ExistOther_DBAgents(const std::string& path, int current, std::string& found);
    static int DeleteNorvaleBranch(int all);
    static int DeletePellamarBranch(int all);
    static int DeleteDynamicKey();

    // ---- Components of the backup server -----------------------------------------------------------
    int IsNorvaleServerInstalled() const;
    int IsNorvaleManagerInstalled() const;
    int IsNorvaleAdminInstalled() const;
    int IsNorvaleHeraldInstalled() const;
    int IsNorvaleCPMInstalled() const;
    int IsDRWizInstalled() const;
    int IsSANWizInstalled() const;
    static int IsNorvaleServerInstalled(HKEY root);
    static int IsNorvaleManagerInstalled(HKEY root);
    static int IsNorvaleAdminInstalled(HKEY root);
    static int IsNorvaleHeraldInstalled(HKEY root);
    static int IsNorvaleCPMInstalled(HKEY root);
    static int IsDRWizInstalled(HKEY root);
    static int IsSANWizInstalled(HKEY root);

    // ---- The backup server's own set-up (state kStateSettings only) --------------------------------
    int Write();
    int Delete();
    int SetNorvaleUser();
    int SetNorvaleCompany();
    int SetNorvaleHomeDir();
    int SetNorvaleDBDir();
    int SetNorvaleLogDir();
    int SetNorvaleTempDir();
    int SetNorvaleManager();
    int SetNorvaleServer();
    int SetNorvaleAdmin();
    int SetNorvaleEnvironmentVariables();
    int SetOVITProduct();
    int SetNorvaleDatabase();
    int CreateNorvaleSNMPKey();
    int CreateNorvaleUninstallKey();
    int SetNorvaleShellExtension();
    int SetAlertCurrentBuild();
    int SetAlertCurrentBuildNumber();
    int SetAlertInstallDate();
    int SetAlertRegisteredOwner();
    int SetAlertRegisteredOrganization();
    int SetAlertHomeDir();
    int SetAlertLogDir();
    int SetAlertControlDir();
    int SetAlertEventLogDir();
    int SetAlertCompany();
    int SetAlertLocation();
    int SetAlertEventLog();

    // Static forms of the set-up writers (on the local machine).
    static int SetNorvaleUser(const char* name);
    static int SetNorvaleCompany(const char* company);
    static int SetNorvaleHomeDir(const char* path);
    static int SetNorvaleDBDir(const char* path);
    static int SetNorvaleLogDir(const char* path);
    static int SetNorvaleTempDir(const char* path);
    static int SetNorvaleManager(int installed);
    static int SetNorvaleServer(int installed);
    static int SetNorvaleAdmin(int installed);
    static int SetNorvaleDatabase(unsigned long type, const char* databaseDir);
    static int CreateNorvaleSNMPKey(const char* serverPath);
    static int CreateNorvaleUninstallKey(const char* productName, const char* serverPath);
    static int SetNorvaleShellExtension(const char* serverPath);
    static int DeleteNorvaleShellExtension();
    static int SetAlertValue(const char* name, const char* value);
    static int SetAlertValue(const char* name, unsigned long value);
    static int SetAlertPathValue(const char* name, const char* path);
    static int SetAlertEventLog(const char* alertProgram);

private:
    void Construct(const char* machine, int flag);
    void CopyFrom(const CPellRegistry& other);
    void CloseMachineKey();
    HKEY Root(HKEY root) const { return root ? root : m_hMachineKey; }
    bool CanWrite() const { return (m_dwState & kStateSettings) == kStateSettings; }
    static int ComponentInstalled(HKEY root, const char* value);
    const char* CacheDirectory(int (*lookup)(char*, unsigned long*, HKEY), std::string* cache);
    void AppendLog(const char* line) const;

    unsigned long m_dwState = 0;
    std::string m_sRegisteredOrganization;
    std::string m_sRegisteredOwner;
    std::string m_sHomeDir;
    std::string m_sDBDir;
    std::string m_sLogDir;
    std::string m_sTempDir;
    std::string m_sAlertHomeDir;
    std::string m_sClientAgentHomeDir;
    unsigned long m_dwUserLevel = 0;
    unsigned long m_dwProductCode = 0;
    unsigned short m_wVersionNumber = 0;
    unsigned short m_wBuildNumber = 0;
    unsigned long m_dwLastProductCode = 0;
    unsigned short m_wLastVersionNumber = 0;
    unsigned short m_wLastBuildNumber = 0;
    unsigned short m_wAlertBuildNumber = 0;
    SetupValues m_settings;
    HKEY m_hMachineKey = HKEY_LOCAL_MACHINE;
    bool m_bRemoteKey = false;
    tagProductStruct m_product;
    unsigned char m_bySubType = 0;
    unsigned char m_byLastSubType = 255;
    std::string m_sMachine;
};
