// The step chain of a patch run, in-process: the host's hidden window, the runner, the step base and
// its error guard, the done and quit steps, and the warnings. Steps other than done and quit are
// stand-ins that record what happens to them, fail where a case says so, or set the reboot flag.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "tackle/platform.h"
#include "mender/archive/exceptions.h"
#include "mender/engine_text.h"
#include "mender/install_step.h"
#include "mender/patch_entry.h"
#include "mender/resource.h"
#include "tackle/mif.h"
#include "tackle/setup_info.h"
#include "tests/win/support/engine_host.h"

namespace {

// What the stand-in steps do in one run.
struct Script {
    int failAt = 0;              // this step's work raises a damaged-archive error
    int cancelAt = 0;            // this step's work marks the run aborted and goes to the quit step
    int jumpFrom = 0, jumpTo = 0;   // this step's work goes to an identifier of its own choosing
    int rebootAt = 0;            // this step sets the reboot flag of its settings
    bool replaceDone = false;    // a stand-in for the done step too
    std::set<int> hidden;        // steps that are not shown
    std::vector<std::string> events;
};
Script g_script;

struct Placement {
    RECT rect;
    bool visible;
};
std::vector<Placement> g_placements;

class StandInStep : public CInstallStep {
public:
    StandInStep(const CSettings& settings, int id, UINT templateId, int next)
        : CInstallStep(settings, id, templateId, 0, next) {}
    bool QueryDisplayStep() override {
        g_script.events.push_back("ask " + std::to_string(StepId()));
        return g_script.hidden.count(StepId()) == 0;
    }
    int DoModelessWork() override {
        g_script.events.push_back("work " + std::to_string(StepId()));
        Placement placement;
        GetWindowRect(m_hWnd, &placement.rect);
        placement.visible = IsWindowVisible(m_hWnd) != FALSE;
        g_placements.push_back(placement);
        if (StepId() == g_script.failAt) throw CMultiFileException(kMfChecksumMismatch);
        if (StepId() == g_script.rebootAt) m_settings.Reboot(1);
        if (StepId() == g_script.cancelAt) {
            SetAbortReason("the stand-in gave up");
            m_settings.Abort();
            return kQuitStep;
        }
        if (StepId() == g_script.jumpFrom) return g_script.jumpTo;
        return 0;   // wait for OK (a batch run goes on by itself)
    }
};

std::unique_ptr<CInstallStep> StandIns(const CSettings& settings, int id, int) {
    switch (id) {
        case 114: return std::make_unique<StandInStep>(settings, 114, 1555, 1537);
        case 1537: return std::make_unique<StandInStep>(settings, 1537, 1537, 1559);
        case 1559: return std::make_unique<StandInStep>(settings, 1559, 1555, 108);
        case 108: return std::make_unique<StandInStep>(settings, 108, 1555, 1555);
        case 1555: return std::make_unique<StandInStep>(settings, 1555, 1555, 115);
        case 115:
            if (g_script.replaceDone) return std::make_unique<StandInStep>(settings, 115, 115, kStepDone);
            return nullptr;
        default: return nullptr;   // the real quit step
    }
}

class StepChain : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = Script();
        g_placements.clear();
        SetStepFactoryHook(StandIns);
    }
    // Starts a run (batch unless said otherwise) and returns its end result.
    int Run(bool batch = true, int ignoreErrors = 0, const std::string& mif = std::string()) {
        tagSETUP_INFO info;
        info.SetInt(tagSETUP_INFO::kBatchOperationOffset, batch ? 1 : 0);
        info.SetInt(tagSETUP_INFO::kIgnoreErrorsOffset, ignoreErrors);
        info.SetText(tagSETUP_INFO::kMIFFile, mif);
        info.SetInt(tagSETUP_INFO::kMIFOffset, mif.empty() ? 0 : 1);
        mutex_ = EngineInstall(&info);
        if (!mutex_) return kNoEnd;
        return batch ? Finish() : 0;
    }
    int Finish() {
        int result = PumpUntilEnd(20000);
        CloseHandle(mutex_);
        mutex_ = nullptr;
        return result;
    }
    // Lets the posted messages of the interactive run go through.
    static void Settle() { PumpUntilEnd(300); }

    HostWindow window_;
    EngineHostFolder host_;
    HANDLE mutex_ = nullptr;
};

