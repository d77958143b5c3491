#pragma once
// A network login to another machine for a remote installation: the connection, the machine's
// registry and its hidden administrative disk shares.
#include <windows.h>

#include <string>
#include <vector>

#include "tackle/tackle_api.h"

class TACKLE_API CNVRemote {
public:
    CNVRemote(const char* machine, const char* user, const char* password);
    ~CNVRemote();
    CNVRemote(const CNVRemote&) = delete;
    CNVRemote& operator=(const CNVRemote&) = delete;

    // Logs in to "\\machine\share" (or "\\machine" without a share); with test set the connection is
    // cancelled again at once. Returns the network function's error code, 0 on success.
    unsigned long Connect(const char* share = nullptr, int test = 0);
    void Disconnect();
    int IsConnect() const { return m_bConnected; }
    int IsRemoteMachine() const { return m_bRemote; }
    const char* MachineName() const { return m_szMachine; }
    const char* UserName() const { return m_szUser; }
    const char* Password() const { return m_sPassword.c_str(); }
    // Null for the local machine; the remote HKEY_LOCAL_MACHINE when connected; the local
    // HKEY_LOCAL_MACHINE for a remote machine that is not connected.
    HKEY GetMachineRegKey();
    // Lists the hidden administrative disk shares (other than ADMIN$) and adds them to a combo box
    // (which may be null); returns how many were found.
    int EnumerateShares(HWND comboBox);
    int GetShareCount() const { return m_nShares; }
    const std::vector<std::string>& GetAllSahres() const { return m_shares; }

    static int IsLocalMachine(const char* machine);

private:
    char m_szMachine[16] = {};
    char m_szUser[260] = {};
    std::string m_sPassword;
    int m_bRemote = 0;
    int m_bConnected = 0;
    int m_nShares = 0;
    NETRESOURCEA m_resource = {};
    std::string m_sRemoteName;
    HKEY m_hRegRoot = nullptr;
    std::vector<std::string> m_shares;
};
