// Sends status messages from a process of its own, so that tests control what lies beside the
// sending program: status_sender MACHINE STEP...
//   a          form A, code 1, status 1
//   b:TEXT     form B, code 2, status 1
//   inf:NAME   write SETUP.INF beside this program with [ProductInfo] GUIDLL=NAME
//   noinf      delete that SETUP.INF
// Exit code: the number of sends that failed.
#include <windows.h>

#include <cstring>
#include <string>

#include "tackle/remote_mailslot.h"

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string inf(program);
    inf = inf.substr(0, inf.find_last_of('\\') + 1) + "SETUP.INF";
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        std::string step = argv[i];
        if (step == "a") {
            failed += CRemoteMailslot::SendStatus(argv[1], 1, 1) ? 0 : 1;
        } else if (step.rfind("b:", 0) == 0) {
            failed += CRemoteMailslot::SendStatus(argv[1], 2, 1, step.c_str() + 2) ? 0 : 1;
        } else if (step.rfind("inf:", 0) == 0) {
            WritePrivateProfileStringA("ProductInfo", "GUIDLL", step.c_str() + 4, inf.c_str());
            WritePrivateProfileStringA(nullptr, nullptr, nullptr, inf.c_str());   // flush the cache
        } else if (step == "noinf") {
            DeleteFileA(inf.c_str());
        } else {
            return 101;
        }
    }
    return failed;
}