const char kDamaged[] =
    "Setup cannot continue [19.5 (CMultiFileException)] Archive file damaged (CRC Mismatch) The archive file this "
    "application is extracting appears damaged (CRC Mismacth). Possible causes: - file is damaged on install "
    "diskettes - diskette drive alignment or hardware error";

TEST_F(StepChain, ABatchRunGoesThroughEveryStepByItselfUnseen) {
    g_script.hidden = {1537};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(g_script.events, (std::vector<std::string>{"ask 114", "work 114", "ask 1537", "ask 1559", "work 1559",
                                                         "ask 108", "work 108", "ask 1555", "work 1555"}));
    ASSERT_EQ(g_placements.size(), 4u);   // the hidden step never had a window
    for (const Placement& p : g_placements) {
        EXPECT_EQ(p.rect.left, 0);
        EXPECT_EQ(p.rect.top, 0);
        EXPECT_EQ(p.rect.right - p.rect.left, 0);
        EXPECT_EQ(p.rect.bottom - p.rect.top, 0);
    }
    std::string missing;
    EXPECT_TRUE(InOrder(host_.Log(), {"CDoneStep::OnInitDialog() - Start", "CDoneStep::OnInitDialog() - End",
                                      "CDoneStep::OnOK() - Start", "CDoneStep::OnOK() - End", std::string(65, '-')},
                        &missing))
        << missing;
    EXPECT_EQ(host_.ErrorCount(), 0);
    EXPECT_FALSE(RunActive());
}

TEST_F(StepChain, AFailingStepEndsAtTheQuitStepWithItsTemplateAndRecordsWhy) {
    const struct {
        int step;
        int result;
    } cases[] = {{114, 1555}, {1537, 1537}, {1559, 1555}, {108, 1555}, {1555, 1555}, {115, 115}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        g_script = Script();
        g_script.failAt = c.step;
        g_script.replaceDone = true;
        DeleteFileA((host_.Root() + "SpError.txt").c_str());
        EXPECT_EQ(Run(), c.result);
        // The warning's text went to the trace log and the error summary (no window in a batch run),
        // then the quit step recorded where the run stopped.
        EXPECT_TRUE(host_.LogHas("ERROR: " + std::string(kDamaged).substr(0, 260)));   // the message is cut at 260
        ASSERT_EQ(host_.ErrorCount(), 2);
        EXPECT_EQ(host_.Error(1), kDamaged);
        EXPECT_EQ(host_.Error(2), "Setup stopped at step " + std::to_string(c.step) + ": " + kDamaged);
        EXPECT_EQ(g_script.events.back(), "work " + std::to_string(c.step));   // nothing ran after it
    }
}

