#pragma once
// The unattended road, taken when the browser the wizard needs is missing: the notice dialog (not in
// a silent run), the eligible selected products' setups under the wait window, then the run's result.
#include <windows.h>

#include "update/update_run.h"

class CUnattendedRoad {
public:
    explicit CUnattendedRoad(CUpdateRun& run) : run_(run) {}

    // The whole road; TRUE for a successful run. The run's exit code tells how it went.
    BOOL Run();

    // Marks the products to update (selected in the ICF and eligible); their number.
    int RunSetupForLowerThanIE5_GetNeedUpdate();
    // Those products' setups; FALSE when there was none or one failed.
    BOOL RunSetupForLowerThanIE5();

private:
    int ShowIe5Notice();   // the notice dialog; 1 = Continue

    CUpdateRun& run_;
};
