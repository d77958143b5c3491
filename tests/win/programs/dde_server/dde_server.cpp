// A stand-in for Program Manager: dde_server SERVICE RECORD [SECONDS]
// registers the DDE service SERVICE with the topic of the same name, appends every command it is sent
// (XTYP_EXECUTE) to RECORD as one line, and ends after SECONDS (default 30) or on the command "[Exit]".
// "started" is written to RECORD when the service is registered.
#include <windows.h>

#include <ddeml.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

DWORD g_instance = 0;
HSZ g_service = nullptr;
std::string g_record;
bool g_exit = false;

void Append(const std::string& line) {
    if (FILE* file = fopen(g_record.c_str(), "ab")) {
        fprintf(file, "%s\n", line.c_str());
        fclose(file);
    }
}

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ topic, HSZ service, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT:
            return reinterpret_cast<HDDEDATA>(DdeCmpStringHandles(topic, g_service) == 0 &&
                                              DdeCmpStringHandles(service, g_service) == 0);
        case XTYP_EXECUTE: {
            DWORD size = DdeGetData(data, nullptr, 0, 0);
            std::string text(size, '\0');
            if (size) DdeGetData(data, reinterpret_cast<BYTE*>(&text[0]), size, 0);
            // The client sends the terminating NUL with the command: "<command>|<bytes sent>".
            const size_t nul = text.find('\0');
            Append(text.substr(0, nul) + "|" + std::to_string(size));
            if (text.compare(0, 6, "[Exit]") == 0) g_exit = true;
            return reinterpret_cast<HDDEDATA>(DDE_FACK);
        }
        default:
            return nullptr;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc < 3) return 2;
    const std::string serviceName = __argv[1];
    g_record = __argv[2];
    const DWORD seconds = __argc > 3 ? static_cast<DWORD>(atoi(__argv[3])) : 30;
    if (DdeInitializeA(&g_instance, Callback, APPCLASS_STANDARD | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                       0) != DMLERR_NO_ERROR)
        return 3;
    g_service = DdeCreateStringHandleA(g_instance, serviceName.c_str(), CP_WINANSI);
    if (!DdeNameService(g_instance, g_service, nullptr, DNS_REGISTER)) return 4;
    Append("started");
    const DWORD start = GetTickCount();
    while (!g_exit && GetTickCount() - start < seconds * 1000) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    DdeNameService(g_instance, g_service, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(g_instance, g_service);
    DdeUninitialize(g_instance);
    return 0;
}
