/*
 * Checks that a 2D context window measures its area from the screen of the display device it is
 * created on, using two side-by-side offscreen screens. deviceNamed finds a device by screen name
 * in the system's device table. The fixture skips unless the environment says the two-screen list
 * is loaded. One test covers a windowed context on each device; the other covers an exclusive
 * context, which must take over its device's whole screen.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

#include "kvbase/graphics/Kv2DContextWindow.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/system/KvSystem.h"

// Run with the offscreen platform's screen list two-screens.json: "left" at (0, 0) 1600 x 900,
// "right" at (1600, 0) 1280 x 1024, windows without frames.
namespace {

// Keys run from 1 through size, null entries are passed over, and the first name match wins;
// nullptr when nothing matches.
const KvDisplayDevice* deviceNamed(const char* name) {
    const KvDisplayDeviceTable& devices = KvSystem::getSystemInfo().getDisplayDevices();
    for (KvULong key = 1; key <= devices.size(); key++) {
        const KvDisplayDevice* d = devices.get(key);
        if (d != nullptr && d->getName() == name) {
            return d;
        }
    }
    return nullptr;
}

// The CTest entry that loads the screen list says so; elsewhere there is one screen.
class TwoScreens : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("KVBASE_TWO_SCREENS") == nullptr) {
            GTEST_SKIP() << "needs QT_QPA_PLATFORM=offscreen:configfile=two-screens.json";
        }
        // Reached only when the variable is set, so a wrong screen list fails here instead of
        // being skipped.
        ASSERT_EQ(2, QGuiApplication::screens().size());
    }
};

} // namespace

TEST_F(TwoScreens, AreaIsCountedFromTheMonitorOfTheDevice) {
    const KvDisplayDevice* right = deviceNamed("right");
    ASSERT_NE(nullptr, right);
    ASSERT_TRUE(right->isMonitorInfo());
    EXPECT_EQ(1600, right->getScreenRect().left);
    EXPECT_FALSE(right->isPrimary());

    KvWindow window;
    window.create(nullptr, "right", nullptr, KvWindow::StyleFramed, 1700, 100, 400, 300);
    Kv2DContextWindow context;
    context.create(window, *right, KvDisplayMode(), 1, false, 0, 0);
    RECT area{};
    context.getArea(area);
    // The window sits at 1700, 100 on the screen that starts at x 1600, so left is 1700 - 1600 =
    // 100; right and bottom add the 400 x 300 size, giving 500 and 400.
    EXPECT_EQ(100, area.left);
    EXPECT_EQ(100, area.top);
    EXPECT_EQ(500, area.right);
    EXPECT_EQ(400, area.bottom);
    EXPECT_EQ(QString("right"), context.getDevice()->getScreen()->name());
    EXPECT_EQ(400u, context.getSurfacePrimary().getWidth());

    // The same window counted on the left screen's device is in screen coordinates.
    const KvDisplayDevice* left = deviceNamed("left");
    ASSERT_NE(nullptr, left);
    Kv2DContextWindow onLeft;
    onLeft.create(window, *left, KvDisplayMode(), 0, false, 0, 0);
    onLeft.getArea(area);
    // The left device's screen starts at 0, so the same window keeps its screen x of 1700, and
    // 1700 + 400 = 2100.
    EXPECT_EQ(1700, area.left);
    EXPECT_EQ(2100, area.right);
}

TEST_F(TwoScreens, ExclusiveModeFillsTheDevicesScreen) {
    const KvDisplayDevice* right = deviceNamed("right");
    ASSERT_NE(nullptr, right);
    KvWindow window;
    window.create(nullptr, "full", nullptr, KvWindow::StyleFramed, 10, 10, 100, 100);
    window.showWindow();
    Kv2DContextWindow context;
    context.create(window, *right, KvDisplayMode(), 1, true, 0, 0);
    QWidget* widget = kvw::widgetOf(window.getWindowHandle());
    EXPECT_TRUE(widget->isFullScreen());
    // Exclusive mode moves the window from 10, 10 onto the right device's whole screen.
    EXPECT_EQ(QRect(1600, 0, 1280, 1024), widget->geometry());
    RECT area{};
    context.getArea(area);
    // In the device's own coordinates that screen spans 0 to its width of 1280.
    EXPECT_EQ(0, area.left);
    EXPECT_EQ(1280, area.right);
}
