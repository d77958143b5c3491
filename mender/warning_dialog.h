#pragma once
// The engine's warning dialog and the Warning / WarningContinue operations every step uses.
//
// The dialog shows a message with the exclamation icon and OK (or Continue Operation / Cancel
// Operation). It opens small, showing only what lies inside the frame control; More>> enlarges it to
// show the error's detail line ("<message number>.<error code> (<error class>)"), title and
// description, and << shrinks it again. Controls outside the visible part are disabled while it is
// small.
//
// In a batch run no window waits for a person: the dialog is not shown, its text goes to the trace log
// ("WARNING: " for a warning, "ERROR: " for an error, which is also recorded in the error summary
// file), and WarningContinue answers "continue" when the run ignores errors, "cancel" otherwise.
#include <windows.h>

#include <cstdarg>
#include <string>

#include "common/dialog.h"

class CException;
class CXException;

class CWarningDialog : public CDialogBase {
public:
    // error may be null (a warning without an error object). withContinue relabels the two buttons
    // "Continue Operation" / "Cancel Operation"; otherwise only OK is offered.
    CWarningDialog(UINT messageId, std::string message, const CXException* error, bool withContinue);
    ~CWarningDialog() override;

    // The texts as the dialog shows them.
    const std::string& Message() const { return message_; }
    const std::string& DetailLine() const { return detail_; }
    const std::string& Title() const { return title_; }
    const std::string& Description() const { return description_; }

    bool IsSmall() const { return small_; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

private:
    void SetSmall(bool small);

    std::string message_;
    std::string detail_;
    std::string title_;
    std::string description_;
    bool withContinue_;
    bool hasError_;
    bool small_ = false;
    SIZE fullSize_ = {};
    HFONT detailFont_ = nullptr;
    HBRUSH faceBrush_ = nullptr;
};

// What a warning does in the run that is going on (set when a run starts).
void SetWarningMode(bool batch, bool ignoreErrors);
bool WarningBatchMode();

// Warning and WarningContinue: the string `messageId` formatted with the further arguments (printf
// rules, cut to the message buffer), shown with the error's texts. WarningContinue returns 1 for
// "continue", 0 for "cancel". An error of the base family is wrapped in its CX counterpart first.
void EngineWarningV(UINT messageId, const CException* error, va_list arguments);
int EngineWarningContinueV(UINT messageId, const CException* error, va_list arguments);
void EngineWarning(UINT messageId, const CException* error, ...);
int EngineWarningContinue(UINT messageId, const CException* error, ...);

// The one line a batch run writes for a warning: message, detail line, title and description, with
// line ends turned into blanks.
std::string WarningLogText(UINT messageId, const std::string& message, const CException* error);

// "<message number>.<error code> (<error class>)".
std::string DetailLine(UINT messageId, const CXException& error);

// Longest message the dialog holds.
constexpr size_t kWarningMessageLimit = 1023;
