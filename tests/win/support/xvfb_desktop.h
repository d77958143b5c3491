#pragma once
// A real screen for tests of windows that a person sees: an Xvfb server on a free display number and a
// Wine desktop of its own drawn there by the X11 driver (the prefix's default stays the null driver,
// so every other test keeps running headless, even in parallel). Programs started on that desktop
// show their windows on the Xvfb screen; a screenshot of it is taken with xwd and converted to PNG.
// Everything started here is stopped by the destructor.
//
// Wine hands a child process the Unix environment of its parent, not the Windows one, so a program
// meant for the X screen is started from the Unix side with DISPLAY set, through the desktop's
// explorer; its children (the product setups) inherit the display in turn.
#include <windows.h>

#include <string>
#include <vector>

class XvfbDesktop {
public:
    explicit XvfbDesktop(const std::string& desktopName, int width = 1024, int height = 768);
    ~XvfbDesktop();
    XvfbDesktop(const XvfbDesktop&) = delete;
    XvfbDesktop& operator=(const XvfbDesktop&) = delete;

    // False when Xvfb or the desktop could not be started; Error() says why.
    bool Ready() const { return ready_; }
    const std::string& Error() const { return error_; }
    int DisplayNumber() const { return display_; }
    // The desktop's handle once a program was started on it (nullptr before).
    HDESK Desktop() const { return desktop_; }
    const std::string& Name() const { return name_; }

    // Starts a program (Windows path) with its arguments on this desktop; the caller waits on and
    // closes the process handle. nullptr when it did not start within the time-out. The calling thread
    // joins the desktop (it must not own windows yet), so that it can find the program's windows.
    HANDLE Start(const std::string& program, const std::vector<std::string>& arguments = {});

    // Saves the whole screen as PNG at a Windows path; false when no file came out.
    bool Screenshot(const std::string& pngPath) const;

private:
    bool StartXvfb();

    std::string name_;
    std::string error_;
    bool ready_ = false;
    int display_ = -1;
    unsigned long xvfbPid_ = 0;
    int width_ = 0;
    int height_ = 0;
    DWORD explorerId_ = 0;
    HDESK desktop_ = nullptr;
};

// Runs a Unix command line through /bin/sh from inside Wine; with wait, returns after it ended.
bool RunUnixShell(const std::string& command, bool wait);
// The Unix path of a Windows path ("" when Wine cannot map it).
std::string UnixPath(const std::string& windowsPath);
