/*
 * Passes the wait unchanged to the platform table's Sleep.
 */
#include "common/pause.h"

#include "tackle/platform.h"

void Pause(unsigned long milliseconds) { Platform().Sleep(milliseconds); }
