/*
 * Tests for how the primary surface shows its content in a window: flips with a back buffer,
 * direct writes into the front, drawing from inside a paint handler, window resizes, and a thread
 * flipping while the GUI thread paints. `PaintCounter` records each paint and the area it covered.
 * `PaintedContext` builds a framed 40 x 30 window with that handler and a window context with a
 * chosen number of back buffers. `settle` runs the Qt event loop long enough for queued paints to
 * happen.
 */
#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/graphics/tests/GraphicsTestSupport.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

using graphicstest::fill;
using graphicstest::pixelAt;
using graphicstest::pixelOf;
using graphicstest::shown;

namespace {

const COLORREF Red = RGB(220, 0, 0);
const COLORREF Blue = RGB(0, 0, 220);

// Counts the window's paints and what they covered; can draw into a primary surface while
// painting, as a program that renders in its paint handler does.
struct PaintCounter : KvWindow::EventHandler {
    // `drawInto` and `drawFrom` must be set together. When `drawInto` is set, each paint copies
    // all of `drawFrom` over the whole area of `drawInto`.
    int paints = 0;
    RECT last{};
    Kv2DSurfacePrimary* drawInto = nullptr;
    const Kv2DSurface* drawFrom = nullptr;
    void onWindowRestore(HDC, const RECT& area) override {
        paints++;
        last = area;
        if (drawInto != nullptr) {
            RECT a{};
            drawInto->getArea(a);
            RECT from{};
            drawFrom->getArea(from);
            drawInto->draw(*drawFrom, from, a);
        }
    }
};

// Events are processed in slices of at most 5 ms until `ms` have passed, so paints posted from
// other code get handled.
void settle(int ms = 100) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct PaintedContext {
    // The counter is declared before the window, so it exists when the window takes its address
    // and is destroyed after the window.
    PaintCounter counter;
    KvWindow window;
    Kv2DContextWindow context;
    explicit PaintedContext(KvULong backBuffers) {
        window.create(nullptr, "painted", &counter, KvWindow::StyleFramed, 30, 30, 40, 30);
        window.showWindow();
        context.create(window, KVBASE_DISPLAY_DEVICE_PRIMARY, KvDisplayMode(), backBuffers, false,
                       0, 0);
        // The start-up paints are let through here, so a test that resets `paints` afterwards
        // counts only its own.
        settle();
    }
};

} // namespace

TEST(Presenting, FlipsAlternateTheShownColour) {
    graphicstest::ShownContext c(1);
    Kv2DSurfacePrimary& primary = c.context.getSurfacePrimary();
    Kv2DSurfaceOffscreen back;
    primary.getBackBuffer(back);
    for (int i = 0; i < 4; i++) {
        // Even steps fill red and odd steps blue. After each flip the window's pixel shows the
        // colour just filled.
        COLORREF colour = i % 2 == 0 ? Red : Blue;
        fill(back, colour);
        primary.flip();
        SCOPED_TRACE(i);
        // With two buffers the back holds the previous front. It is black after the first flip,
        // then the colour of the step before: after step 1 (blue) it holds red.
        EXPECT_EQ(pixelOf(colour), shown(c.window).pixel(20, 15));
        // One back buffer: the back now holds the old front.
        EXPECT_EQ(pixelOf(i == 0 ? RGB(0, 0, 0) : (i % 2 == 0 ? Blue : Red)), pixelAt(back, 0, 0));
    }
    back.close();
}

TEST(Presenting, WritesIntoTheFrontAreShownAtTheAreasCorner) {
    PaintedContext c(0);
    Kv2DSurfacePrimary& primary = c.context.getSurfacePrimary();
    Kv2DSurfaceOffscreen red;
    red.create(c.context, 4, 4);
    fill(red, Red);
    RECT area{};
    primary.getArea(area);
    c.counter.paints = 0;
    // Ten small writes before the GUI thread looks: one repaint of what they covered.
    for (int i = 0; i < 10; i++) {
        // The 4 x 4 writes start at x = 0 to 9 and at y = 2, so they cover x 0..12 and y 2..5 of
        // the area. That is why (12, 5) is red, while (14, 5) and (5, 7) stay black.
        primary.draw(red, area.left + i, area.top + 2);
    }
    ASSERT_TRUE(guitest::waitFor([&] { return c.counter.paints > 0; }));
    settle(50);
    // Exactly one paint means the ten writes were merged rather than each asking for its own
    // repaint.
    EXPECT_EQ(1, c.counter.paints);
    EXPECT_LE(c.counter.last.left, 0);
    EXPECT_GE(c.counter.last.right, 13);
    EXPECT_LE(c.counter.last.top, 2);
    EXPECT_GE(c.counter.last.bottom, 6);
    QImage now = shown(c.window);
    EXPECT_EQ(pixelOf(Red), now.pixel(12, 5));
    EXPECT_EQ(pixelOf(RGB(0, 0, 0)), now.pixel(14, 5));
    EXPECT_EQ(pixelOf(RGB(0, 0, 0)), now.pixel(5, 7));
}

