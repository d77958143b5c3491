#pragma once
// Answers message boxes of other processes (or of this one, shown from another thread) so a test never
// blocks on one: a watcher thread finds top-level message boxes, records caption and text, and presses
// the button that the answer function picks. In-process code that shows boxes through
// common/message_box.h can be answered more simply through the platform table (tackle/platform.h).
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenMessageBox {
    std::string caption;
    std::string text;
    int answer = 0;   // the button id pressed
};

class MessageBoxAnswerer {
public:
    // Picks the button to press (IDOK, IDYES, IDNO ...); the default presses IDOK, else IDYES.
    using AnswerFunction = std::function<int(const SeenMessageBox&)>;

    // processId 0 watches boxes of every process of the prefix.
    explicit MessageBoxAnswerer(AnswerFunction answer = AnswerFunction(), DWORD processId = 0);
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    std::vector<SeenMessageBox> Seen() const;

private:
    void Watch();
    void AnswerBox(HWND box);

    AnswerFunction answer_;
    DWORD processId_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenMessageBox> seen_;
    std::vector<HWND> answered_;
    std::thread watcher_;
};
