// demo_wizard: runs update.exe of the demo's service pack as a person would, on an Xvfb screen of its
// own, and keeps a screenshot of every page that update.exe and the product setups' engines show.
//   demo_wizard SP-FOLDER SCREENSHOT-FOLDER
// It presses Next through update.exe's welcome and product pages (the eligible products stay ticked),
// watches the install page while the setups run, presses OK on each engine's done page (and Continue
// on an "Update Conditions" page), Finish on the completion page, and answers No to a restart
// question. The screenshots are numbered in the order they were taken. Prints each one, the exit code
// of update.exe, and copies the trace log to SP-FOLDER\temp\OVSPsetup.LOG. Exit code: update.exe's,
// or 2 when the run could not be driven to its end.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/win/support/window_driver.h"
#include "tests/win/support/xvfb_desktop.h"

using namespace window_driver;

namespace {

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// The catalogue's ProductTitle: the wizard's caption is "Install <title>".
std::string ProductTitle(const std::string& catalogue) {
    std::ifstream in(catalogue);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("ProductTitle=", 0) == 0) return line.substr(13);
    }
    return std::string();
}

// "Now Updating Agent for SQL Server" -> "agent-for-sql-server".
std::string Slug(const std::string& text) {
    std::string slug;
    for (char c : text) {
        if (isalnum(static_cast<unsigned char>(c)))
            slug += static_cast<char>(tolower(static_cast<unsigned char>(c)));
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.substr(0, 40);
}

// A control's text, asked for with a short time-out: a step at work (a service stopping, a pause)
// does not answer until it is done. False when it did not answer.
bool QuickText(HWND dialog, int id, std::string* text) {
    char buffer[1024] = {};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG, 300, &result))
        return false;
    *text = buffer;
    return true;
}

DWORD ProcessOf(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    return id;
}

class Camera {
public:
    Camera(const XvfbDesktop& screen, const std::string& folder) : screen_(screen), folder_(WithBackslash(folder)) {}
    // A screenshot of the whole screen once the windows have painted themselves. Only windows whose
    // thread answers are asked to paint again: one at work (a step in a pause) would lose what it
    // shows and paint it only once done.
    // A picture of a page that was gone before it was taken is thrown away (`page`: the window that
    // must still be on show).
    void Take(const std::string& label, const std::string& what, HWND page = nullptr) {
        Sleep(100);
        for (HWND window : TopWindows(screen_.Desktop())) {
            DWORD_PTR answer = 0;
            if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &answer))
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
        }
        Sleep(300);
        char number[8];
        snprintf(number, sizeof number, "%02d", ++count_);
        const std::string name = std::string(number) + "-" + label + ".png";
        const bool saved = screen_.Screenshot(folder_ + name);
        if (saved && page && !IsWindowVisible(page)) {
            DeleteFileA((folder_ + name).c_str());
            --count_;
            return;
        }
        printf("  %s  %s%s\n", name.c_str(), what.c_str(), saved ? "" : "  (NOT SAVED)");
        fflush(stdout);
        if (!saved) ++failed_;
    }
    int Failed() const { return failed_; }

