// The dialog classes: one dialog procedure forwarding to the object, and a Wizard 97 sheet whose pages
// get the framework's notifications in the framework's order, driven from another thread as a user
// (or the install thread) would press the buttons.
#include "common/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/win/support/dialog_template.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/temp_folder_override.h"

namespace {

// These ids must match between the template's controls and the handlers' lookups.
constexpr int kButtonId = 1001;
constexpr int kTextId = 1002;

// A dialog that ends itself with 42 when its button is clicked.
class ButtonDialog : public CDialogBase {
public:
    explicit ButtonDialog(const DLGTEMPLATE* memory) : CDialogBase(memory) {}
    // Recorded from inside the handlers and read after DoModal returns, when the window no longer
    // exists.
    HWND seenHandle = nullptr;
    std::string textAtInit;
    int commands = 0;

protected:
    // Runs once the window and its controls exist. The click is posted rather than sent, so it
    // queues behind initialisation and OnCommand sees "changed".
    BOOL OnInitDialog() override {
        seenHandle = GetSafeHwnd();
        textAtInit = GetDlgItemText(kTextId);
        SetDlgItemText(kTextId, "changed");
        // FromHandle maps the window back to this object, which is the link the shared dialog
        // procedure uses to forward messages.
        EXPECT_EQ(FromHandle(GetSafeHwnd()), this);
        // Clicked once the dialog runs its loop.
        PostMessageA(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(kButtonId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(kButtonId)));
        return TRUE;
    }
    bool OnCommand(WORD id, WORD code, HWND control) override {
        if (id == kButtonId && code == BN_CLICKED) {
            ++commands;
            EXPECT_EQ(GetDlgItemText(kTextId), "changed");
            // 42 becomes DoModal's return value.
            EndDialog(42);
            return true;
        }
        // Commands this dialog does not handle fall through to the base class.
        return CDialogBase::OnCommand(id, code, control);
    }
};

TEST(DialogBase, ForwardsToTheObjectAndEndsWithItsResult) {
    DialogTemplate memory("Forwarding", 160, 60);
    memory.Static(kTextId, "initial", 7, 7, 100, 10).Button(kButtonId, "Press", 7, 30, 50, 14);
    ButtonDialog dialog(memory.Get());
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_NE(dialog.seenHandle, nullptr);
    EXPECT_EQ(dialog.textAtInit, "initial");
    EXPECT_EQ(dialog.commands, 1);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);   // cleared when the window went away
}

TEST(DialogBase, ModelessDialogLivesUntilDestroyed) {
    DialogTemplate memory("Modeless", 120, 40, WS_POPUP | WS_CAPTION | DS_SETFONT);
    memory.Static(kTextId, "waiting", 7, 7, 100, 10);
    CDialogBase dialog(memory.Get());
    // Create makes the window without a modal loop; the window stays until DestroyWindow, and then
    // the handle is cleared.
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.GetSafeHwnd();
    ASSERT_TRUE(IsWindow(window));
    dialog.SetDlgItemText(kTextId, "Now Updating");
    EXPECT_EQ(dialog.GetDlgItemText(kTextId), "Now Updating");
    dialog.DestroyWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST(DialogBase, MissingTemplateFailsInsteadOfHanging) {
    // 4711 names a template resource that does not exist; both DoModal and Create must report
    // failure rather than wait for a window that never appears.
    CDialogBase dialog(4711u);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create());
}

// A dialog whose button handler throws what `raise` throws once the dialog runs its loop.
class ThrowingDialog : public CDialogBase {
public:
    ThrowingDialog(const DLGTEMPLATE* memory, std::function<void()> raise)
        : CDialogBase(memory), raise_(std::move(raise)) {}

protected:
    BOOL OnInitDialog() override {
        PostMessageA(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(kButtonId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(kButtonId)));
        return TRUE;
    }
    bool OnCommand(WORD id, WORD code, HWND control) override {
        // Any notification from the button raises. The base class is reached only if raise
        // returns, which these cases never do.
        if (id == kButtonId) raise_();
        return CDialogBase::OnCommand(id, code, control);
    }

private:
    std::function<void()> raise_;
};

