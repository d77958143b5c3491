#pragma once
// The machine a setup runs on (or is aimed at): names, domain role, Windows version, drives and
// directories, and the backup server's hidden home share.
#include <windows.h>

#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CComputer {
public:
    // Local when machine is null, empty or the local computer's name (without regard to case).
    explicit CComputer(const char* machine = nullptr);

    const char* Name() const { return m_sName.c_str(); }
    const char* Domain() const { return m_sDomain.c_str(); }
    int PrimaryDomainController() const { return m_bPDC; }
    int BackupDomainController() const { return m_bBDC; }
    int DomainController() const { return m_bPDC || m_bBDC; }
    int Server() const { return m_bServer; }
    int IsLocal() const { return m_bLocal; }
    unsigned long NTVersion() const { return m_dwNTVersion; }

    // Names and roles. A null machine means the local one.
    static int GetComputerNameA(char* out, unsigned long* size);
    static int GetDomain(char* out, unsigned long* length, const char* machine = nullptr);
    static int IsPrimaryDomainController(const char* machine = nullptr);
    static int IsBackupDomainController(const char* machine = nullptr);
    static int IsLocalMachine(const char* machine);
    static unsigned long GetNTVersion(const char* machine = nullptr);
    static int IsNT4xOrLater(const char* machine = nullptr);
    static int IsServer(const char* machine = nullptr);
    static int IsWindows95(const char* machine = nullptr);
    // Asked of the branding library; 0 when it or its export is missing.
    static int IsWindowsVersionOK(unsigned long major, unsigned long minor, unsigned long servicePack);

    // Drives and directories.
    static char FindFirstHardDrive();
    static unsigned long DriveFreeSpaceBytes(const char* path);
    static unsigned int GetDriveTypeA(const char* path);
    static int DirectoryExists(const char* path);
    // Creates every missing directory along path. With lastIsFile nonzero the last component is a file
    // name and is not created. Nonzero when the whole directory exists afterwards.
    static int CreateDirectoryA(const char* path, int lastIsFile = 0);
    static int ChangeDirectory(const char* path);
    static int RemoveDirectoryA(const char* path);
    static int PathExists(const char* path);
    static int PathEmpty(const char* dir, const char* pattern = "*.*");
    static int DeleteFiles(const char* dir, const char* pattern = "*.*");
    static int DeleteTree(const char* path);

    // The backup server's home share: "<product value name>$".
    static int CreateNorvaleHomeShare(const char* directory, const char* domain, const char* account);
    static int DeleteNorvaleHomeShare();
    // Adds the domains the server trusts to a combo box; nonzero on success.
    static int DisplayTrustedDomains(unsigned short* server, HWND comboBox);

    // The share name of the backup server's home directory.
    static std::string NorvaleHomeShareName();

private:
    std::string m_sName;
    std::string m_sReserved;
    std::string m_sDomain;
    int m_bPDC = 0;
    int m_bBDC = 0;
    int m_bServer = 0;
    int m_bLocal = 0;
    unsigned long m_dwNTVersion = 0;
};
