// Stand-in alert version library: the alert package that comes with the setup is build 1500.
#include <windows.h>

#include <cstring>

extern "C" __declspec(dllexport) int WINAPI AlGetBuildNumberA(char* build) {
    std::strcpy(build, "1500");
    return 1;
}