// Both a std::exception and a thrown int are caught inside the dialog procedure; the dialog ends
// with -1, and a trace line is written to the setup log in the temp folder.
TEST(DialogBase, AnExceptionFromAHandlerEndsTheDialogWithAFailureAndIsTraced) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* traced;
    } cases[] = {
        {"standard", [] { throw std::runtime_error("Insert disk 2"); }, "ERROR: Insert disk 2"},
        {"other type", [] { throw 7; }, "ERROR: an exception of unknown type"},
    };
    DialogTemplate memory("Throwing", 160, 60);
    memory.Button(kButtonId, "Press", 7, 30, 50, 14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh temp directory and redirects the temp folder there, so the log
        // read afterwards holds only this case's line.
        TempDir dir;
        TempFolderOverride temp(dir.Path());
        ThrowingDialog dialog(memory.Get(), c.raise);
        EXPECT_EQ(dialog.DoModal(), -1);   // the process goes on
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
        // The trace entry is matched with its " --> " prefix and its CRLF ending.
        EXPECT_NE(dir.Read("OVSPsetup.LOG").find(std::string(" --> ") + c.traced + "\r\n"), std::string::npos);
    }
}

// The dialog's own error handler decides what an error means; one that throws too still ends it.
class HandlingDialog : public ThrowingDialog {
public:
    using ThrowingDialog::ThrowingDialog;
    std::vector<std::string> errors;
    bool rethrow = false;

protected:
    // Replaces the default handling: records the message, then ends the dialog with IDABORT
    // instead of -1.
    void OnError(const std::string& what) override {
        errors.push_back(what);
        // An exception from the error handler itself still ends the dialog, and the second half of
        // the test expects -1 for it.
        if (rethrow) throw std::logic_error("handler failed too");
        EndDialog(IDABORT);
    }
};

TEST(DialogBase, TheDialogsErrorHandlerGetsTheErrorAndDecides) {
    DialogTemplate memory("Handling", 160, 60);
    memory.Button(kButtonId, "Press", 7, 30, 50, 14);
    HandlingDialog handled(memory.Get(), [] { throw std::runtime_error("step failed"); });
    EXPECT_EQ(handled.DoModal(), IDABORT);
    EXPECT_EQ(handled.errors, std::vector<std::string>{"step failed"});

    HandlingDialog failing(memory.Get(), [] { throw std::runtime_error("step failed"); });
    failing.rethrow = true;
    EXPECT_EQ(failing.DoModal(), -1);
    // The message was still recorded once before the handler threw.
    EXPECT_EQ(failing.errors, std::vector<std::string>{"step failed"});
}

// ---------------------------------------------------------------------------------------------------
// Wizard sheet