private:
    const XvfbDesktop& screen_;
    std::string folder_;
    int count_ = 0;
    int failed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: demo_wizard SP-FOLDER SCREENSHOT-FOLDER\n");
        return 2;
    }
    const std::string sp = WithBackslash(argv[1]);
    const std::string title = ProductTitle(sp + "catalog.ini");
    if (title.empty()) {
        fprintf(stderr, "demo_wizard: no ProductTitle in %scatalog.ini\n", sp.c_str());
        return 2;
    }
    XvfbDesktop screen("demo_wizard", 1024, 768);
    if (!screen.Ready()) {
        fprintf(stderr, "demo_wizard: no screen: %s\n", screen.Error().c_str());
        return 2;
    }
    printf("  (update.exe on display :%d, screenshots in order)\n", screen.DisplayNumber());
    HANDLE update = screen.Start(sp + "update.exe");
    if (!update) {
        fprintf(stderr, "demo_wizard: update.exe did not start: %s\n", screen.Error().c_str());
        return 2;
    }
    const DWORD updateId = GetProcessId(update);
    HDESK desktop = screen.Desktop();
    Camera camera(screen, argv[2]);

    HWND sheet = WaitForWindow(desktop, "Install " + title, 60000, "#32770", updateId);
    if (!sheet) {
        fprintf(stderr, "demo_wizard: no wizard appeared; %s\n", DescribeTopWindows(desktop).c_str());
        TerminateProcess(update, 1);
        return 2;
    }

    // Each page is shot once; an engine's wait page once per status text it shows.
    std::set<HWND> seenPages;
    std::map<HWND, std::string> waitTexts;
    std::set<HWND> answered;
    std::string product = "setup";   // the product whose setup runs, from the install page
    bool finished = false;
    // update.exe's wizard: Next on the welcome and product pages, Finish on the completion page.
    auto driveWizard = [&] {
        HWND page = CurrentPage(sheet);
        if (!page) return;
        const bool fresh = !seenPages.count(page);
        if (GetDlgItem(page, 1000) || GetDlgItem(page, 1007)) {
            const bool welcome = GetDlgItem(page, 1000) != nullptr;
            if (!fresh || !IsUsable(GetDlgItem(sheet, kNextButton))) return;
            if (!welcome && !WaitUntil([&] { return CheckLines(GetDlgItem(page, 1007)).size() > 0; }, 5000)) return;
            seenPages.insert(page);
            camera.Take(welcome ? "update-welcome" : "update-products",
                        welcome ? "update.exe: the welcome page" : "update.exe: the products, the eligible ones ticked");
            Press(GetDlgItem(sheet, kNextButton));
        } else if (GetDlgItem(page, 1037)) {
            const std::string now = ControlText(page, 1037);
            if (now.rfind("Now Updating ", 0) == 0) {
                const std::string name = Slug(now.substr(13));
                if (!fresh && name == product) return;
                product = name;
                seenPages.insert(page);
                camera.Take("update-install-" + product,
                            "update.exe: the install page, \"" + now + "\" (the setup's pages come in front)");
            }
        } else if (GetDlgItem(page, 1025)) {
            if (finished || !IsUsable(GetDlgItem(sheet, kFinishButton))) return;
            camera.Take("update-complete", "update.exe: the completion page, \"" + ControlText(page, 1025) + "\"");
            finished = Press(GetDlgItem(sheet, kFinishButton));
        }
    };
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(update, 100) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > 10 * 60 * 1000) {
            fprintf(stderr, "demo_wizard: the run did not end within 10 minutes; %s\n",
                    DescribeTopWindows(desktop).c_str());
            TerminateProcess(update, 1);
            return 2;
        }
        driveWizard();
        // The windows of the product setups (any process but update.exe), and update.exe's message boxes.
        for (HWND window : TopWindows(desktop)) {
            if (answered.count(window)) continue;
            char className[64] = {};
            GetClassNameA(window, className, sizeof className);
            if (std::string(className) != "#32770") continue;
            char title[256] = {};
            GetWindowTextA(window, title, sizeof title);
            const std::string caption = title;
            const bool engine = ProcessOf(window) != updateId;
            if (GetDlgItem(window, 0xFFFF)) {   // a message box
                const std::string text = MessageBoxText(window);
                camera.Take(engine ? "engine-" + product + "-message" : "update-message",
                            caption + ": " + text);
                answered.insert(window);
                if (!PressControl(window, IDNO)) PressControl(window, IDOK);
                continue;
            }
            if (!engine) continue;
            if (caption == "Setup" && GetDlgItem(window, 1303)) {
                // The wait page: once when it shows, then once per status it can be asked for. A page
                // whose step is at work cannot be asked: what it shows is taken once.
                std::string status, progress;
                if (!QuickText(window, 1301, &status)) {
                    status = "(at work)";
                } else if (QuickText(window, 1302, &progress) && !progress.empty()) {
                    status += " " + progress;
                }
                auto seen = waitTexts.find(window);
                if (seen != waitTexts.end() && (seen->second == status || status == "(at work)")) continue;
                if (status.empty() && seen != waitTexts.end()) continue;
                waitTexts[window] = status;
                camera.Take("engine-" + product + "-wait",
                            status == "(at work)"      ? "the engine's wait page while its step works"
                            : status.empty() ? "the engine's wait page"
                                             : "the engine's wait page: " + status,
                            window);
            } else if (caption == "Update Complete" || caption == "Update Conditions" || caption == "Quit Update") {
                camera.Take("engine-" + product + "-" + Slug(caption),
                            "the engine's \"" + caption + "\" page");
                answered.insert(window);
                PressControl(window, IDOK);
            } else if (caption == "Insert CD" || caption == "Warning") {
                camera.Take("engine-" + product + "-" + Slug(caption), "the engine's \"" + caption + "\" dialog");
                answered.insert(window);
                PressControl(window, IDCANCEL);
            }
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(update, &code);
    CloseHandle(update);
    printf("update.exe exit code %lu\n", static_cast<unsigned long>(code));

    // The trace log is in the prefix's temporary folder: beside the silent demo's.
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    CopyFileA((std::string(temp) + "OVSPsetup.LOG").c_str(), (sp + "temp\\OVSPsetup.LOG").c_str(), FALSE);
    if (camera.Failed()) {
        fprintf(stderr, "demo_wizard: %d screenshots could not be saved\n", camera.Failed());
        return 2;
    }
    return static_cast<int>(code);
}
