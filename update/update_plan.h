#pragma once
// The plan of a run (update.exe /plan): what the run that the rest of the command line asks for would
// do on this machine, worked out without changing anything. Per catalogue product, in catalogue order:
// the installed build against the update range and the eligibility check's own decision, whether the
// run would start the product's setups and with which command lines (the run's own), and, for a setup
// whose folder holds the patch engine, the engine's plan, which the setup writes when started with
// -Plan:"<file>" after its command and which is shown indented under the product.
//
// Nothing is changed: no error file entry, no remote status, no setup started other than with -Plan.
// The plan's own trace lines go to the trace log, which a run empties at its start.
#include <windows.h>

#include <string>
#include <vector>

#include "update/update_run.h"

class CUpdatePlan {
public:
    // How the run would go, as the application object found it.
    struct Setting {
        bool wizardRoad = true;      // Internet Explorer 5 or later: the wizard road
        bool administrator = true;   // the run would stop at its start without administrator rights
    };

    explicit CUpdatePlan(CUpdateRun& run) : run_(run) {}

    // The plan of the catalogue's products (run.Records()); false when a part of it could not be made
    // (a setup missing, an engine that could not make its plan, errors recorded while reading).
    bool Make(const Setting& setting);
    // Ends a plan that could not be made before its products (catalogue or ICF missing): the errors
    // recorded so far.
    void Fail();

    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines with CR LF ends.
    std::string Text() const;

    // Writes the text to a file ("" standard output; see WriteToStandardOutput). False when it could
    // not be written.
    bool Write(const std::string& file) const;

    // The engine's plan of one setup: started with the command the run would start it with, and
    // -Plan:"<temporary file>" after it; the file's lines into *lines. The setup's exit code (0 the plan
    // was made), or -1 when it could not be started or wrote nothing (*lines then says why).
    static int RunEnginePlan(const std::string& setupCommand, std::vector<std::string>* lines);

    // Whether the setup program's folder holds a patch engine that can make a plan: mender.dll there,
    // exporting PlanInstall. *why tells why not.
    static bool EngineCanPlan(const std::string& program, std::string* why);

private:
    // Would the run start this product's setups?
    bool WouldRun(const _UpdateStruct& record, bool eligible, bool selected, bool anyToUpdate) const;
    bool PlanProduct(const _UpdateStruct& record, bool runs);
    void Add(const std::string& line) { lines_.push_back(line); }
    void AddErrors();

    CUpdateRun& run_;
    Setting setting_;
    std::vector<std::string> lines_;
};

// Writes text to this program's standard output: the handle it was given (a redirection, or the
// shell's output under Wine), else the console of the process that started it.
bool WriteToStandardOutput(const std::string& text);
