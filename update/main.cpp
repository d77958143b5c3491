// update.exe: the update wizard of the service pack. The application object does the whole run; the
// exit code tells a software-distribution system how it went (0, 3010 restart needed, 1602 cancelled
// by the user, 1618 another copy running, 1603 failure).
#include <windows.h>

#include "update/diruzeva_app.h"

namespace {

CDiruzevaApp theApp;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    theApp.InitInstance();
    return theApp.ExitCode();
}
