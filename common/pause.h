#pragma once
// The fixed waits of the update program and the engine (1000, 2000, 5000 ms) go through Pause, so a
// test can replace them; shipped binaries keep the real pauses.

using PauseFunction = void (*)(unsigned long milliseconds);

void Pause(unsigned long milliseconds);

// Replaces the pause for this module (nullptr restores the real Sleep); returns the previous one.
PauseFunction SetPauseFunction(PauseFunction replacement);