class EventLog {
public:
    // Page handlers add events on the sheet's thread while the driver thread reads, so every
    // access takes the mutex.
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    // Returns a copy taken under the lock; Has and Count iterate that copy without holding the
    // lock.
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool Has(const std::string& event) const {
        for (const std::string& e : Events())
            if (e == event) return true;
        return false;
    }
    size_t Count(const std::string& event) const {
        size_t n = 0;
        for (const std::string& e : Events()) n += e == event;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Polls every 20 ms until the deadline, then checks once more, so a condition that turns true at
// the last moment still counts. Returns false on timeout.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

class RecordingPage : public CPropertyPageEx {
public:
    // The title and subtitle are derived from the page name.
    RecordingPage(const DLGTEMPLATE* memory, const std::string& name, EventLog* log, DWORD buttons,
                  bool hideHeader = false)
        : CPropertyPageEx(memory, name + " title", name + " subtitle", hideHeader),
          name_(name), log_(log), buttons_(buttons) {}

    int refuseNext = 0;          // OnWizardNext answers -1 this many times
    bool refuseCancel = false;   // OnQueryCancel refuses

protected:
    BOOL OnInitDialog() override {
        log_->Add(name_ + ".InitDialog");
        return TRUE;
    }
    // The page sets the sheet's buttons each time it becomes active, which is why PressWhenReady
    // waits for them.
    BOOL OnSetActive() override {
        log_->Add(name_ + ".SetActive");
        GetSheet()->SetWizardButtons(buttons_);
        return TRUE;
    }
    BOOL OnKillActive() override {
        log_->Add(name_ + ".KillActive");
        return TRUE;
    }
    // -1 keeps the sheet on this page; 0 lets it move on.
    LRESULT OnWizardNext() override {
        log_->Add(name_ + ".WizardNext");
        if (refuseNext > 0) {
            --refuseNext;
            return -1;
        }
        return 0;
    }
    BOOL OnWizardFinish() override {
        log_->Add(name_ + ".WizardFinish");
        return TRUE;
    }
    BOOL OnQueryCancel() override {
        log_->Add(name_ + ".QueryCancel");
        // Answering false keeps the sheet open.
        return !refuseCancel;
    }

private:
    std::string name_;
    EventLog* log_;
    DWORD buttons_;
};

class RecordingSheet : public CPropertySheetEx {
public:
    explicit RecordingSheet(EventLog* log) : CPropertySheetEx("Install Sample"), log_(log) {
        // The Wizard 97 flag is added to the header before DoModal builds the sheet.
        Header().dwFlags |= PSH_WIZARD97;
    }
    // Atomic because the sheet's thread sets it in OnInitDialog while the driver thread polls it;
    // non-null means the sheet window exists.
    std::atomic<HWND> window{nullptr};

protected:
    void OnInitDialog() override {
        log_->Add("Sheet.InitDialog");
        window = GetSafeHwnd();
    }

private:
    EventLog* log_;
};

DialogTemplate PageTemplate(const std::string& text) {
    DialogTemplate page(text, 317, 143, WS_CHILD | WS_DISABLED | WS_CAPTION | DS_SETFONT);
    page.Static(kTextId, text, 7, 7, 200, 10);
    return page;
}

// Runs the sheet on this thread while `drive` presses its buttons from another one; a drive that
// gets stuck ends the sheet so the test fails instead of hanging.
INT_PTR RunDriven(RecordingSheet& sheet, const std::function<void()>& drive) {
    // The driver waits for the sheet window, runs the drive, then allows 200 ms. If the sheet is
    // still open after that, it records a failure and ends the sheet with -2.
    std::thread driver([&] {
        if (WaitUntil([&] { return sheet.window.load() != nullptr; })) drive();
        Sleep(200);
        if (!sheet.Ended() && IsWindow(sheet.window)) {
            ADD_FAILURE() << "the sheet was still open after the drive";
            sheet.EndSheet(-2);
        }
    });
    // The modal loop runs on the test thread. The driver is joined afterwards, so its references
    // to the sheet are finished before the sheet goes out of scope.
    INT_PTR result = sheet.DoModal();
    driver.join();
    return result;
}

// Presses a button once the page has made it usable (the page sets its buttons after it is shown).
void PressWhenReady(RecordingSheet& sheet, int button, int id) {
    // Looks up the button in the sheet window and waits until it is both enabled and visible; a
    // timeout is reported with the id, and the press is still made.
    HWND control = GetDlgItem(sheet.window, id);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(control) && IsWindowVisible(control); })) << id;
    sheet.PressButton(button);
}

std::string Text(HWND window) {
    char text[256] = {};
    // Texts longer than 255 characters are cut to fit the buffer.
    GetWindowTextA(window, text, sizeof text);
    return text;
}

