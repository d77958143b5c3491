/*
 * Builds one setup run's settings record from the host's setup information and implements the
 * setters and derived queries over its component and database bit masks. Component and Database
 * are the only places those bits change. The named setters tell them which bits to add and which
 * to remove, so adding one component can pull in others while removing it clears only its own bit.
 * CustomSetup(0) uses those setters to select the express set, and the disk-space estimate reads
 * the same mask.
 */
#include "tackle/settings.h"

#include "tackle/back_slash.h"

namespace {

// A null path becomes empty. AppendBackSlash brings the text to one trailing backslash, and an
// empty path stays empty.
std::string WithBackSlash(const char* path) {
    std::string text = path ? path : "";
    AppendBackSlash(text);
    return text;
}

// Any nonzero value becomes 1, so the flags hold only 0 or 1.
int Flag(int32_t value) { return value != 0 ? 1 : 0; }

}  // namespace

// Defaults (every member's initialiser): texts empty, flags and masks 0, except the database mask and
// the database type, which start at 2.
CSettings::CSettings() = default;

CSettings::CSettings(const tagSETUP_INFO* info, int uninstall) {
    // The uninstall flag is kept even when no record is given.
    m_bUninstall = uninstall;
    if (info == nullptr) return;
    m_sProductName = info->Text(tagSETUP_INFO::kProductName);
    m_sProfile = info->Text(tagSETUP_INFO::kProfile);
    m_sTraceFile = info->Text(tagSETUP_INFO::kTraceFile);
    m_sSourcePath = info->Text(tagSETUP_INFO::kSourcePath);
    m_sBatchFile = info->Text(tagSETUP_INFO::kBatchFile);
    m_sMIFFile = info->Text(tagSETUP_INFO::kMIFFile);
    m_sProgramGroupName = info->Text(tagSETUP_INFO::kProgramGroupName);
    m_sLogFile = info->Text(tagSETUP_INFO::kLogFile);
    // The product type is stored as read, not reduced to a flag.
    m_nProductType = info->Int(tagSETUP_INFO::kProductTypeOffset);
    m_bIgnoreErrors = Flag(info->Int(tagSETUP_INFO::kIgnoreErrorsOffset));
    m_bTrace = Flag(info->Int(tagSETUP_INFO::kTraceOffset));
    m_bBatchOperation = Flag(info->Int(tagSETUP_INFO::kBatchOperationOffset));
    m_bMIF = Flag(info->Int(tagSETUP_INFO::kMIFOffset));
    m_bConfigurationOnly = Flag(info->Int(tagSETUP_INFO::kConfigurationOnlyOffset));
    m_bCopyOnly = Flag(info->Int(tagSETUP_INFO::kCopyOnlyModeOffset));

    // "Name - Edition": split at the first " - ".
    const size_t dash = m_sProductName.find(" - ");
    // Example: "Tool - Pro" gives the short name "Tool" and the edition "Pro", since dash + 3
    // skips " - ". Without " - ", the short name is the whole name and the edition stays empty.
    if (dash == std::string::npos) {
        m_sProductShortName = m_sProductName;
    } else {
        m_sProductShortName = m_sProductName.substr(0, dash);
        m_sEditionName = m_sProductName.substr(dash + 3);
    }
}


void CSettings::NorvalePath(const char* path) { m_sNorvalePath = WithBackSlash(path); }
void CSettings::AlertPath(const char* path) { m_sAlertPath = WithBackSlash(path); }
void CSettings::ClientAgentPath(const char* path) { m_sClientAgentPath = WithBackSlash(path); }

// Adding and removing can use different bits. InstallServer(1) sets 0x2 | 0x4 = 0x6, but
// InstallServer(0) clears only 0x2 and leaves the admin set.
void CSettings::Component(unsigned long add, unsigned long remove, int on) {
    if (on)
        m_dwComponents |= add;
    else
        m_dwComponents &= ~remove;
}

void CSettings::Database(unsigned long bit, int on) {
    if (on)
        m_dwDatabase |= bit;
    else
        m_dwDatabase &= ~bit;
}

void CSettings::InstallManager(int add) { Component(INSTALL_MANAGER, INSTALL_MANAGER, add); }
void CSettings::InstallServer(int add) { Component(INSTALL_SERVER | INSTALL_ADMIN, INSTALL_SERVER, add); }
void CSettings::InstallAdmin(int add) { Component(INSTALL_ADMIN, INSTALL_ADMIN, add); }
void CSettings::InstallAlert(int add) { Component(INSTALL_ALERT, INSTALL_ALERT, add); }
void CSettings::InstallAV(int add) { Component(INSTALL_AV, INSTALL_AV, add); }
void CSettings::InstallHSM(int add) {
    // When HSM is unavailable the flag is 0, so even a request to add clears the HSM bit.
    Component(INSTALL_HSM | INSTALL_MANAGER, INSTALL_HSM, add && m_bHSMAvailable);
}
void CSettings::InstallNMX(int add) {
    // Likewise, a batch run or a missing NMX framework turns an add into a removal of the NMX bit.
    Component(INSTALL_NMX | INSTALL_MANAGER, INSTALL_NMX, add && m_bNMXFWAvailable && !m_bBatchOperation);
}
// UNINSTALL_NORVALE is 0x7, the manager, server and admin bits together, so this sets or clears
// all three.
void CSettings::UninstallNorvale(int add) { Component(UNINSTALL_NORVALE, UNINSTALL_NORVALE, add); }
void CSettings::UninstallAlert(int add) { Component(UNINSTALL_ALERT, UNINSTALL_ALERT, add); }
void CSettings::InstallSQL(int add) { Database(INSTALL_SQL, add); }
void CSettings::UninstallSQL(int add) { Database(UNINSTALL_SQL, add); }
void CSettings::InstallRAIMA(int add) { Database(INSTALL_RAIMA, add); }

void CSettings::CustomSetup(int custom) {
    // A custom setup only records the flag; the component mask stays as it was.
    m_bCustomSetup = custom;
    if (custom) return;
    InstallServer(1);
    InstallManager(1);
    InstallAlert(1);
    InstallAdmin(1);
    if (m_bHSMAvailable) InstallHSM(1);
    if (m_bNMXFWAvailable) InstallNMX(1);
}

int CSettings::NewNorvaleInstall() const {
    // The paths are compared as std::string, so a difference in letter case alone makes this a new
    // install.
    return !m_bNorvaleExists || m_sNorvalePath != m_sCurrentNorvalePath ? 1 : 0;
}

int CSettings::NewAlertInstall() const { return !m_bAlertExists || m_sAlertPath != m_sCurrentAlertPath ? 1 : 0; }

int CSettings::DiskSpaceNeeded() const {
    if (m_dwComponents == 0) return 0;
    // Base size whenever any component is chosen. Example: manager, server and admin give 9800 +
    // 13000 + 12300 + 700 = 35800.
    int kilobytes = 9800;
    if (InstallManager()) kilobytes += 13000;
    if (InstallServer()) kilobytes += 12300;
    if (InstallAdmin()) kilobytes += 700;
    if (InstallAlert()) kilobytes += 2000;
    return kilobytes;
}
