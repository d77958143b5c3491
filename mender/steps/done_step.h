#pragma once
// Step 115, "Update Complete": names the updated product and ends the chain (-1).
#include <string>

#include "mender/install_step.h"

class CDoneStep : public CInstallStep {
public:
    explicit CDoneStep(const CSettings& settings);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::string m_sText;
};
