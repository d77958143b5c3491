#pragma once
// The steps of a patch removal, the chain that Uninstall starts:
//   1545 "Removing Norvale Product" -> 1558 removal ("Completing Uninstallation") -> 1547 done -> -1;
//   an abandoned or failed removal ends at 4309 "Quit Uninstall" -> -2.
#include "mender/install_step.h"
#include "mender/steps/welcome_step.h"

// 1545: warns to close running programs; Next checks that the user is an administrator and starts the
// MIF status file of an uninstallation. Cancel leaves at once.
class CUninstallWelcomeStep : public CWelcomePageStep {
public:
    explicit CUninstallWelcomeStep(const CSettings& settings);
    bool QueryCancel() override;

protected:
    void OnOK() override;
};

// 1558: removes what the product's patch runs recorded: files (kept copies back, added files deleted
// as their shared counts allow), the program items of its group, the recorded registry values; calls
// the suite's outside removal libraries when the source folder has them. Anything that cannot be
// removed or put back ends the run at 4309.
class CRemoveFilesStep : public CInstallStep {
public:
    explicit CRemoveFilesStep(const CSettings& settings);
    int DoModelessWork() override;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
};

// 1547: the product has been removed; restart now or later.
class CUninstallDoneStep : public CInstallStep {
public:
    explicit CUninstallDoneStep(const CSettings& settings);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};

// 4309: the product has NOT been properly uninstalled. Its exit code is the template of the step the
// removal was abandoned at.
class CUninstallQuitStep : public CInstallStep {
public:
    CUninstallQuitStep(const CSettings& settings, int from);
};