TEST(Presenting, DrawingWhilePaintingAsksForNoFurtherPaint) {
    PaintedContext c(0);
    Kv2DSurfaceOffscreen red;
    red.create(c.context, 8, 8);
    fill(red, Red);
    c.counter.drawInto = &c.context.getSurfacePrimary();
    c.counter.drawFrom = &red;
    c.counter.paints = 0;
    // The paint handler draws into the primary surface. If that drawing asked for another paint,
    // paints would keep coming. The upper bound of 3 over 300 ms checks that they stop.
    kvw::InvalidateRect(c.window.getWindowHandle(), nullptr, FALSE);
    settle(300);
    EXPECT_GE(c.counter.paints, 1);
    EXPECT_LE(c.counter.paints, 3);
    EXPECT_EQ(pixelOf(Red), shown(c.window).pixel(20, 20));
    c.counter.drawInto = nullptr;
}

TEST(Presenting, ANewWindowSizeAppliesAtTheNextWrite) {
    graphicstest::ShownContext c(0);
    Kv2DSurfacePrimary& primary = c.context.getSurfacePrimary();
    fill(primary, Red);
    // The window grows to 70 x 50, but the primary image keeps 40 x 30 until something is drawn
    // into it.
    kvw::MoveWindow(c.window.getWindowHandle(), 50, 60, 70, 50, TRUE);
    settle(50);
    EXPECT_EQ(QSize(40, 30), primary.getImage()->size());
    Kv2DSurfaceOffscreen blue;
    blue.create(c.context, 1, 1);
    fill(blue, Blue);
    RECT area{};
    primary.getArea(area);
    // The draw applies the new size. The old red content stays at the top-left (up to 39, 29), and
    // the newly added part starts black.
    primary.draw(blue, area.left, area.top);
    EXPECT_EQ(QSize(70, 50), primary.getImage()->size());
    EXPECT_EQ(pixelOf(Blue), pixelAt(primary, 0, 0));
    EXPECT_EQ(pixelOf(Red), pixelAt(primary, 39, 29));
    EXPECT_EQ(pixelOf(RGB(0, 0, 0)), pixelAt(primary, 40, 29));
    EXPECT_EQ(pixelOf(RGB(0, 0, 0)), pixelAt(primary, 69, 49));
}

TEST(Presenting, AThreadFlipsWhileTheGuiThreadPaints) {
    PaintedContext c(1);
    Kv2DSurfacePrimary& primary = c.context.getSurfacePrimary();
    Kv2DSurfaceOffscreen back, red, blue;
    primary.getBackBuffer(back);
    red.create(c.context, 40, 30);
    blue.create(c.context, 40, 30);
    fill(red, Red);
    fill(blue, Blue);
    c.counter.paints = 0;
    std::atomic<bool> done{false};
    std::atomic<int> flips{0};
    std::thread flipper([&] {
        QElapsedTimer t;
        t.start();
        // For one second the thread fills the back alternately red and blue, and flips. Every 16th
        // pass it also writes red straight into the front, which reads the window's geometry while
        // the GUI thread handles it.
        for (int i = 0; t.elapsed() < 1000; i++) {
            back.draw(i % 2 == 0 ? red : blue, 0, 0);
            if (i % 16 == 0) {
                // The front, through the window's geometry from the GUI thread.
                RECT area{};
                primary.getArea(area);
                primary.draw(red, area.left, area.top);
            }
            primary.flip();
            flips++;
        }
        done = true;
    });
    int grabs = 0;
    // The GUI thread keeps handling events, including the paints the flips cause, and grabs the
    // window on every 8th pass until the thread is done.
    while (!done) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (grabs++ % 8 == 0) {
            shown(c.window);
        }
    }
    flipper.join();
    settle(50);
    EXPECT_GT(flips.load(), 10);
    EXPECT_GT(c.counter.paints, 1);
    // Frames were dropped, never queued: far fewer paints than flips.
    EXPECT_LT(c.counter.paints, flips.load());
    // After the last flip has settled, the window shows what the primary surface holds.
    EXPECT_EQ(pixelAt(primary, 20, 20), shown(c.window).pixel(20, 20));
    back.close();
}
