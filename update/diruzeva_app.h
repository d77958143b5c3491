#pragma once
// The update program's application object: InitInstance does the whole run (prepare the result files,
// evaluate the command line, refuse a second copy and non-administrators, read the catalogue, then
// hand the run to the wizard road or the unattended road), and ExitCode() tells a software-distribution
// system the outcome. What the roads share of the run is CUpdateRun, which this object fills.
#include <windows.h>

#include <string>
#include <vector>

#include "update/update_run.h"

class CDiruzevaApp : public CUpdateRun {
public:
    CDiruzevaApp();
    ~CDiruzevaApp() override;

    // The whole run; FALSE on every road but a successful unattended one (the process ends after it).
    BOOL InitInstance();

    // Start-up steps.
    void ProcessCommandLine();
    BOOL IsSecondInstance();
    BOOL IsAdministrator();
    BOOL SetAndCheckSettings();

    // Catalogue.
    int SetUpdateStruct(std::vector<_UpdateStruct>* records);

    // The browser test that chooses the road: version 5 or later in the registry and in Shdocvw.dll.
    BOOL IsIEversionOK();
    BOOL GetCurrentIEVersion(unsigned short* major, unsigned short* minor);

    // The plan (/plan, /plan:<file>): what the run the rest of the command line asks for would do,
    // written to the file or standard output; changes nothing. Exit code 0 when the plan was made,
    // 1603 when it could not be.
    BOOL RunPlan(const std::string& file);

private:
    bool PrepareResultFiles();

    HANDLE instanceMutex_ = nullptr;
};
