// planning_engine.dll for tests: a library with the patch engine's plan export and nothing else. The
// update program reads only that the export is there; it never calls it.
#include <windows.h>

extern "C" int WINAPI PlanInstall() { return 0; }
