// Stand-in for the product-map library: the product name of code 133.
#include <windows.h>

#include <cstring>

extern "C" int WINAPI CPGetProductName(int code, char* buffer) {
    if (code != 133) return 0;
    strcpy(buffer, "NorvaleIT Backup Server");
    return 1;
}
