#pragma once
// Step 102, "Welcome": the first page of an interactive run. Next checks that the user is an
// administrator and starts the MIF status file and the remote status.
#include "mender/install_step.h"

class CWelcomeStep : public CInstallStep {
public:
    explicit CWelcomeStep(const CSettings& settings);
    ~CWelcomeStep() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    HBITMAP m_bitmap = nullptr;
};
