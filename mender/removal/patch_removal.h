#pragma once
// Taking a product's patch off the machine, from what its runs recorded (the record of installed
// files, docs/uninstall-log.md), and putting back what a failed run changed.
#include <functional>
#include <string>

#include "tackle/settings.h"

class CInstalledFileLog;

// The name a product's runs are recorded under: the run's product name, else the short name of the
// product in the setup's SETUP.INF (section "Setup", "ProductShortName"), else its product name there.
std::string PatchProductName(const CSettings& settings);

struct CRemovalResult {
    int m_nRemoved = 0;    // files the patch added, deleted
    int m_nRestored = 0;   // files it replaced, their kept copy back
    int m_nKept = 0;       // files it added that another product still counts on
    int m_nFailed = 0;     // files that could not be removed or put back
    bool m_bRestart = false;
};

// Removes the files of the product's records: a file the patch added is deleted when its shared count
// (the product registry's for a shared member, CSharedDllCount for a System-folder member) falls to 0
// or when it has none; a file it replaced gets its kept copy back. A file in use goes at the next
// restart. Each record is taken out of the log; `onFile` hears every path before it is handled.
CRemovalResult RemovePatchFiles(CInstalledFileLog& log, const std::function<void(const std::string&)>& onFile);

// The suite's outside libraries of a removal, when the source folder has them: the directory-service
// setup library (export "PellDSRemove") and the product library PELLPROD.DLL ("CPGetNumberOfProducts").
// Each that is missing is skipped. Returns how many were called.
int CallRemovalLibraries(const std::string& sourceFolder);

// The quit step of a run whose copy had begun: puts back every file and registry value the run
// changed. True when there was nothing to put back or everything is back.
bool RollBackRun();
