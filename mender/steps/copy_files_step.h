#pragma once
// Step 108: copies the files of the selected profile groups out of the pack's sources, on the wait
// page with a progress line "<file> (<percent>%)" and a bar for the whole copy.
//
// When its page opens it prepares the copy: the product folders become destinations 0 to 2 of the
// install profile and each group is selected or not after what is installed (PrepareCopy). Cancel only
// asks the copy to stop; the copy then ends the run through the quit step.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "mender/install/install_observer.h"
#include "mender/install_step.h"

class CXException;
struct CMenderRunState;
class CPellRegistry;

class CCopyFilesStep : public CInstallStep, public CInstallObserver {
public:
    explicit CCopyFilesStep(const CSettings& settings);
    ~CCopyFilesStep() override;

    int DoModelessWork() override;

    // CInstallObserver
    void SetCurrentEntry(CMultiFileEntry* entry) override;
    void AddDone(uint64_t bytes) override;
    void RefreshProgress() override;
    bool IsAborted() const override;
    void Abort() override;
    bool WarningContinue(unsigned messageId, const std::exception& error, const std::string& argument) override;
    HWND OwnerWindow() const override;
    bool IsBatch() const override;

    bool CancelRequested() const { return m_bCancelRequested; }

    // The progress line for a member: "%s (%d%%)" with its name and the part done, 0 to 100.
    static std::string ProgressText(const std::string& name, uint64_t done, uint64_t size);

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    void ShowProgress();

    bool m_bCancelRequested = false;
    std::exception_ptr m_preparationError;   // raised again by the work, inside the guard
    double m_preparationMs = 0;                // the time the preparation took, for the trace log
    CMultiFileEntry* m_pEntry = nullptr;
    uint64_t m_nTotal = 0;
    uint64_t m_nDone = 0;
};

// The copy preparation on its own: destinations 0, 1 and 2 from the component state, then the selected
// flag of every group of the profile (names without regard to case), resolving the destination table
// where a group calls for it. Raises the profile's error when destinations cannot be resolved. Without
// `changeMachine` it only computes (the check of the sources before anything changes): the common
// folder's old service program stays.
void PrepareCopy(CMenderRunState& state, CPellRegistry& registry, bool changeMachine = true);

// The database agents' common folder: the folder of the DbxLinkService program (whose file is
// deleted when `removeProgram`), with a trailing backslash; "" when the service is not registered.
std::string DBagentCommonDir(bool removeProgram = true);
