#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "frontends/gui/tests/e2e/XSession.h"
#include "testing/ChildProcess.h"
#include "testing/CommandServer.h"
#include "testing/Loopback.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const WINDOW = "Ostrel with PHP 5.4.3";

// The program copied into a temporary folder with the shipped site tables and a page; it runs
// from there on its own display. Nothing of the user's own settings is touched: the autostart
// folder is a temporary one.
class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start: run scripts/install-deps";
        fs::copy_file(fs::path(OSTREL_BINARY_DIR) / "ostrel_gui", temp.path / "ostrel_gui");
        CommandServer::copyShippedConfig(temp.path);
        temp.file("www/index.html", "<p>desktop</p>");
        port = Loopback::freePort();
    }

    void writeSettings() {
        temp.file("cfg/init.txt", "httpHost = 127.0.0.1\r\nhttpPort = " + std::to_string(port) +
                                      "\r\ndocPath = www\r\nstartURL = kept\r\n");
    }

    std::unique_ptr<ChildProcess> start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), (temp.path / "ostrel_gui").string());
        return std::make_unique<ChildProcess>(
            temp.path, args,
            std::vector<std::string>{x.displayVariable(), "QT_QPA_PLATFORM=xcb",
                                     "XDG_CONFIG_HOME=" + (temp.path / "config").string(),
                                     "DBUS_SESSION_BUS_ADDRESS=disabled:"},
            true);
    }

    bool answers() {
        for (int i = 0; i < 100; i++) {
            if (Loopback::get(port, "/index.html", 2s).status == 200) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Focus on the window, then keys as a user types them.
    void keys(const std::string& window, const std::vector<std::string>& sequence) {
        x.run({"xdotool", "windowfocus", window});
        std::this_thread::sleep_for(300ms);
        for (const std::string& k : sequence) {
            if (k.starts_with("type:")) {
                x.run({"xdotool", "type", "--delay", "20", k.substr(5)});
            } else {
                x.run({"xdotool", "key", "--delay", "50", k});
            }
        }
    }

    bool waitForIcon(int& ix, int& iy) {
        for (int i = 0; i < 100; i++) {
            if (x.trayIconPosition("ostrel_gui", ix, iy)) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string name() const {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    XSession x;
    TempFolder temp{"ostrel-desktop"};
    int port = 0;
};

} // namespace

// With a notification area: the form is filled in and started by keyboard, the tray menu's
// last entry ends the program, and what was typed is saved.
TEST_F(DesktopProgram, FormStartAndExitThroughTheTrayMenu) {
    ASSERT_TRUE(x.startTray());
    auto program = start();
    const std::string window = x.waitForWindow(WINDOW, true);
    ASSERT_NE("", window) << program->err();

    // Host (the first field has the focus), port, document path, then Tab to Start past "..."
    // and the check box.
    keys(window, {"ctrl+a", "type:127.0.0.1", "Tab", "ctrl+a", "type:" + std::to_string(port),
                  "Tab", "ctrl+a", "type:www", "Tab", "Tab", "Tab", "Return"});
    ASSERT_TRUE(answers()) << program->err();
    std::this_thread::sleep_for(300ms);
    x.screenshot(name() + "-running");

    int ix = 0;
    int iy = 0;
    ASSERT_TRUE(waitForIcon(ix, iy));
    x.run({"xdotool", "mousemove", std::to_string(ix), std::to_string(iy), "mousedown", "3"});
    // The menu opens on the press; the last entry is "Exit Ostrel".
    std::this_thread::sleep_for(700ms);
    x.screenshot(name() + "-menu");
    x.run({"xdotool", "key", "--delay", "100", "Up", "Return"});
    x.run({"xdotool", "mouseup", "3"});
    EXPECT_EQ(0, program->waitExit(30s).value_or(-1)) << program->err();

    const std::string saved = readFile(temp.path / "cfg/init.txt");
    EXPECT_EQ("httpHost=127.0.0.1\r\nhttpPort=" + std::to_string(port) +
                  "\r\ndocPath=www\r\nopenURL=\r\n",
              saved);
    EXPECT_NE(200, Loopback::get(port, "/index.html", 1s).status);
}

// Started with the session: the server runs at once and the window stays hidden until the
// icon is double-clicked; then it comes up with the focus, but not kept above the others: a
// second instance's box opens above it.
TEST_F(DesktopProgram, AutostartRunsHiddenUntilTheIconIsDoubleClicked) {
    ASSERT_TRUE(x.startTray());
    writeSettings();
    auto program = start({"-autostart"});
    ASSERT_TRUE(answers()) << program->err();
    EXPECT_EQ("", x.waitForWindow(WINDOW, true, 1s));
    x.screenshot(name() + "-hidden");

    int ix = 0;
    int iy = 0;
    ASSERT_TRUE(waitForIcon(ix, iy));
    x.run({"xdotool", "mousemove", std::to_string(ix), std::to_string(iy), "click", "--repeat",
           "2", "--delay", "80", "1"});
    const std::string window = x.waitForWindow(WINDOW, true);
    ASSERT_NE("", window);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(contains(x.windowState(window), "_NET_WM_STATE_ABOVE")) << x.windowState(window);
    EXPECT_EQ(window + "\n", x.run({"xdotool", "getwindowfocus"}));
    x.screenshot(name() + "-shown");

    auto second = start();
    const std::string box = x.waitForWindow("Info", true);
    ASSERT_NE("", box) << second->err();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(contains(x.windowState(box), "_NET_WM_STATE_ABOVE")) << x.windowState(box);
    x.screenshot(name() + "-second-instance");
    keys(box, {"Return"});
    EXPECT_EQ(0, second->waitExit(20s).value_or(-1)) << second->err();

    program->signal(SIGTERM);
    EXPECT_EQ(0, program->waitExit(30s).value_or(-1)) << program->err();
}

// No notification area: the window shows and stays usable, the missing icon is logged, a
// second instance only says so, and SIGTERM ends the program after saving.
TEST_F(DesktopProgram, WithoutANotificationAreaTheWindowCarriesOn) {
    writeSettings();
    auto program = start();
    const std::string window = x.waitForWindow(WINDOW, true);
    ASSERT_NE("", window) << program->err();
    // Start: Tab from the host field to the button.
    keys(window, {"Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
    ASSERT_TRUE(answers()) << program->err();
    std::this_thread::sleep_for(300ms);
    x.screenshot(name() + "-running");
    EXPECT_TRUE(contains(readFile(temp.path / "error.log"), ": Cannot create Ostrel taskbar icon.\r\n"));

    auto second = start();
    const std::string box = x.waitForWindow("Info", true);
    ASSERT_NE("", box) << second->err();
    x.screenshot(name() + "-second-instance");
    keys(box, {"Return"});
    EXPECT_EQ(0, second->waitExit(20s).value_or(-1)) << second->err();
    EXPECT_TRUE(answers());

    program->signal(SIGTERM);
    EXPECT_EQ(0, program->waitExit(30s).value_or(-1)) << program->err();
    const std::string saved = readFile(temp.path / "cfg/init.txt");
    EXPECT_EQ("httpHost=127.0.0.1\r\nhttpPort=" + std::to_string(port) +
                  "\r\ndocPath=www\r\nopenURL=\r\nstartURL=kept\r\n",
              saved);
}
