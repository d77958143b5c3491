#include "update/update_plan.h"

#include "common/files.h"
#include "common/sp_log.h"
#include "common/text_lines.h"
#include "update/eligibility.h"
#include "update/resource.h"
#include "update/update_text.h"

namespace {

const char kIndent[] = "  ";
const char kEngineIndent[] = "    ";

bool ReadWholeFile(const std::string& path, std::string* text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE) && read > 0) text->append(buffer, read);
    CloseHandle(file);
    return ok;
}

bool WriteAll(HANDLE handle, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool WriteToStandardOutput(const std::string& text) {
    // A program of the windows subsystem gets a standard output only when its starter hands one over
    // (a redirection; Wine hands over the shell's). Without one, the console of the program that
    // started it, when it has one.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_UNKNOWN)
        return WriteAll(output, text);
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (console == INVALID_HANDLE_VALUE) return false;
    // The shell has written its prompt already: the plan starts on a line of its own.
    const bool written = WriteAll(console, "\r\n" + text);
    CloseHandle(console);
    return written;
}

std::string CUpdatePlan::Text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\r\n";
    return text;
}

bool CUpdatePlan::Write(const std::string& file) const {
    if (file.empty()) return WriteToStandardOutput(Text());
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool written = WriteAll(handle, Text());
    return CloseHandle(handle) && written;
}

void CUpdatePlan::AddErrors() {
    for (const std::string& error : run_.PlanErrors()) Add("ERROR: " + error);
}

void CUpdatePlan::Fail() {
    Add("No plan could be made: the run would stop before its products.");
    AddErrors();
}

bool CUpdatePlan::WouldRun(const _UpdateStruct& record, bool eligible, bool selected, bool anyToUpdate) const {
    // A silent run drops the products unselected in the ICF from the catalogue, whatever else holds.
    if (run_.IsSilent() && !selected) return false;
    if (setting_.wizardRoad) {
        // The product page ticks the eligible products; a product the catalogue requires keeps its mark.
        return record.required || eligible;
    }
    // The unattended road updates the eligible products selected in the ICF (and those the catalogue
    // requires), and nothing at all when no product is to be updated.
    return anyToUpdate && (record.required || (selected && eligible));
}

bool CUpdatePlan::Make(const Setting& setting) {
    TraceScope trace("CUpdatePlan::Make");
    setting_ = setting;
    const std::string title = run_.GetProductTitle();
    Add("Plan of " + (title.empty() ? std::string("the service pack") : title) + " on this machine (" +
        run_.CataloguePath() + ")");
    Add("Nothing has been changed: this is what the run would do.");
    std::string mode = run_.IsCompletelySilent() ? "completely silent (/QC)"
                       : run_.IsSilent()         ? "silent (/Q)"
                                                 : "interactive";
    mode += setting.wizardRoad ? ", wizard road" : ", unattended road (no Internet Explorer 5 or later)";
    Add("Run: " + mode + "; answer file " + run_.IcfPath());
    if (!run_.IsSilent() && setting.wizardRoad)
        Add("The products that would run are ticked on the product page, where the person may change that.");
    if (!setting.administrator)
        Add("This account has no administrator rights: the run would stop at its start, before any product.");

    CEligibility checks;
    std::vector<_UpdateStruct>& records = run_.Records();
    std::vector<bool> eligible(records.size()), selected(records.size());
    std::vector<CEligibility::Finding> findings(records.size());
    bool anyToUpdate = false, anyEligible = false;
    for (size_t i = 0; i < records.size(); ++i) {
        eligible[i] = checks.IsEligible(records[i]) != 0;
        findings[i] = checks.LastFinding();
        selected[i] = run_.IsSelectedInIcf(records[i].product) != FALSE;
        anyEligible = anyEligible || eligible[i];
        anyToUpdate = anyToUpdate || (eligible[i] && selected[i]);
    }
    if (records.empty()) Add("The catalogue offers no product.");

    bool made = true;
    for (size_t i = 0; i < records.size(); ++i) {
        const _UpdateStruct& record = records[i];
        const CEligibility::Finding& finding = findings[i];
        Add("");
        Add(Format("Product: %s (%s)", record.displayName, record.product));
        const std::string range = *record.updateRange ? record.updateRange : "none (any build)";
        if (finding.buildRead && finding.majorVersion)
            Add(Format("%sInstalled build: %d (version %d); update range: %s", kIndent, finding.installedBuild,
                       finding.majorVersion, range.c_str()));
        else if (finding.buildRead)
            Add(Format("%sInstalled build: %d; update range: %s", kIndent, finding.installedBuild, range.c_str()));
        else
            Add(Format("%sInstalled build: none read; update range: %s", kIndent, range.c_str()));
        Add(std::string(kIndent) + (eligible[i] ? "Eligible" : "Not eligible: " + finding.whyNot));
        if (!selected[i]) Add(std::string(kIndent) + "Unselected in the answer file");
        const bool runs = setting.administrator && WouldRun(record, eligible[i], selected[i], anyToUpdate);
        if (!PlanProduct(record, runs)) made = false;
    }

    if (!setting.administrator) {
        Add("");
        Add("Result: the run would fail at its start (no administrator rights).");
    } else if (setting.wizardRoad ? !anyEligible : !anyToUpdate) {
        Add("");
        Add("Result: the run would record \"" + run_.LoadText(IDS_NOTHING_TO_UPDATE) + "\" and fail.");
    }
    AddErrors();
    if (!run_.PlanErrors().empty()) made = false;
    if (!made) trace.EndWith("CUpdatePlan::Make - the plan is incomplete - End");
    return made;
}

