#pragma once
// A step of the chain that is not shown and does no work: the chain goes on with its next step at
// once. It stands for the registry and services step (1555) until that step is built.
#include "mender/install_step.h"

class CPassStep : public CInstallStep {
public:
    CPassStep(const CSettings& settings, int stepId, int nextStep)
        : CInstallStep(settings, stepId, stepId == 1537 ? 1537 : 1555, 0, nextStep) {}
    bool QueryDisplayStep() override { return false; }
};
