/*
 * Exercises the painting side of the platform layer. A solid brush fills an image-backed context
 * opaquely and rejects bad input. Every screen resolves to a name and back, with a fallback name
 * for unnamed screens. InvalidateRect called from a worker thread returns at once and the repaint
 * arrives through the GUI thread's queue. A procedure installed over a window's own can paint on
 * top of it within the same grabbed frame. The handler and the global wrapped procedure are shared
 * by the last two tests.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwImage.h"
#include "kvbase/gui/platform/KvwPaint.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwScreens.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvSystem.h"

namespace {

// Counts paints and fills the left 20 pixels red, so a grab shows whether the window's own
// painting ran.
struct PaintHandler : KvWindow::EventHandler {
    int paints = 0;
    void onWindowRestore(HDC dc, const RECT&) override {
        paints++;
        // The left half red, through the window system's calls.
        RECT left{0, 0, 20, 20};
        HBRUSH red = kvw::CreateSolidBrush(RGB(255, 0, 0));
        kvw::FillRect(dc, &left, red);
        kvw::DeleteObject(red);
    }
};

// Holds the procedure that blueAfterPaint replaces; it must be stored before the swap, because the
// plain function has no other way to reach it.
WNDPROC g_wrapped = nullptr;

// A subclass that draws the right half blue after the procedure it wraps has painted.
LRESULT blueAfterPaint(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The wrapped procedure runs first, so the red half is painted before blue is added.
    LRESULT r = kvw::CallWindowProcA(g_wrapped, window, message, wParam, lParam);
    if (message == WM_PAINT) {
        RECT area;
        // Paints only while paintArea still reports an area, and checks that BeginPaint hands out
        // the same right edge.
        if (kvw::paintArea(window, area)) {
            PAINTSTRUCT ps;
            HDC dc = kvw::BeginPaint(window, &ps);
            EXPECT_EQ(area.right, ps.rcPaint.right);
            RECT right{20, 0, 40, 20};
            HBRUSH blue = kvw::CreateSolidBrush(RGB(0, 0, 255));
            kvw::FillRect(dc, &right, blue);
            kvw::DeleteObject(blue);
            kvw::EndPaint(window, &ps);
        }
    }
    return r;
}

} // namespace

TEST(PlatformPaint, SolidBrushesFillRectanglesOpaquely) {
    QImage img(4, 3, QImage::Format_ARGB32);
    img.fill(qRgba(1, 2, 3, 0));
    HDC dc = kvw::createImageDC(img);
    HBRUSH brush = kvw::CreateSolidBrush(RGB(10, 20, 30));
    ASSERT_NE(nullptr, brush);
    RECT part{1, 1, 3, 3};
    // A rectangle's right and bottom are exclusive: {1,1,3,3} covers pixels (1,1) to (2,2), so
    // (3,2) keeps its old colour.
    EXPECT_EQ(1, kvw::FillRect(dc, &part, brush));
    RECT inverted{3, 3, 1, 1};
    // A rectangle given with its corners swapped still counts as success.
    EXPECT_EQ(1, kvw::FillRect(dc, &inverted, brush));
    EXPECT_EQ(0, kvw::FillRect(dc, nullptr, brush));
    EXPECT_TRUE(kvw::DeleteObject(brush));
    EXPECT_FALSE(kvw::DeleteObject(brush));
    RECT all{0, 0, 4, 3};
    // Once deleted, the brush is rejected: a second delete fails and so does a fill with it.
    EXPECT_EQ(0, kvw::FillRect(dc, &all, brush));
    kvw::DeleteDC(dc);
    // The fill replaces the alpha of 0 with 255 instead of blending with it.
    EXPECT_EQ(qRgba(10, 20, 30, 255), img.pixel(1, 1));
    EXPECT_EQ(qRgba(10, 20, 30, 255), img.pixel(2, 2));
    EXPECT_EQ(qRgba(1, 2, 3, 0), img.pixel(0, 0));
    EXPECT_EQ(qRgba(1, 2, 3, 0), img.pixel(3, 2));
}

TEST(PlatformPaint, EveryScreenHasAName) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_FALSE(screens.isEmpty());
    for (int i = 0; i < screens.size(); i++) {
        QString name = kvw::screenName(screens[i]);
        EXPECT_FALSE(name.isEmpty());
        if (screens[i]->name().isEmpty()) {
            // A screen without a name of its own is called "screen" plus its 1-based position,
            // e.g. "screen2" for index 1.
            EXPECT_EQ(QStringLiteral("screen%1").arg(i + 1), name);
        }
        EXPECT_EQ(screens[i], kvw::screenByName(name));
    }
    EXPECT_EQ(nullptr, kvw::screenByName(QString()));
    EXPECT_EQ(nullptr, kvw::screenByName("no such screen"));
    // Devices carry those names, and the current mode is found by them.
    const KvDisplayDevice& primary = KvSystem::getSystemInfo().getPrimaryDisplayDevice();
    // A device built from the primary's name alone is enough to look up the current mode, whose
    // width must match the primary screen.
    KvDisplayDevice byName(primary.getName().c_str(), "", false);
    KvDisplayMode mode;
    KvSystem::getCurrentDisplayMode(mode, byName);
    EXPECT_EQ(static_cast<KvULong>(QGuiApplication::primaryScreen()->size().width()),
              mode.getXRes());
}

TEST(PlatformPaint, InvalidateFromAnotherThreadIsPosted) {
    PaintHandler h;
    KvWindow w;
    w.create(nullptr, "posted", &h, KvWindow::StyleFramed, 0, 0, 40, 20);
    w.showWindow();
    ASSERT_TRUE(guitest::waitFor([&] { return h.paints > 0; }));
    // Lets paints still pending from showing the window settle before the count is reset.
    guitest::waitFor([] { return false; }, 50);
    h.paints = 0;
    HWND hwnd = w.getWindowHandle();
    std::atomic<bool> returned{false};
    std::atomic<BOOL> result{FALSE};
    std::thread t([&] {
        RECT r{0, 0, 5, 5};
        result = kvw::InvalidateRect(hwnd, &r, FALSE);
        returned = true;
    });
    // The GUI thread does not pump meanwhile: a call that waited for it would not return.
    QElapsedTimer timer;
    timer.start();
    // Spins for up to 2000 ms without processing events, so a call that blocked on the GUI thread
    // would never set returned.
    while (!returned && timer.elapsed() < 2000) {
        std::this_thread::yield();
    }
    bool returnedAtOnce = returned;
    // Now events are pumped, so a late return can finish before join.
    guitest::waitFor([&] { return returned.load(); });
    t.join();
    EXPECT_TRUE(returnedAtOnce);
    EXPECT_EQ(TRUE, result.load());
    // The repaint requested from the thread must arrive through the event queue.
    EXPECT_TRUE(guitest::waitFor([&] { return h.paints > 0; }));
    w.destroy();
    std::thread late([&] {
        RECT r{0, 0, 5, 5};
        // After destroy the stale handle is refused from another thread too, giving FALSE.
        result = kvw::InvalidateRect(hwnd, &r, FALSE);
    });
    late.join();
    EXPECT_EQ(FALSE, result.load());
}

TEST(PlatformPaint, ASubclassDrawsAfterTheProcedureInTheSameFrame) {
    PaintHandler h;
    KvWindow w;
    w.create(nullptr, "subclassed", &h, KvWindow::StyleFramed, 0, 0, 40, 20);
    HWND hwnd = w.getWindowHandle();
    // The current procedure is saved before blueAfterPaint is installed, because that function
    // calls it.
    g_wrapped = reinterpret_cast<WNDPROC>(kvw::GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
    kvw::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&blueAfterPaint));
    QImage frame = kvw::widgetOf(hwnd)->grab().toImage();
    // Alpha is forced to 255 so only the colour channels are compared.
    EXPECT_EQ(qRgb(255, 0, 0), frame.pixel(5, 5) | 0xFF000000u);
    EXPECT_EQ(qRgb(0, 0, 255), frame.pixel(30, 5) | 0xFF000000u);
    RECT area;
    // Once the frame has been painted, no area is left to paint.
    EXPECT_FALSE(kvw::paintArea(hwnd, area));
    kvw::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_wrapped));
}
