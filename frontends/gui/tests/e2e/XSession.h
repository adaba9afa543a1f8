#ifndef FRONTENDS_GUI_TESTS_E2E_XSESSION_H
#define FRONTENDS_GUI_TESTS_E2E_XSESSION_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// A display of its own (Xvfb, numbered by the server itself), the X tools that drive it, and an
// optional notification area (trayer). Everything started here ends with the object.
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return !display.empty(); }
    // "DISPLAY=:N", for the programs under test.
    std::string displayVariable() const { return "DISPLAY=" + display; }

    // Runs a tool on this display and gives back its standard output; status gets the exit code.
    std::string run(std::vector<std::string> argv, int* status = nullptr) const;
    // Starts a notification area at the top right and waits until its window is there.
    bool startTray();

    // The first window whose name is `name` (only mapped ones with visibleOnly), within the
    // time; "" when none came.
    std::string waitForWindow(const std::string& name, bool visibleOnly,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // The window's _NET_WM_STATE as xprop prints it.
    std::string windowState(const std::string& window) const;
    // The middle of program's icon in the notification area; false while it is not there.
    bool trayIconPosition(const std::string& program, int& x, int& y) const;
    bool trayPresent() const;

    // A picture of the whole screen in the build folder, for a person to look at.
    void screenshot(const std::string& name) const;

private:
    pid_t spawn(const std::vector<std::string>& argv, int outFd) const;

    std::string display;
    pid_t server = -1;
    pid_t tray = -1;
};

#endif
