// A library of the demo suite: it does nothing; its version resource is what the demo is about.
#include <windows.h>

extern "C" __declspec(dllexport) int DemoComponentBuild() { return DEMO_BUILD; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