TEST(PropertySheetEx, WizardPagesGetTheirNotificationsInOrder) {
    EventLog log;
    DialogTemplate t1 = PageTemplate("first"), t2 = PageTemplate("second"), t3 = PageTemplate("third");
    RecordingPage first(t1.Get(), "first", &log, PSWIZB_NEXT, true);
    RecordingPage second(t2.Get(), "second", &log, PSWIZB_BACK | PSWIZB_NEXT);
    RecordingPage third(t3.Get(), "third", &log, PSWIZB_FINISH, true);
    second.refuseNext = 1;
    second.refuseCancel = true;
    RecordingSheet sheet(&log);
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    sheet.AddPage(&third);

    std::string caption;
    INT_PTR result = RunDriven(sheet, [&] {
        caption = Text(sheet.window);
        // Each step waits for the previous notification, so presses never race the page's own
        // handling.
        ASSERT_TRUE(WaitUntil([&] { return log.Has("first.SetActive"); }));
        sheet.PressButton(PSBTN_FINISH);   // hidden on the first page: nothing happens
        PressWhenReady(sheet, PSBTN_NEXT, 0x3024);
        ASSERT_TRUE(WaitUntil([&] { return log.Has("second.SetActive"); }));
        sheet.PressButton(PSBTN_NEXT);     // refused once: the sheet stays on the second page
        ASSERT_TRUE(WaitUntil([&] { return log.Has("second.WizardNext"); }));
        sheet.PressButton(PSBTN_CANCEL);   // refused by the page
        ASSERT_TRUE(WaitUntil([&] { return log.Has("second.QueryCancel"); }));
        sheet.PressButton(PSBTN_NEXT);
        ASSERT_TRUE(WaitUntil([&] { return log.Has("third.SetActive"); }));
        PressWhenReady(sheet, PSBTN_FINISH, 0x3025);
        // Waits for the window to close so that RunDriven's check finds the sheet ended.
        WaitUntil([&] { return !IsWindow(sheet.window); });
    });

    EXPECT_EQ(caption, "Install Sample");
    EXPECT_GT(result, 0);   // finished, not cancelled
    // The second page logs WizardNext twice, with QueryCancel between them, and logs KillActive
    // only after the accepted Next; each page's InitDialog comes only when it is first reached.
    EXPECT_EQ(log.Events(),
              (std::vector<std::string>{"Sheet.InitDialog", "first.InitDialog", "first.SetActive",
                                        "first.WizardNext", "first.KillActive", "second.InitDialog",
                                        "second.SetActive", "second.WizardNext", "second.QueryCancel",
                                        "second.WizardNext", "second.KillActive", "third.InitDialog",
                                        "third.SetActive", "third.WizardFinish"}));
}

// A page that removes itself while the sheet runs (as a silent run's product page does) and a page
// that ends the sheet with a result of its own.
class SelfRemovingPage : public RecordingPage {
public:
    using RecordingPage::RecordingPage;

protected:
    BOOL OnInitDialog() override {
        RecordingPage::OnInitDialog();
        // Posted so that the removal happens after the page has been fully set up, not during its
        // initialisation.
        PostMessageA(GetSafeHwnd(), WM_APP, 0, 0);   // after the page is fully set up
        return TRUE;
    }
    bool OnMessage(UINT message, WPARAM, LPARAM, INT_PTR*) override {
        if (message != WM_APP) return false;
        // Index 0 is this page itself, as the first one added.
        GetSheet()->RemovePage(0);
        return true;
    }
};

class EndingPage : public RecordingPage {
public:
    using RecordingPage::RecordingPage;

protected:
    BOOL OnSetActive() override {
        RecordingPage::OnSetActive();
        // One page remains because the options page removed itself before this page became active.
        EXPECT_EQ(GetSheet()->GetPageCount(), 1);
        // 7 becomes the sheet's DoModal result.
        GetSheet()->EndSheet(7);
        return TRUE;
    }
};

