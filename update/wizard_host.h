#pragma once
// What the wizard's pages know of the run: the values they show and the few things they ask of it.
// The wizard road provides it; the pages know nothing else of the program.
#include <windows.h>

#include <string>
#include <vector>

#include "update/update_struct.h"

class CWizardHost {
public:
    virtual ~CWizardHost() = default;

    // Values fixed before the sheet is made.
    virtual HMODULE ResourceModule() const = 0;
    virtual std::string LoadText(UINT id) const = 0;   // "" when the string table has no such text
    virtual std::string ProductTitle() const = 0;
    virtual std::string ProductGroup() const = 0;
    virtual bool Installing() const = 0;   // false: the service pack is being removed
    virtual bool Silent() const = 0;       // /Q or /QC: the sheet runs unattended and invisible
    virtual std::string ErrorFile() const = 0;

    // The catalogue's products; the product page marks the ticked ones required.
    virtual std::vector<_UpdateStruct>& Records() = 0;

    // Nothing may be updated: the text is shown (not in a silent run), recorded in the error file, and
    // the run fails.
    virtual void NothingToUpdate(const std::string& text) = 0;
    // Cancel (or the close box) before the setups start.
    virtual void Cancelled() = 0;
    // Runs the ticked products' setups, naming each in `status`; FALSE when one failed.
    virtual BOOL InstallChosen(HWND status) = 0;
    // The setups did not all succeed; Succeeded() then answers false.
    virtual void InstallFailed() = 0;
    virtual bool Succeeded() const = 0;
    // Finish on the completion page: the restart question (or notice).
    virtual void Finished() = 0;
};
