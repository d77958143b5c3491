/*
 * Holds one network login to another machine. The constructor fixes machine, user and password,
 * and Connect adds the connection through the platform's network functions. The registry root and
 * the share list are fetched afterwards and kept in the object. Disconnect, also run by the
 * destructor, releases the registry handle, forgets the shares and cancels the connections, so the
 * cached handle and list last only as long as the login.
 */
#include "tackle/nv_remote.h"

#include <cstdio>
#include <cstring>

#include "common/registry_key.h"
#include "common/text_case.h"
#include "tackle/computer.h"
#include "tackle/platform.h"
#include "tackle/text_util.h"

namespace {
char g_comment[] = "Norvale Remote Install Login";
}

CNVRemote::CNVRemote(const char* machine, const char* user, const char* password) {
    std::string name = tackle::BareMachineName(machine);
    // The fields start zeroed and at most size-1 bytes are copied, so the machine name stays
    // terminated, cut to 15 characters.
    strncpy(m_szMachine, name.c_str(), sizeof m_szMachine - 1);
    if (user) strncpy(m_szUser, user, sizeof m_szUser - 1);
    m_sPassword = password ? password : "";
    m_bRemote = IsLocalMachine(m_szMachine) ? 0 : 1;
    m_resource.dwScope = RESOURCE_GLOBALNET;
    m_resource.dwType = RESOURCETYPE_DISK;
    // The resource keeps pointing at members of this object; Connect fills in the remote name
    // before each use.
    m_resource.lpComment = g_comment;
}

CNVRemote::~CNVRemote() { Disconnect(); }

int CNVRemote::IsLocalMachine(const char* machine) { return CComputer::IsLocalMachine(machine); }

unsigned long CNVRemote::Connect(const char* share, int test) {
    // An object already connected answers 0 without connecting again, even for a different share.
    if (m_bConnected) return 0;
    char remote[300];
    if (share && *share)
        snprintf(remote, sizeof remote, "\\\\%s\\%s", m_szMachine, share);
    else
        snprintf(remote, sizeof remote, "\\\\%s", m_szMachine);
    m_sRemoteName = remote;
    std::string user = m_szUser;
    // A bare user is qualified with the machine: "admin" on "SRV1" becomes "SRV1\admin".
    if (user.find('\\') == std::string::npos) user = std::string(m_szMachine) + "\\" + user;
    // The resource points into m_sRemoteName, which must stay unchanged while the network call
    // runs.
    m_resource.lpRemoteName = &m_sRemoteName[0];
    m_resource.lpLocalName = nullptr;
    DWORD rc = Platform().WNetAddConnection2A(&m_resource, m_sPassword.c_str(), user.c_str(), 0);
    if (rc == NO_ERROR) {
        // A test login is cancelled at once and leaves the object unconnected.
        if (test)
            Platform().WNetCancelConnection2A(m_sRemoteName.c_str(), 0, TRUE);
        else
            m_bConnected = 1;
    }
    return rc;
}

void CNVRemote::Disconnect() {
    if (m_hRegRoot) {
        RegCloseKey(m_hRegRoot);
        m_hRegRoot = nullptr;
    }
    m_shares.clear();
    m_nShares = 0;
    if (m_bRemote && m_bConnected) {
        std::string ipc = std::string("\\\\") + m_szMachine + "\\ipc$";
        Platform().WNetCancelConnection2A(ipc.c_str(), 0, TRUE);
        // The share connection is cancelled separately unless it is the ipc$ one, compared without
        // case.
        if (!m_sRemoteName.empty() && !text_case::EqualsNoCaseAnsi(m_sRemoteName, ipc))
            Platform().WNetCancelConnection2A(m_sRemoteName.c_str(), 0, TRUE);
    }
    m_bConnected = 0;
}

HKEY CNVRemote::GetMachineRegKey() {
    // For the local machine this is null, since m_hRegRoot is only ever opened for a remote one.
    if (!m_bRemote) return m_hRegRoot;
    if (!m_bConnected) return HKEY_LOCAL_MACHINE;
    if (!m_hRegRoot) {
        RegistryKey remote;
        // Opened once and kept until Disconnect; a failed connect leaves it null, and the next
        // call tries again.
        if (remote.Connect(m_szMachine) == ERROR_SUCCESS) m_hRegRoot = remote.Release();
    }
    return m_hRegRoot;
}

int CNVRemote::EnumerateShares(HWND comboBox) {
    m_shares.clear();
    std::wstring server = tackle::Widen(std::string("\\\\") + m_szMachine);
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0, resume = 0;
    NET_API_STATUS rc =
        Platform().NetShareEnum(m_bRemote ? &server[0] : nullptr, 2, &buffer, 0x4000, &read, &total, &resume);
    if ((rc == NERR_Success || rc == ERROR_MORE_DATA) && buffer) {
        auto* shares = reinterpret_cast<SHARE_INFO_2*>(buffer);
        for (DWORD i = 0; i < read; ++i) {
            if (shares[i].shi2_type != STYPE_SPECIAL) continue;   // hidden administrative disk share
            std::string name = tackle::Narrow(shares[i].shi2_netname);
            if (text_case::EqualsNoCaseAnsi(name, "ADMIN$")) continue;
            // Names longer than 12 characters are cut before they are kept and shown.
            if (name.size() > 12) name.resize(12);
            m_shares.push_back(name);
            if (comboBox) SendMessageA(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        }
    }
    if (buffer) Platform().NetApiBufferFree(buffer);
    // The count is refreshed even when the enumeration fails, giving 0.
    m_nShares = static_cast<int>(m_shares.size());
    return m_nShares;
}
