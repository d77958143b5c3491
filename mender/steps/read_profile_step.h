#pragma once
// Step 114: completes the run's settings from the machine and reads the install profile, on the wait
// page.
#include "mender/install_step.h"

class CReadProfileStep : public CInstallStep {
public:
    explicit CReadProfileStep(const CSettings& settings);
    int DoModelessWork() override;
};
