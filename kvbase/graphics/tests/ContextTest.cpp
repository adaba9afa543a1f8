/*
 * Tests Kv2DContextWindow against real windows. It checks that exclusive mode makes the widget
 * full screen until window mode, and that each failed creation step throws its own message. It
 * checks that the area comes back in the display device's coordinates, and that the window's own
 * procedure returns when the context goes. It also makes a context for every display device the
 * system lists. failureOf runs a call and returns the message of the KvDirectXException it throws,
 * or an empty string.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/graphics/tests/GraphicsTestSupport.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwScreens.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvSystem.h"

namespace {

std::string failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const KvDirectXException& e) {
        return e.getMessage().c_str();
    }
    return "";
}

} // namespace

TEST(Contexts, ExclusiveModeIsFullScreenUntilWindowMode) {
    KvWindow window;
    window.create(nullptr, "exclusive", nullptr, KvWindow::StyleFramed, 10, 10, 50, 40);
    window.showWindow();
    Kv2DContextWindow context;
    context.create(window, KVBASE_DISPLAY_DEVICE_PRIMARY, KvDisplayMode(640, 480, 32, 60), 1, true,
                   3, 4);
    QWidget* widget = kvw::widgetOf(window.getWindowHandle());
    EXPECT_TRUE(context.isExclusiveMode());
    EXPECT_TRUE(widget->isFullScreen());
    // Full screen takes the primary screen's geometry, not the requested 640 x 480 mode, which is
    // only reported through getDisplayMode.
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), widget->geometry());
    // The offsets 3 and 4 passed to create are kept as they were given.
    EXPECT_EQ(3, context.getOffsetX());
    EXPECT_EQ(4, context.getOffsetY());
    EXPECT_EQ(640u, context.getDisplayMode().getXRes());
    EXPECT_EQ(window.getWindowHandle(), context.getWindow().getWindowHandle());
    context.setWindowMode();
    EXPECT_FALSE(context.isExclusiveMode());
    EXPECT_FALSE(widget->isFullScreen());
}

TEST(Contexts, FailuresNameWhatCouldNotBeMade) {
    KvWindow window;
    window.create(nullptr, "failures", nullptr, KvWindow::StyleFramed, 10, 10, 20, 20);
    Kv2DContextWindow context;
    KvDisplayDevice nowhere("nowhere", "", false);
    EXPECT_EQ("Cannot create DirectDraw object.",
              failureOf([&] { context.create(window, nowhere, KvDisplayMode(), 0, false, 0, 0); }));
    EXPECT_EQ(nullptr, context.getDevice());

    KvWindow gone;
    gone.create(nullptr, "gone", nullptr, KvWindow::StyleFramed, 10, 10, 20, 20);
    // view still refers to the destroyed window. Creation gets past the device and fails at the
    // window-mode or exclusive-mode step, whichever was asked for.
    KvWindow view(gone);
    gone.destroy();
    EXPECT_EQ("Cannot set window mode.", failureOf([&] {
                  context.create(view, KVBASE_DISPLAY_DEVICE_PRIMARY, KvDisplayMode(), 0, false, 0,
                                 0);
              }));
    EXPECT_EQ("Cannot set exclusive mode.", failureOf([&] {
                  context.create(view, KVBASE_DISPLAY_DEVICE_PRIMARY, KvDisplayMode(), 0, true, 0,
                                 0);
              }));
    // Partly made: the device stays until close.
    EXPECT_NE(nullptr, context.getDevice());
    context.close();
    EXPECT_EQ(nullptr, context.getDevice());
}

TEST(Contexts, AreaIsTheWindowInTheAdaptersCoordinates) {
    KvWindow window;
    window.create(nullptr, "area", nullptr, KvWindow::StyleFramed, 1700, 100, 400, 300);
    RECT screen{};
    window.getWindowArea(screen);

    KvDisplayDevice right("", "", true);
    // The monitor starts at x = 1600, so the area is the window's screen rectangle moved left by
    // 1600: a window at 1700 reports left 100. top is unchanged because the monitor's top is 0.
    right.setMonitorInfo(KvRect{1600, 0, 2880, 1024}, KvRect{1600, 0, 2880, 1024}, true);
    Kv2DContextWindow context;
    context.create(window, right, KvDisplayMode(), 0, false, 0, 0);
    RECT area{};
    context.getArea(area);
    EXPECT_EQ(screen.left - 1600, area.left);
    EXPECT_EQ(100, area.left);
    EXPECT_EQ(screen.top, area.top);
    EXPECT_EQ(screen.right - 1600, area.right);
    EXPECT_EQ(screen.bottom, area.bottom);
    RECT primaryArea{};
    // The primary surface reports the same area and its width.
    context.getSurfacePrimary().getArea(primaryArea);
    EXPECT_EQ(area.left, primaryArea.left);
    EXPECT_EQ(static_cast<KvULong>(area.right - area.left), context.getSurfacePrimary().getWidth());

    KvDisplayDevice plain("", "", true);
    Kv2DContextWindow noMonitor;
    // A device without monitor information gives the window's screen rectangle unshifted.
    noMonitor.create(window, plain, KvDisplayMode(), 0, false, 0, 0);
    noMonitor.getArea(area);
    EXPECT_EQ(screen.left, area.left);
    EXPECT_EQ(screen.bottom, area.bottom);
}

TEST(Contexts, TheWindowOutlivesItsContext) {
    KvWindow window;
    window.create(nullptr, "kept", nullptr, KvWindow::StyleFramed, 10, 10, 20, 20);
    {
        Kv2DContextWindow context;
        context.create(window, KVBASE_DISPLAY_DEVICE_PRIMARY, KvDisplayMode(), 1, false, 0, 0);
    }
    // Closing the context leaves the window alive.
    EXPECT_TRUE(kvw::IsWindow(window.getWindowHandle()));
    // The window's own procedure is back.
    EXPECT_EQ(kvw::GetWindowLongPtrA(window.getWindowHandle(), GWLP_WNDPROC), [&] {
        KvWindow other;
        other.create(nullptr, "other", nullptr, KvWindow::StyleFramed, 0, 0, 5, 5);
        return kvw::GetWindowLongPtrA(other.getWindowHandle(), GWLP_WNDPROC);
    }());
}

TEST(Contexts, DisplayDevicesOfTheSystemWork) {
    const KvDisplayDeviceTable& devices = KvSystem::getSystemInfo().getDisplayDevices();
    ASSERT_GE(devices.size(), 1u);
    // The table's keys run from 1 to size.
    for (KvULong key = 1; key <= devices.size(); key++) {
        ASSERT_NE(nullptr, devices.get(key));
        const KvDisplayDevice& d = *devices.get(key);
        SCOPED_TRACE(d.getName().c_str());
        EXPECT_FALSE(d.getName().isEmpty());
        KvWindow window;
        window.create(nullptr, "device", nullptr, KvWindow::StyleFramed, 10, 10, 20, 20);
        Kv2DContextWindow context;
        context.create(window, d, KvDisplayMode(), 0, false, 0, 0);
        ASSERT_NE(nullptr, context.getDevice());
        // Each device's context uses the Qt screen of the same name.
        EXPECT_EQ(kvw::screenByName(QString::fromUtf8(d.getName().c_str())),
                  context.getDevice()->getScreen());
    }
}
