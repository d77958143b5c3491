/*
 * Holds the fixed row lists that TerminateListedProcesses matches running process names against:
 * one for the product's engines, tools and wizards, and one for the universal agent. Each row
 * pairs a lower-case executable name with the fixed trace line written when it matches, plus a
 * format that is filled with the running process's name. Both lists are function-local statics,
 * built on the first call and returned by reference.
 */
#include "mender/process_names.h"

namespace {
// The %s receives the name as the process list reports it, so its letter case can differ from the
// row name.
const char kTrying[] = "Trying to kill the process %s";
}

const std::vector<CProcessRow>& ProductProcessRows() {
    // The static is built once on first use, and the reference returned stays valid until the
    // program exits.
    static const std::vector<CProcessRow> rows = {
        {"ovsjobeng.exe", "This is process ovsjobeng.exe", kTrying},
        {"ovstapeeng.exe", "This is process ovstapeeng.exe", kTrying},
        {"ovsdbeng.exe", "This is process ovsdbeng.exe", kTrying},
        {"ovsmsgeng.exe", "This is process ovsmsgeng.exe", kTrying},
        {"ovsdiscovery.exe", "This is process OVSDiscovery.exe", kTrying},
        {"ovsdomainsvr.exe", "This is process OVSDomainSvr.exe", kTrying},
        {"ovssvcctrl.exe", "This is process OVSSvcCtrl.exe", kTrying},
        {"ovtirpc.exe", "This is process OVTIRPC.exe", kTrying},
        {"ovsauthsvc.exe", "This is process ovsauthsvc.exe", kTrying},
        {"ovslogd.exe", "This is process ovslogd.exe", kTrying},
        {"ovsalertd.exe", "This is process ovsalertd.exe", kTrying},
        {"ovssanagent.exe", "This is process OVSSanAgent.exe", kTrying},
        {"ovsdbcheck.exe", "This is process ovsdbcheck.exe", kTrying},
        {"ovsdbindex.exe", "This is process ovsdbindex.exe", kTrying},
        {"ovsqueue.exe", "This is process ovsqueue.exe", kTrying},
        {"ovsmerge.exe", "This is process ovsmerge.exe", kTrying},
        {"ovsscan.exe", "This is process ovsscan.exe", kTrying},
        {"lumoramgr.exe", "This is process LumoraMgr.exe", kTrying},
        {"nvadmin.exe", "This is process NvAdmin.exe", kTrying},
        {"nvcdbcfg.exe", "This is process NvCDBCfg.exe", kTrying},
        {"nvdm32.exe", "This is process NVDM32.exe", kTrying},
        {"nvdevcfg.exe", "This is process NvDevCfg.exe", kTrying},
        {"nvsrvadm.exe", "This is process nvsrvadm.exe", kTrying},
        {"nvcmd.exe", "This is process nvcmd.exe", kTrying},
        {"nvbackup.exe", "This is process nvbackup.exe", kTrying},
        {"nvrestore.exe", "This is process nvrestore.exe", kTrying},
        {"nvcopy.exe", "This is process nvcopy.exe", kTrying},
        {"nvtapecmd.exe", "This is process nvtapecmd.exe", kTrying},
        {"nvjobcmd.exe", "This is process nvjobcmd.exe", kTrying},
        {"nvdbcmd.exe", "This is process nvdbcmd.exe", kTrying},
        {"nvrepwiz.exe", "This is process NvRepWiz.exe", kTrying},
        {"nvbkwiz.exe", "This is process NvBkWiz.exe", kTrying},
        {"nvrswiz.exe", "This is process NvRsWiz.exe", kTrying},
        {"nvdevwiz.exe", "This is process NvDevWiz.exe", kTrying},
        {"nvbkwiz1.exe", "This is process NvBkWiz1.exe", kTrying},   // older wizard copies under
        {"nvrswiz1.exe", "This is process NvRsWiz1.exe", kTrying},   // names of their own
        {"ovsjobeng.exe", "This is process OVSJobEng.exe", kTrying},  // also known by its upper-case name
    };
    return rows;
}

// The agent's row carries trace lines prefixed with the function name, while admin.exe uses the
// same plain lines as the product rows.
const std::vector<CProcessRow>& UniversalAgentProcessRows() {
    static const std::vector<CProcessRow> rows = {
        {"ovsuagent.exe", "TerminateUniversalAgentProcess() - This is process ovsuagent.exe",
         "TerminateUniversalAgentProcess() - Trying to kill the process %s"},
        {"admin.exe", "This is process admin.exe", kTrying},
    };
    return rows;
}