TEST(PropertySheetEx, PagesCanRemoveThemselvesAndEndTheSheet) {
    EventLog log;
    DialogTemplate t1 = PageTemplate("options"), t2 = PageTemplate("complete");
    SelfRemovingPage options(t1.Get(), "options", &log, PSWIZB_NEXT);
    EndingPage complete(t2.Get(), "complete", &log, PSWIZB_FINISH, true);
    complete.refuseCancel = true;   // ending by the program does not ask the page
    RecordingSheet sheet(&log);
    sheet.AddPage(&options);
    sheet.AddPage(&complete);

    // The drive only waits for the window to close, since the pages end the sheet on their own.
    INT_PTR result = RunDriven(sheet, [&] { WaitUntil([&] { return !IsWindow(sheet.window); }); });

    EXPECT_EQ(result, 7);
    EXPECT_TRUE(log.Has("complete.SetActive"));
    EXPECT_FALSE(log.Has("complete.QueryCancel"));
    // The sheet reached the complete page through the removal, not through a Next press.
    EXPECT_FALSE(log.Has("options.WizardNext"));
}

// A page whose activation throws: its sheet ends with a failure instead of the process.
class ThrowingPage : public RecordingPage {
public:
    using RecordingPage::RecordingPage;

protected:
    BOOL OnSetActive() override {
        RecordingPage::OnSetActive();
        // Thrown after the event is logged, so the log shows that activation started.
        throw std::runtime_error("no source for the files");
    }
};

TEST(PropertySheetEx, APageThatThrowsEndsItsSheetWithAFailure) {
    TempDir dir;
    TempFolderOverride temp(dir.Path());
    EventLog log;
    DialogTemplate t1 = PageTemplate("copy");
    ThrowingPage copy(t1.Get(), "copy", &log, PSWIZB_NEXT);
    RecordingSheet sheet(&log);
    sheet.AddPage(&copy);

    INT_PTR result = RunDriven(sheet, [&] { WaitUntil([&] { return !IsWindow(sheet.window); }); });

    // A failure ends the sheet with -1, as it does for a plain dialog.
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.Has("copy.SetActive"));
    EXPECT_NE(dir.Read("OVSPsetup.LOG").find(" --> ERROR: no source for the files\r\n"), std::string::npos);
}

TEST(PropertySheetEx, PageRemovedBeforeTheRunIsNotShown) {
    EventLog log;
    DialogTemplate t1 = PageTemplate("welcome"), t2 = PageTemplate("complete");
    RecordingPage welcome(t1.Get(), "welcome", &log, PSWIZB_NEXT, true);
    RecordingPage complete(t2.Get(), "complete", &log, PSWIZB_FINISH, true);
    RecordingSheet sheet(&log);
    sheet.AddPage(&welcome);
    sheet.AddPage(&complete);
    // Removing a page before DoModal shifts the remaining page to index 0.
    sheet.RemovePage(0);
    ASSERT_EQ(sheet.GetPageCount(), 1);
    EXPECT_EQ(sheet.GetPage(0), &complete);

    RunDriven(sheet, [&] {
        ASSERT_TRUE(WaitUntil([&] { return log.Has("complete.SetActive"); }));
        // Close item of the system menu greyed and enabled again, as the install page does.
        sheet.EnableClose(false);
        HMENU menu = GetSystemMenu(sheet.window, FALSE);
        ASSERT_NE(menu, nullptr);
        // Only the MF_GRAYED bit of the menu state is tested.
        EXPECT_TRUE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
        sheet.EnableClose(true);
        EXPECT_FALSE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
        PressWhenReady(sheet, PSBTN_FINISH, 0x3025);
        WaitUntil([&] { return !IsWindow(sheet.window); });
    });
    // The removed page never got a window, so its InitDialog never ran.
    EXPECT_FALSE(log.Has("welcome.InitDialog"));
    EXPECT_TRUE(log.Has("complete.WizardFinish"));
}

}  // namespace
