// Pauses for `milliseconds`, then asks a Yes/No question; returns the answer.
#include <windows.h>

#include "common/message_box.h"
#include "common/pause.h"

extern "C" __declspec(dllexport) int WINAPI PauseAndAsk(unsigned long milliseconds, const char* question) {
    Pause(milliseconds);
    return ShowMessageBox(nullptr, question, "Probe", MB_YESNO | MB_ICONQUESTION);
}
