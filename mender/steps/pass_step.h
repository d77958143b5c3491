#pragma once
// A step of the chain that is not shown and does no work: the chain goes on with its next step at
// once. It stands for the environment check (1537) and the update step (1559) until those steps are
// built.
#include "mender/install_step.h"

class CPassStep : public CInstallStep {
public:
    CPassStep(const CSettings& settings, int stepId, int nextStep)
        : CInstallStep(settings, stepId, stepId == 1537 ? 1537 : 1555, 0, nextStep) {}
    bool QueryDisplayStep() override { return false; }
};
