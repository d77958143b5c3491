#pragma once
// The fixed waits of the update program and the engine (1000, 2000, 5000 ms) go through Pause, which
// sleeps through the platform table (tackle/platform.h): a test replaces the pauses of every module
// with a PlatformOverride whose Sleep records or skips them. Shipped binaries keep the real pauses.

void Pause(unsigned long milliseconds);