bool CUpdatePlan::PlanProduct(const _UpdateStruct& record, bool runs) {
    const char* commands[1 + _UpdateStruct::kSubCount] = {record.installPath};
    for (int s = 0; s < _UpdateStruct::kSubCount; ++s) commands[s + 1] = record.subInstall[s];
    bool any = false, made = true;
    for (const char* text : commands) {
        if (!*text) continue;
        any = true;
        std::string program, command;
        // The command of the road the run takes: the wizard road hands the ICF to the setups.
        const bool found = run_.SetupCommand(text, setting_.wizardRoad, &program, &command);
        if (!runs) {
            Add(std::string(kIndent) + "Not run: " + (found ? command : run_.ProgramFolder() + text));
            continue;
        }
        if (!found) {
            Add(std::string(kIndent) + "Would stop: " + InsertText(run_.LoadText(IDS_PROGRAM_MISSING), program));
            made = false;
            break;   // the run stops there
        }
        Add(std::string(kIndent) + "Would run: " + command);
        if (!FileExists(FolderOf(program) + "mender.dll")) continue;   // not a setup of the patch engine

        // The setup program is the product team's own: one that does not say it knows -Plan would take
        // the command for an ordinary start and patch the machine, whatever engine sits beside it.
        std::string why;
        if (!SetupCanPlan(program, &why) || !EngineCanPlan(program, &why)) {
            Add(std::string(kIndent) + "No engine plan: " + why);
            made = false;
            continue;
        }
        std::vector<std::string> engineLines;
        const int exitCode = RunEnginePlan(command, &engineLines);
        Add(std::string(kIndent) + "What its engine would do:");
        for (const std::string& line : engineLines) Add(kEngineIndent + line);
        if (exitCode != 0) {
            Add(std::string(kIndent) +
                (exitCode == -1 ? std::string("The engine's plan could not be made.")
                                : Format("The engine's plan could not be made (the setup ended with %d).", exitCode)));
            made = false;
        }
    }
    if (!any) Add(std::string(kIndent) + (runs ? "Would run: nothing (the catalogue names no command)" : "Not run"));
    return made;
}

bool CUpdatePlan::SetupCanPlan(const std::string& program, std::string* why) {
    // Mapped as data: nothing of the program runs, its resources are only read.
    HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        *why = program + " cannot be read. " + GetLastErrorText(GetLastError());
        return false;
    }
    std::string mark;
    if (HRSRC resource = FindResourceA(module, kPlanMark, RT_RCDATA)) {
        HGLOBAL loaded = LoadResource(module, resource);
        const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        if (data) mark.assign(data, SizeofResource(module, resource));
    }
    FreeLibrary(module);
    while (!mark.empty() && mark.back() == '\0') mark.pop_back();   // a resource compiler may add NULs
    if (mark == "-Plan") return true;
    *why = program + " is a setup that cannot make a plan (no " + kPlanMark +
           " resource holding \"-Plan\"); it is not started.";
    return false;
}

bool CUpdatePlan::EngineCanPlan(const std::string& program, std::string* why) {
    const std::string engine = FolderOf(program) + "mender.dll";
    // Loaded without its start-up code and imports: only its table of exports is read.
    HMODULE module = LoadLibraryExA(engine.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!module) {
        *why = engine + " cannot be read. " + GetLastErrorText(GetLastError());
        return false;
    }
    const bool canPlan = GetProcAddress(module, "PlanInstall") != nullptr;
    FreeLibrary(module);
    // An engine without it would take -Plan for an ordinary start and patch the machine.
    if (!canPlan) *why = engine + " is an engine that cannot make a plan; its setup is not started.";
    return canPlan;
}

int CUpdatePlan::RunEnginePlan(const std::string& setupCommand, std::vector<std::string>* lines) {
    TraceScope trace("CUpdatePlan::RunEnginePlan");
    lines->clear();
    char folder[MAX_PATH + 1] = {};
    char file[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder || !GetTempFileNameA(folder, "upl", 0, file)) {
        lines->push_back("ERROR: no temporary file for the plan. " + GetLastErrorText(GetLastError()));
        return -1;
    }
    // The run's own command, so that the engine reads the answer file and switches the run gives it.
    const std::string command = setupCommand + " -Plan:\"" + file + "\"";
    WriteToOVSpLog("CUpdatePlan::RunEnginePlan - " + command);
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process)) {
        lines->push_back("ERROR: " + command + " could not be started. " + GetLastErrorText(GetLastError()));
        DeleteFileA(file);
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::string text;
    if (!ReadWholeFile(file, &text)) {
        lines->push_back("ERROR: the plan file " + std::string(file) + " cannot be read. " +
                         GetLastErrorText(GetLastError()));
        if (exitCode == 0) exitCode = static_cast<DWORD>(-1);
    }
    DeleteFileA(file);
    for (const std::string& planLine : TextLines(text)) lines->push_back(planLine);
    // A setup that said it made its plan but wrote none has not made it.
    if (exitCode == 0 && lines->empty()) {
        lines->push_back("ERROR: the setup wrote an empty plan.");
        exitCode = static_cast<DWORD>(-1);
    }
    return static_cast<int>(exitCode);
}
