#pragma once
// A step of the chain that is not shown and does no work: the chain goes on with its next step at
// once. Tests stand it in for the steps they do not exercise.
#include "mender/install_step.h"

class CPassStep : public CInstallStep {
public:
    CPassStep(const CSettings& settings, int stepId, int nextStep)
        : CInstallStep(settings, stepId, stepId == 1537 ? 1537 : 1555, 0, nextStep) {}
    bool QueryDisplayStep() override { return false; }
};
