#pragma once
// Step 1537: does the patch in the host's folder fit what is installed here? It decides which product
// part is being updated (CUpdateComponent), finds that part's home folder and adds its bit to the
// run's component mask. A product that qualifies never sees the step: the chain goes on with the
// update step. Otherwise the "Update Conditions" page lists every unmet condition, and Continue ends
// the run without changing anything; a batch run also records each condition in the error summary,
// so the update program does not count the product as updated.
#include <string>
#include <vector>

#include "mender/install_step.h"

class CCheckEnvironmentStep : public CInstallStep {
public:
    explicit CCheckEnvironmentStep(const CSettings& settings);

    bool QueryDisplayStep() override;
    int DoModelessWork() override;

    bool IsEnvironmentOK();
    bool IsProductBuildOK();
    // The home folder of the database agent of the current product type.
    bool GetDBAHomeDir(char* buffer, unsigned long size);

    // The unmet conditions, each as "- <message>\r\n", in the order they were found.
    const std::string& Conditions() const { return m_strConditions; }
    const std::vector<std::string>& ConditionMessages() const { return m_conditions; }
    // The setup kind as the trace line names it ("BASE", "NTagent", "SQL agent" ...); "" when SETUP.INF
    // names none.
    const std::string& SetupKindWord() const { return m_strKindWord; }

protected:
    BOOL OnInitDialog() override;

private:
    void AddCondition(const std::string& message);
    void CheckDisasterRecovery();

    std::string m_strConditions;
    std::string m_strKindWord;
    std::vector<std::string> m_conditions;
};

// The open-files agent's registry records (machine hive), with their trace lines.
bool IsOpnfInstalled();
bool GetOpnfBuildNumber(unsigned long* build);
bool GetOpnfHomeDir(std::string* folder);
