#include "common/pause.h"

#include <windows.h>

namespace {

void RealPause(unsigned long milliseconds) { Sleep(milliseconds); }

PauseFunction g_pause = RealPause;

}  // namespace

void Pause(unsigned long milliseconds) { g_pause(milliseconds); }

PauseFunction SetPauseFunction(PauseFunction replacement) {
    PauseFunction previous = g_pause;
    g_pause = replacement ? replacement : RealPause;
    return previous;
}
