/*
 * Exercises the Qt-backed system layer. Display devices and modes reported by KvSystem are checked
 * against QGuiApplication's screens, along with the dialog-window registry and the message loop's
 * handling of keys through a dialog-message hook and accelerator tables. insideLoop drives the
 * loop tests: it schedules a zero-delay timer that runs the work and then calls KvSystem::exit, so
 * messageLoop returns once the work is done. recordOffer logs into the global g_offered which
 * windows the loop offers a key to, and its answer decides whether the key is taken. The last test
 * reruns the test binary as an offscreen child process to check how startup arguments are
 * reported.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwLoop.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwScreens.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/gui/tests/RecordingHandler.h"
#include "kvbase/system/KvSystem.h"

namespace {

// Window handles passed to recordOffer, in call order. It is global and persists across loop runs,
// so each run must clear it first.
std::vector<HWND> g_offered;

// Installed with kvw::setDialogMessageHook. It records every window the message is offered to and
// returns TRUE only for F6, which the navigation test then expects to be taken before the window's
// handler sees it.
BOOL recordOffer(HWND dialog, MSG* msg) {
    g_offered.push_back(dialog);
    // Takes F6 as navigation.
    return msg->wParam == VK_F1 + 5 ? TRUE : FALSE;
}

// Runs the loop, does what is asked inside it, and ends it.
void insideLoop(const std::function<void()>& work, HWND window = nullptr,
                KvULong accelerators = 0) {
    // A zero-delay single shot fires only once messageLoop below is dispatching events, so work
    // runs inside the loop and exit(0) then ends it; without that exit the call below would not
    // return.
    QTimer::singleShot(0, [work] {
        work();
        KvSystem::exit(0);
    });
    // The navigation test passes 0 for accelerators, while the accelerator test passes the id 200
    // it registered with kvw::registerAccelerators.
    KvSystem::messageLoop(window, accelerators);
}

} // namespace

// One display device is expected per Qt screen, and the primary device must carry the primary
// screen's name and width, taken as right minus left of its screen rect.
TEST(SystemGui, DisplayDevicesAreTheScreens) {
    const KvSystemInfo& info = KvSystem::getSystemInfo();
    const KvDisplayDeviceTable& devices = info.getDisplayDevices();
    EXPECT_EQ(static_cast<KvULong>(QGuiApplication::screens().size()), devices.size());
    const KvDisplayDevice& primary = info.getPrimaryDisplayDevice();
    EXPECT_TRUE(primary.isPrimary());
    EXPECT_STREQ(kvw::screenName(QGuiApplication::primaryScreen()).toUtf8().constData(),
                 primary.getName());
    ASSERT_TRUE(primary.isMonitorInfo());
    QRect g = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(g.width(), primary.getScreenRect().right - primary.getScreenRect().left);

    KvDisplayMode mode;
    KvSystem::getCurrentDisplayMode(mode, primary);
    EXPECT_EQ(static_cast<KvULong>(g.width()), mode.getXRes());
    EXPECT_EQ(static_cast<KvULong>(g.height()), mode.getYRes());
    KvDisplayModeList modes;
    // With all-zero filter arguments, exactly one mode is listed.
    KvSystem::getDisplayModes(modes, primary, 0, 0, 0, 0);
    ASSERT_EQ(1u, modes.size());
    // Setting a mode must throw, even when it is the current one, with id -3 and the fixed message
    // checked below.
    try {
        KvSystem::setDisplayMode(mode, primary);
        ADD_FAILURE() << "switched";
    } catch (const KvSystemException& e) {
        EXPECT_EQ(-3, e.getId());
        EXPECT_STREQ("Cannot set display mode.", e.getMessage().c_str());
    }
    // A device whose name matches no screen makes getCurrentDisplayMode throw.
    KvDisplayDevice unknown("nowhere", "", false);
    EXPECT_THROW(KvSystem::getCurrentDisplayMode(mode, unknown), KvSystemException);
}

TEST(SystemGui, DialogRegistry) {
    KvWindow a, b;
    a.create(nullptr, "a", nullptr, KvWindow::StyleFramed, 0, 0, 10, 10);
    b.create(nullptr, "b", nullptr, KvWindow::StyleFramed, 0, 0, 10, 10);
    // Adding the same window twice still leaves one registration: a single remove below clears it.
    // Removing b, which was never added, must not fail.
    KvSystem::addDialogWindow(a);
    KvSystem::addDialogWindow(a);
    EXPECT_TRUE(a.isDialogWindow());
    EXPECT_FALSE(b.isDialogWindow());
    KvSystem::removeDialogWindow(a);
    EXPECT_FALSE(a.isDialogWindow());
    KvSystem::removeDialogWindow(b);
    // getContextWindowHandle maps a null window to null and a window to its own handle.
    EXPECT_EQ(nullptr, KvSystem::getContextWindowHandle(nullptr));
    EXPECT_EQ(a.getWindowHandle(), KvSystem::getContextWindowHandle(&a));
}

// Key presses are offered to the loop's window and then to at most 16 windows in all.
TEST(MessageLoop, NavigationReachesSixteenWindows) {
    KvWindow main;
    guitest::RecordingHandler mh;
    main.create(nullptr, "main", &mh, KvWindow::StyleFramed, 0, 0, 50, 50);
    std::vector<std::unique_ptr<KvWindow>> dialogs;
    // Seventeen dialogs plus the loop's window exceed the cap of 16 offers by two. The checks
    // below expect main first, then dialogs 0 to 14 in registration order, so dialogs 15 and 16
    // are never offered.
    for (int i = 0; i < 17; i++) {
        dialogs.push_back(std::make_unique<KvWindow>());
        dialogs.back()->create(nullptr, "dialog", nullptr, KvWindow::StyleFramed, 0, 0, 10, 10);
        KvSystem::addDialogWindow(*dialogs.back());
    }
    kvw::setDialogMessageHook(recordOffer);
    g_offered.clear();
    mh.clear();
    QWidget* target = kvw::widgetOf(main.getWindowHandle());
    insideLoop([&] { QTest::keyClick(target, Qt::Key_F5); }, main.getWindowHandle());
    ASSERT_EQ(16u, g_offered.size());
    EXPECT_EQ(main.getWindowHandle(), g_offered[0]);
    for (size_t i = 1; i < 16; i++) {
        EXPECT_EQ(dialogs[i - 1]->getWindowHandle(), g_offered[i]);
    }
    // Nobody took F5: the window saw it.
    EXPECT_EQ(1, std::count(mh.calls.begin(), mh.calls.end(), "key 116"));

    // Taken by navigation: the window does not see it. A registry changed in between counts.
    KvSystem::removeDialogWindow(*dialogs[0]);
    g_offered.clear();
    mh.clear();
    insideLoop([&] { QTest::keyClick(target, Qt::Key_F6); }, main.getWindowHandle());
    // F6 is taken at the first offer, the main window, so the hook runs only once and no dialog is
    // asked.
    ASSERT_EQ(1u, g_offered.size());
    EXPECT_TRUE(mh.calls.empty());
    // The hook and the registrations are global, so they are undone here to keep later tests
    // unaffected.
    kvw::setDialogMessageHook(nullptr);
    for (auto& d : dialogs) {
        KvSystem::removeDialogWindow(*d);
    }
}

TEST(MessageLoop, AcceleratorsSendCommands) {
    // Collects each WM_COMMAND's wParam and still forwards every message to RecordingHandler, so
    // key calls are logged in calls as well.
    struct Handler : guitest::RecordingHandler {
        std::vector<WPARAM> commands;
        LRESULT onWindowMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) override {
            if (m == WM_COMMAND) {
                commands.push_back(wp);
            }
            return RecordingHandler::onWindowMessage(w, m, wp, lp);
        }
    } h;
    KvWindow w;
    w.create(nullptr, "acc", &h, KvWindow::StyleFramed, 0, 0, 50, 50);
    // Ctrl+S maps to command 300 and F2 (VK_F1 + 1) to 301. The table is registered under id 200,
    // which is then handed to the loop.
    const ACCEL table[] = {{FVIRTKEY | FCONTROL, 'S', 300}, {FVIRTKEY, VK_F1 + 1, 301}};
    kvw::registerAccelerators(200, table, 2);
    QWidget* target = kvw::widgetOf(w.getWindowHandle());
    h.clear();
    insideLoop(
        [&] {
            QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
            QTest::keyClick(target, Qt::Key_F2);
            QTest::keyClick(target, Qt::Key_S);
        },
        w.getWindowHandle(), 200);
    // MAKEWPARAM(id, 1) holds the command id in the low word and 1 in the high word. The plain S
    // press matches no entry, because the only S entry needs Control.
    EXPECT_EQ((std::vector<WPARAM>{MAKEWPARAM(300, 1), MAKEWPARAM(301, 1)}), h.commands);
    // Translated keys never reach the window; the Control key's own press and the plain S do.
    EXPECT_EQ((std::vector<std::string>{"key 17", "key 83"}), h.calls);
}

// A program path holding "-autostart" must not read as the switch.
TEST(StartupProbe, CommandLineLeavesOutTheProgram) {
    // Runs this binary again in "startup" mode with an offscreen environment and the two
    // arguments. The last argument gives a program path that contains "-autostart". The child's
    // stderr must list both arguments, quoted and escaped, with argc=3, so the path is not taken
    // as the switch.
    guitest::ProbeResult r =
        guitest::runSelf("startup", {"QT_QPA_PLATFORM=offscreen"}, {}, {"a b", "q\"x"},
                         "/opt/ostrel-autostart/ostrel_gui");
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("started [\"a b\" \"q\\\"x\"] argc=3")) << r.err;

    // With a real -autostart argument, it is listed and counted (argc=4), and the child must exit
    // with status 0.
    r = guitest::runSelf("startup", {"QT_QPA_PLATFORM=offscreen"}, {},
                         {"-autostart", "a b", "q\"x"});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(0, WEXITSTATUS(r.status)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("started [-autostart \"a b\" \"q\\\"x\"] argc=4"))
        << r.err;
}
