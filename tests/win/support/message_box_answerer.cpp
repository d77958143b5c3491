#include "tests/win/support/message_box_answerer.h"

#include <algorithm>

namespace {

// The static control that holds a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;

std::string WindowText(HWND window) {
    char text[2048] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

struct EnumContext {
    DWORD processId;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBoxes(HWND window, LPARAM param) {
    auto* context = reinterpret_cast<EnumContext*>(param);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // A box becomes visible only once its dialog has set its texts: reading it earlier, under load,
    // would see an empty text.
    if (strcmp(className, "#32770") == 0 && GetDlgItem(window, kMessageBoxTextId) && IsWindowVisible(window) &&
        (context->processId == 0 || context->processId == owner))
        context->boxes.push_back(window);
    return TRUE;
}

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(AnswerFunction answer, DWORD processId)
    : answer_(std::move(answer)), processId_(processId), watcher_([this] { Watch(); }) {}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    stop_ = true;
    watcher_.join();
}

std::vector<SeenMessageBox> MessageBoxAnswerer::Seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

void MessageBoxAnswerer::Watch() {
    while (!stop_) {
        EnumContext context{processId_, {}};
        EnumWindows(CollectBoxes, reinterpret_cast<LPARAM>(&context));
        for (HWND box : context.boxes) AnswerBox(box);
        Sleep(50);
    }
}

void MessageBoxAnswerer::AnswerBox(HWND box) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A pressed box may take a moment to go away: answer each window once.
        if (std::find(answered_.begin(), answered_.end(), box) != answered_.end()) return;
    }
    SeenMessageBox seen;
    seen.caption = WindowText(box);
    seen.text = WindowText(GetDlgItem(box, kMessageBoxTextId));
    if (answer_) seen.answer = answer_(seen);
    if (seen.answer == 0) seen.answer = GetDlgItem(box, IDOK) ? IDOK : IDYES;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(seen.answer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, seen.answer)));
    std::lock_guard<std::mutex> lock(mutex_);
    answered_.push_back(box);
    seen_.push_back(seen);
}
