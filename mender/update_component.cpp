/*
 * Holds one process-wide component state, created on first use. It also maps each component bit to
 * the slot that stores its home folder, so that options share their parent's folder. Both lookups
 * and stores go through that mapping, so setting the folder of any bit in a slot sets it for every
 * bit in that slot.
 */
#include "mender/update_component.h"

CComponentState& ComponentState() {
    static CComponentState state;
    return state;
}

// For example, kBitChangerOption (65536) maps to kBitBase (1), and kBitOracleTimeFinder (2048)
// maps to kBitOracleAgent (256). Agents keep their own bit as their slot.
unsigned long HomeDirectorySlot(unsigned long bit) {
    switch (bit) {
        case kBitBase:
        case kBitSiloOption:
        case kBitDisasterRecovery:
        case kBitIbm3494Option:
        case kBitChangerOption:
        case kBitImageOption:
        case kBitServerlessBackup:
        case kBitSanOption:
            return kBitBase;
        case kBitOracleAgent:
        case kBitOracleServerless:
        case kBitOracleTimeFinder:
            return kBitOracleAgent;
        case kBitSqlAgent:
        case kBitNtAgent:
        case kBitSlot8:
        case kBitNasAgent:
        case kBitExchangeAgent:
        case kBitNotesAgent:
        case kBitSapAgent:
        case kBitInformixAgent:
        case kBitOpenFiles:
        case kBitSlot4194304:
            return bit;
        default:
            return 0;   // among them the Fastrax agent's bit and the Windows 95 agent's
    }
}

std::string CComponentState::HomeDirectory(unsigned long bit) const {
    auto found = m_homeDirectories.find(HomeDirectorySlot(bit));
    // Returns an empty string both for a bit without a slot and for a slot that has no folder
    // stored yet.
    return found == m_homeDirectories.end() || HomeDirectorySlot(bit) == 0 ? std::string() : found->second;
}

void CComponentState::SetHomeDirectory(unsigned long bit, const std::string& folder) {
    // A bit whose slot is 0 is dropped without any effect.
    if (unsigned long slot = HomeDirectorySlot(bit)) m_homeDirectories[slot] = folder;
}
