#pragma once
// Step 116, "Quit Update": the last page of an abandoned run. Its exit code is the template of the
// step the run was abandoned at, which becomes the run's end result (-2). It closes the MIF status
// file as uncompleted and records in the error summary where the run stopped and why.
#include "mender/install_step.h"

class CQuitStep : public CInstallStep {
public:
    // from: the template of the step the run left; 0 when none.
    CQuitStep(const CSettings& settings, int from);

protected:
    BOOL OnInitDialog() override;
};
