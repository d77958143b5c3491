#pragma once
// The first pages of a run and of a removal: a picture beside the text, and Next for administrators
// only.
#include "mender/install_step.h"

// A first page: shows the bitmap `bitmapId` of the engine in its IDC_WELCOME_BITMAP button, sized to
// the picture.
class CWelcomePageStep : public CInstallStep {
public:
    CWelcomePageStep(const CSettings& settings, int stepId, int nextStep, UINT bitmapId);
    ~CWelcomePageStep() override;

protected:
    BOOL OnInitDialog() override;
    // Tells a user who is not an administrator that setup cannot go on (setup log, message box; in a
    // batch run only the log) and abandons the run at the quit step.
    void StopForNonAdministrator();

private:
    UINT m_nBitmapId;
    HBITMAP m_bitmap = nullptr;
};

// Step 102, "Welcome": the first page of an interactive run. Next checks that the user is an
// administrator and starts the MIF status file and the remote status.
class CWelcomeStep : public CWelcomePageStep {
public:
    explicit CWelcomeStep(const CSettings& settings);

protected:
    void OnOK() override;
};
