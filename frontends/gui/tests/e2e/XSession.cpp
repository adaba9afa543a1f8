/*
 * Runs a private X display for desktop end-to-end tests. The constructor starts Xvfb and reads the
 * display number it writes to a pipe. Every helper program goes through spawn, which adds DISPLAY
 * to the inherited environment, takes stdin from /dev/null and discards stderr. run collects a
 * program's output and exit status, and the tray, window and screenshot helpers are built on run
 * with xdotool, xprop and import. The destructor stops the tray first and then the server, each
 * with SIGTERM and, if needed, SIGKILL.
 */
#include "frontends/gui/tests/e2e/XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// The test process's environment, copied into each child.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Waits up to 100 × 20 ms = 2 s after SIGTERM before SIGKILL and a blocking wait. A pid of zero or
// less is skipped, and pid becomes -1, so a second call does nothing.
void end(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }
}

} // namespace

pid_t XSession::spawn(const std::vector<std::string>& argv, int outFd) const {
    // posix_spawnp takes non-const char*, so the strings are copied. These vectors must outlive
    // the call.
    std::vector<std::string> args(argv);
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    std::vector<std::string> envStore;
    if (!display.empty()) {
        envStore.push_back(displayVariable());
    }
    for (char** e = environ; *e != nullptr; e++) {
        envStore.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 0 is always /dev/null, and stdout goes to outFd when one is given.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The p variant looks up argv[0] in PATH. Any failure gives -1.
    const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Both pipe ends are close-on-exec. The write end's copy made with F_DUPFD has no such flag, so
// Xvfb inherits it, and its number of 10 or more keeps it clear of the 0–2 that spawn redirects.
XSession::XSession() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    // The write end goes to the server under its own number: -displayfd names it.
    const int inherited = ::fcntl(fds[1], F_DUPFD, 10);
    ::close(fds[1]);
    server = spawn({"Xvfb", "-displayfd", std::to_string(inherited), "-screen", "0",
                    "1024x768x24", "-nolisten", "tcp"},
                   -1);
    ::close(inherited);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Reads until a newline, end of file or 20 s. If Xvfb never reports, display stays empty.
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        if (::poll(&p, 1, 200) > 0) {
            char buffer[32];
            const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
    if (number.find('\n') != std::string::npos) {
        // For example, "99\n" gives ":99".
        display = ":" + number.substr(0, number.find('\n'));
    }
}

XSession::~XSession() {
    end(tray);
    end(server);
}

// The parent closes its write end, so read sees end of file once the child's output closes.
// *status gets the exit code, 128 + the signal if the child was killed (SIGTERM 15 gives 143), or
// -1 if spawn failed.
std::string XSession::run(std::vector<std::string> argv, int* status) const {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return "";
    }
    const pid_t pid = spawn(argv, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while (pid > 0 && (n = ::read(fds[0], buffer, sizeof(buffer))) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int code = -1;
    if (pid > 0) {
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    if (status != nullptr) {
        *status = code;
    }
    return out;
}

// Starts trayer as a 64×32 area at the top right, then polls every 100 ms for up to 20 s until its
// panel window is found.
bool XSession::startTray() {
    tray = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                  "--width", "64", "--height", "32", "--SetDockType", "false",
                  "--SetPartialStrut", "false", "--transparent", "false"},
                 -1);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (trayPresent()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Picks the first window of the exact class name whose origin is not negative and whose sides are
// 2–64 pixels, and returns its centre. For example, X=960 Y=0 WIDTH=32 HEIGHT=32 gives (976, 16).
bool XSession::trayIconPosition(const std::string& program, int& x, int& y) const {
    // The icon is a small window of the program's own, embedded in the area's panel.
    std::istringstream list(run({"xdotool", "search", "--classname", "^" + program + "$"}));
    std::string id;
    while (list >> id) {
        std::istringstream lines(run({"xdotool", "getwindowgeometry", "--shell", id}));
        int gx = -1, gy = -1, w = 0, h = 0;
        std::string line;
        while (std::getline(lines, line)) {
            if (line.starts_with("X=")) gx = std::stoi(line.substr(2));
            if (line.starts_with("Y=")) gy = std::stoi(line.substr(2));
            if (line.starts_with("WIDTH=")) w = std::stoi(line.substr(6));
            if (line.starts_with("HEIGHT=")) h = std::stoi(line.substr(7));
        }
        if (gx >= 0 && gy >= 0 && w > 1 && h > 1 && w <= 64 && h <= 64) {
            x = gx + w / 2;
            y = gy + h / 2;
            return true;
        }
    }
    return false;
}

bool XSession::trayPresent() const {
    // True when xdotool printed at least one window id.
    return run({"xdotool", "search", "--name", "^panel$"}).find_first_not_of(" \n") !=
           std::string::npos;
}

// The do-while searches at least once even with a zero timeout. The title is anchored with ^ and
// $, and the first matching id or "" is returned.
std::string XSession::waitForWindow(const std::string& name, bool visibleOnly,
                                    std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    do {
        std::vector<std::string> argv{"xdotool", "search"};
        if (visibleOnly) {
            argv.push_back("--onlyvisible");
        }
        argv.insert(argv.end(), {"--name", "^" + name + "$"});
        std::istringstream ids(run(argv));
        std::string id;
        if (ids >> id) {
            return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return "";
}

std::string XSession::windowState(const std::string& window) const {
    return run({"xprop", "-id", window, "_NET_WM_STATE"});
}

// Screenshots go into the build folder. Failures to make the folder or to run import are ignored.
void XSession::screenshot(const std::string& name) const {
    const fs::path folder = fs::path(OSTREL_BINARY_DIR) / "desktop-screens";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    run({"import", "-window", "root", (folder / (name + ".png")).string()});
}
