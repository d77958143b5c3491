// The test support itself: a sandboxed HKLM, programs run with exit codes and time-outs, boxes answered.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/message_box.h"
#include "tackle/platform.h"
#include "tests/win/support/message_box_answerer.h"
#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

// The sandbox's keys can be seen through HKEY_LOCAL_MACHINE itself, not only through its own
// getters. The real keys come back once the sandbox is destroyed.
TEST(RegistrySandbox, RedirectsHklmAndRemovesItsKeysAfterwards) {
    std::string probe;
    {
        RegistrySandbox sandbox;
        sandbox.SetString("SOFTWARE\\Probe", "Name", "value");
        sandbox.SetDword("SOFTWARE\\Probe", "Number", 7);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Probe", 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(sandbox.GetString("SOFTWARE\\Probe", "Name"), "value");
        EXPECT_EQ(sandbox.GetDword("SOFTWARE\\Probe", "Number"), 7u);
        // The real machine's keys are out of sight.
        EXPECT_FALSE(sandbox.KeyExists("SOFTWARE\\Microsoft"));
        // A sandbox made inside it hides it for a while; once the inner one goes, HKLM is this one
        // again, not the real machine.
        {
            RegistrySandbox inner;
            EXPECT_FALSE(inner.KeyExists("SOFTWARE\\Probe"));
        }
        EXPECT_EQ(sandbox.GetString("SOFTWARE\\Probe", "Name"), "value");
        EXPECT_FALSE(sandbox.KeyExists("SOFTWARE\\Microsoft"));
    }
    HKEY key = nullptr;
    // Once the sandbox is gone, its key is absent from the real HKLM and the real machine's keys
    // can be reached again.
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Probe", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(RunProgram, ReturnsExitCodesAndStopsOverrunningPrograms) {
    // The stub is driven by its arguments: --exit sets its exit code and --sleep keeps it running.
    // Each code, 3010 and 1603 included, comes back unchanged as exitCode.
    const std::string stub = "\"" + BinDir() + "stub_program.exe\"";
    for (DWORD code : {0u, 3010u, 1603u}) {
        ProgramResult result = RunProgram(stub + " --exit " + std::to_string(code));
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, code);
    }
    // A 500 ms limit against a 30 s sleep is reported as timedOut, and a program file that does
    // not exist is reported as not started.
    ProgramResult slow = RunProgram(stub + " --sleep 30000", 500);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(RunProgram("\"" + BinDir() + "no_such_program.exe\"").started);
}

TEST(MessageBoxAnswerer, AnswersAnotherProcessesBox) {
    TempDir dir;
    // The answerer sees boxes of other processes and answers each one No. The stub's exit code 5
    // shows that the stub went on after its box.
    MessageBoxAnswerer answerer([](const SeenMessageBox&) { return IDNO; });
    ProgramResult result =
        RunProgram("\"" + BinDir() + "stub_program.exe\" --box \"Replace the file?\" --exit 5", 20000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 5u);
    auto seen = answerer.Seen();
    ASSERT_EQ(seen.size(), 1u);
    // The caption the stub gave its box is its program name without the extension.
    EXPECT_EQ(seen[0].caption, "stub_program");
    EXPECT_EQ(seen[0].text, "Replace the file?");
    EXPECT_EQ(seen[0].answer, IDNO);
}

TEST(ShowMessageBox, SuppressedBoxesAnswerWithTheirDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK}, {MB_YESNO, IDYES}, {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONWARNING, IDRETRY},
    };
    // With the last argument true no box is shown, and the answer is the default button. That is
    // the first button unless MB_DEFBUTTON2 or MB_DEFBUTTON3 picks another, e.g. MB_YESNOCANCEL
    // with MB_DEFBUTTON3 gives IDCANCEL.
    for (const Case& c : cases) EXPECT_EQ(ShowMessageBox(nullptr, "text", "caption", c.type, true), c.answer);

    struct Answering : PlatformApi {
        int calls = 0;
        int MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT) override {
            ++calls;
            return std::string(text) == "yes?" ? IDYES : IDNO;
        }
    } answering;
    PlatformOverride use(answering);
    EXPECT_EQ(ShowMessageBox(nullptr, "yes?", "caption", MB_YESNO), IDYES);
    EXPECT_EQ(ShowMessageBox(nullptr, "other", "caption", MB_YESNO), IDNO);
    EXPECT_EQ(ShowMessageBox(nullptr, "quiet", "caption", MB_YESNO, true), IDYES);
    // Only the two boxes that are not suppressed reach MessageBoxA; the suppressed one answers
    // IDYES without it.
    EXPECT_EQ(answering.calls, 2);
}

}  // namespace
