#pragma once
// The service account the backup server runs under: create it, check it, give it its groups and the
// rights of the Backup Operators group.
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CSystemAccount {
public:
    // Server and domain are kept in upper case. When they differ, the domain's controller is looked up
    // and the account functions are aimed at it.
    CSystemAccount(const char* server, const char* domain, const char* user, const char* password);

    int Create() const;
    int Exists() const;
    int ValidPassword() const;
    int Delete() const;
    int AssignGroups() const;
    int Register() const;

    const char* Server() const { return m_sServer.c_str(); }
    const char* Domain() const { return m_sDomain.c_str(); }
    const char* User() const { return m_sUser.c_str(); }
    // The machine the account functions go to: the domain's controller ("\\NAME"), or the server.
    std::string AccountMachine() const;
    int SameAsServer() const { return m_bSameAsServer; }

    // Statics: server is the machine whose local groups and policy are changed, accountMachine the one
    // that holds the account (null or empty: the server itself).
    static int Create(const char* server, const char* domain, const char* accountMachine, const char* user,
                      const char* password);
    static int AssignGroups(const char* server, const char* domain, const char* accountMachine, const char* user);
    static int Exists(const char* accountMachine, const char* user);
    static int Delete(const char* accountMachine, const char* user);
    static int ValidPassword(const char* server, const char* domain, const char* user, const char* password);
    // Gives the Backup Operators group of server its logon rights (23) and two privileges.
    static int AssignRights(const char* server);
    // Through the branding library's "BrdSetUserAccountA"; 0 when it or the export is missing.
    static int Register(const char* domain, const char* user, const char* password, const char* server);

private:
    std::string m_sServer;
    std::string m_sDomain;
    std::string m_sUser;
    std::string m_sPassword;
    std::wstring m_sDCName;   // the domain's controller, "\\NAME"; empty when the server is used
    int m_bSameAsServer = 0;
};
