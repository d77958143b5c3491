#pragma once
// SETUP.INF, the description file beside a product's setup program: product and sub type, the optional
// components on the medium, the builds an update applies to, and further file names. Read through the
// initialisation-file functions; every answer is kept, so a later read that yields nothing returns the
// value found before.
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CSetupInf {
public:
    // Looks for SETUP.INF beside the running program.
    CSetupInf();
    CSetupInf(const CSetupInf& other);
    CSetupInf& operator=(const CSetupInf& other);
    virtual ~CSetupInf();

    // Uses `path` (null or empty: SETUP.INF beside the running program) and finds it again. Returns 1.
    int SetNorvalesetupINFName(const char* path);
    // Makes the stored path whole, makes its folder the process's current directory (relative names in
    // the file and in the later steps of a setup are found from there) and returns 1 when the file exists.
    int FindFile();

    const char* GetFileName() const { return m_sPath.c_str(); }
    int IsFileFound() const { return m_bFileFound; }

    int IsHSMAvailable();
    int IsNMXFWAvailable();
    const char* GetNMXFWSetupFileName();
    const char* GetSetupProductName();
    const char* GetSetupFileName();
    // File names, made absolute against the current directory.
    const char* GetIE5InstallFileName();
    const char* GetConfigFileName();
    const char* GetMsiFileName();
    const char* GetMsmFileName();
    const char* GetLicenseTextFileName();

    // 0 to 4; -1 when missing, out of range or the file was not found.
    int GetProductSubType();
    // The value, -1 when missing; 0 when the file was not found.
    int GetProductType();
    // The "BuildNumber" entry of `product` (at most nine characters) as a range of builds: see
    // ParseBuildRange. 0 with both bounds 0 when there is no entry.
    int GetUpdateBuildNoRange(const char* product, int* low, int* high);

private:
    int ReadFlag(const char* key, int* cache);
    const char* ReadText(const char* section, const char* key, unsigned size, std::string* cache);
    const char* ReadFileName(const char* section, const char* key, std::string* cache);

    std::string m_sPath;
    int m_nHSMAvailable = 0;
    int m_nNMXFWAvailable = 0;
    std::string m_sNMXFWSetupFileName;
    std::string m_sSetupProductName;
    std::string m_sSetupFileName;
    int m_bFileFound = 0;
    std::string m_sLicenseTextFileName;
    std::string m_sIE5InstallFileName;
    std::string m_sConfigFileName;
    std::string m_sMsiFileName;
    std::string m_sMsmFileName;
};
