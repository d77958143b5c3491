// Stand-in product-map library: registry product names for a few product types (the name at offset 4
// of a 28-byte record) and a component code in lower case made of the type and the sub type.
#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" {

__declspec(dllexport) int WINAPI CPGetProductMapInfo(int productType, unsigned char* record) {
    const char* name = nullptr;
    switch (productType) {
    case 133: name = "LumoraAB"; break;
    case 105: name = "LumoraNW"; break;
    case 36: name = "ClientAgentNT"; break;
    case 62: name = "ClientAgent95"; break;
    case 25:   // a name that fills the whole field, without a terminator
        std::memset(record + 4, 'N', 24);
        return 1;
    default: return 0;
    }
    std::strcpy(reinterpret_cast<char*>(record + 4), name);
    return 1;
}

__declspec(dllexport) int WINAPI CPGetProductComponentCode2A(int productType, int subType, char* code) {
    std::sprintf(code, "{prod-%d-sub-%d}", productType, subType);
    return 1;
}

}  // extern "C"