TEST_F(StepChain, EndResultsOfTheChainsEnds) {
    const struct {
        const char* name;
        int rebootAt, cancelAt, jumpFrom, jumpTo;
        bool replaceDone;
        int result;
        const char* error;   // the last error recorded ("" none)
    } cases[] = {
        // The flag is cleared by every later step's construction: only the last step's counts.
        {"reboot flag of an early step", 1559, 0, 0, 0, false, 0, ""},
        {"reboot flag of the last step", 115, 0, 0, 0, true, 2, ""},
        {"step that gives up", 0, 108, 0, 0, false, 1555, "Setup stopped at step 108: the stand-in gave up"},
        {"straight to the aborted end", 0, 0, 1559, kStepAborted, false, 1, ""},
        {"unknown step", 0, 0, 1559, 4711, false, 1, "Setup cannot continue: the patch engine has no setup step 4711."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script();
        g_script.rebootAt = c.rebootAt;
        g_script.cancelAt = c.cancelAt;
        g_script.jumpFrom = c.jumpFrom;
        g_script.jumpTo = c.jumpTo;
        g_script.replaceDone = c.replaceDone;
        DeleteFileA((host_.Root() + "SpError.txt").c_str());
        EXPECT_EQ(Run(), c.result);
        const int count = host_.ErrorCount();
        EXPECT_EQ(count > 0 ? host_.Error(count) : std::string(), c.error);
        EXPECT_FALSE(RunActive());
    }
}

TEST_F(StepChain, TheQuitStepClosesTheHostsMifAsUncompleted) {
    const std::string mif = host_.Root() + "status.mif";
    ASSERT_TRUE(CMIF::Create(mif.c_str(), 1));
    g_script.failAt = 108;
    EXPECT_EQ(Run(true, 0, mif), 1555);
    HANDLE file = CreateFileA(mif.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char text[4096] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    const std::string content = text;
    EXPECT_NE(content.find("Installation Uncompleted"), std::string::npos) << content;
    EXPECT_NE(content.find("FAILED"), std::string::npos) << content;
    EXPECT_EQ(content.substr(content.size() - 13), "End Component");
}

TEST_F(StepChain, AnInteractiveStepWaitsForOkAndTheDonePageNamesTheProduct) {
    host_.WriteHostFile("SETUP.INF", "[Support]\nProductName=NT Agent\n");
    ASSERT_EQ(Run(false), 0);
    Settle();
    CInstallStep* step = CurrentStep();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->StepId(), 114);   // waits: nobody pressed OK
    EXPECT_TRUE(IsWindowVisible(step->GetSafeHwnd()));
    for (int id : {114, 1537, 1559, 108, 1555}) {
        ASSERT_NE(CurrentStep(), nullptr);
        ASSERT_EQ(CurrentStep()->StepId(), id);
        PostMessageA(CurrentStep()->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        Settle();
    }
    ASSERT_NE(CurrentStep(), nullptr);
    ASSERT_EQ(CurrentStep()->StepId(), 115);
    EXPECT_EQ(CurrentStep()->GetDlgItemText(IDC_STATUS), "- NT Agent\n");
    EXPECT_EQ(CurrentStep()->GetWindowText(), "Update Complete");
    PostMessageA(CurrentStep()->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(StepChain, TheDonePageFallsBackToTheSuitesNameAndTheQuitPageExplainsAConfigurationRun) {
    g_script.hidden = {114, 1537, 1559, 108, 1555};
    ASSERT_EQ(Run(false), 0);
    Settle();
    ASSERT_NE(CurrentStep(), nullptr);
    EXPECT_EQ(CurrentStep()->GetDlgItemText(IDC_STATUS), "- Norvale 2000\n");
    PostMessageA(CurrentStep()->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(Finish(), 0);

    // Cancel on a page of a configuration-only run, answered Yes: the quit page says it was not
    // configured, and its OK ends the run with that page's template.
    struct YesToCancel : PlatformApi {
        int MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT type) override {
            ++asked;
            EXPECT_EQ(std::string(text), LoadEngineString(IDS_QUERY_CANCEL));
            EXPECT_EQ(type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
            return IDYES;
        }
        int asked = 0;
    } platform;
    auto override = std::make_unique<PlatformOverride>(platform);
    g_script = Script();
    tagSETUP_INFO info;
    info.SetInt(tagSETUP_INFO::kConfigurationOnlyOffset, 1);
    mutex_ = EngineInstall(&info);
    ASSERT_NE(mutex_, nullptr);
    Settle();
    ASSERT_NE(CurrentStep(), nullptr);
    PostMessageA(CurrentStep()->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Settle();
    override.reset();
    EXPECT_EQ(platform.asked, 1);
    ASSERT_NE(CurrentStep(), nullptr);
    ASSERT_EQ(CurrentStep()->StepId(), 116);
    EXPECT_EQ(CurrentStep()->GetDlgItemText(IDC_STEP_TEXT), LoadEngineString(IDS_NOT_CONFIGURED));
    PostMessageA(CurrentStep()->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(Finish(), 1555);
    EXPECT_EQ(host_.Error(host_.ErrorCount()), "Setup stopped at step 114: setup was cancelled by the user");
}

TEST_F(StepChain, TheWelcomePageStartsTheStatusAndGoesOn) {
    // The chain of Install starts behind the welcome page; a host that shows it starts there.
    const std::string log = host_.Root() + "setup.log";
    const std::string mif = host_.Root() + "welcome.mif";
    tagSETUP_INFO info;
    info.SetText(tagSETUP_INFO::kLogFile, log);
    info.SetText(tagSETUP_INFO::kMIFFile, mif);
    info.SetInt(tagSETUP_INFO::kMIFOffset, 1);
    const CSettings settings(&info, 0);
    host::Bind();
    BeginRun(nullptr);
    GoToStep(settings, 102);
    Settle();
    ASSERT_NE(CurrentStep(), nullptr);
    ASSERT_EQ(CurrentStep()->StepId(), 102);
    EXPECT_NE(SendMessageA(CurrentStep()->GetDlgItem(IDC_WELCOME_BITMAP), BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    PostMessageA(CurrentStep()->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    Settle();
    ASSERT_NE(CurrentStep(), nullptr);
    EXPECT_EQ(CurrentStep()->StepId(), 114);   // under Wine the user is an administrator
    HANDLE file = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char text[1024] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    EXPECT_NE(std::string(text).find("\tInitializing.\r\n"), std::string::npos) << text;
    EXPECT_NE(GetFileAttributesA(mif.c_str()), INVALID_FILE_ATTRIBUTES);
    EndRun(0);
    EXPECT_EQ(PumpUntilEnd(5000), 0);
}

// ---- Warnings in a batch run ------------------------------------------------------------------------

TEST_F(StepChain, BatchWarningsGoToTheLogAndContinueOnlyWhenErrorsAreIgnored) {
    const CMultiFileException damaged(kMfChecksumMismatch);
    const CFileException locked(CFileException::sharingViolation, 32, "C:\\sp\\disk1.mf1");
    const std::string damagedText =
        std::string("Cannot install files from 'disk1.mf1': [35.5 (CMultiFileException)]") + (kDamaged + 50);
    const struct {
        const char* name;
        bool continueForm;
        int ignoreErrors;
        const CException* error;
        int answer;
        std::string line;     // the trace line
        bool recorded;        // also in the error summary
    } cases[] = {
        {"warning with an error", false, 0, &damaged, 0, "ERROR: " + damagedText, true},
        {"warning without an error", false, 0, nullptr, 0, "WARNING: Cannot install files from 'disk1.mf1':", false},
        {"continue, errors ignored", true, 1, &damaged, 1, "WARNING: " + damagedText, false},
        {"cancel, errors not ignored", true, 0, &damaged, 0, "ERROR: " + damagedText, true},
        {"base error wrapped", true, 0, &locked, 0,
         "ERROR: Cannot install files from 'disk1.mf1': [35.11 (CXFileException)] Sharing violation.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA((host_.Root() + "SpError.txt").c_str());
        SetWarningMode(true, c.ignoreErrors != 0);
        int answer = 0;
        if (c.continueForm)
            answer = EngineWarningContinue(35, c.error, "disk1.mf1");
        else
            EngineWarning(35, c.error, "disk1.mf1");
        EXPECT_EQ(answer, c.answer);
        // Trace lines are cut at 260 characters: compare their beginning.
        const size_t compared = c.line.size() < 200 ? c.line.size() : 200;
        EXPECT_EQ(host_.Log().back().substr(0, compared), c.line.substr(0, compared));
        EXPECT_EQ(host_.ErrorCount(), c.recorded ? 1 : 0);
    }
}

TEST(EngineText, FormattingIsCutAtItsLimitNeverOverrun) {
    const std::string longText(5000, 'x');
    EXPECT_EQ(FormatCut(10, "%s", longText.c_str()), std::string(10, 'x'));
    EXPECT_EQ(FormatCut(kWarningMessageLimit, "<%s>", longText.c_str()).size(), kWarningMessageLimit);
    EXPECT_EQ(FormatCut(100, "%s (%d%%)", "file.dll", 42), "file.dll (42%)");
    EXPECT_EQ(FormatInserts("Failed to open %1. %2%", "a.icf", "b"), "Failed to open a.icf. b%");
}

}  // namespace
