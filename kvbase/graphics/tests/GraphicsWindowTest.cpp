/*
 * End-to-end tests of Kv2DGraphicsWindow under Qt. They cover slide lists, how named objects are
 * replaced, removed and deleted, timers, keys inside the message loop, cursor hot spots and hit
 * testing, frame composition, invalidation, edits over the graphics, text and button pixels,
 * context offsets, a second screen, a rendering thread racing the GUI thread, and failure during
 * set-up. makeWindow creates a window and waits until it is exposed. settle pumps Qt events so
 * that queued work and repaints have run before pixels are read through shown. Images writes its
 * PNG inputs into one temporary directory per run. Probe deletion counters show when the window
 * frees an object.
 */
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DGraphicsWindow.h"
#include "kvbase/graphics/Kv2DObjectBitmap.h"
#include "kvbase/graphics/Kv2DObjectBitmapBackground.h"
#include "kvbase/graphics/Kv2DObjectButton.h"
#include "kvbase/graphics/Kv2DObjectText.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/graphics/tests/GraphicsWindowSupport.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/platform/KvwDraw.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/tests/CanvasSupport.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvSystem.h"

using graphicstest::Probe;
using graphicstest::TestWindow;

namespace {

const KvDisplayDevice& primaryDevice() {
    return KvSystem::getSystemInfo().getPrimaryDisplayDevice();
}

// Images the tests load, written once per run.
class Images {
public:
    // The function-local static makes the temporary directory on first use and keeps it until
    // exit, so files written for one test serve later tests.
    static const Images& get() {
        static Images images;
        return images;
    }
    // A w x h image of one colour, as PNG.
    std::string solid(int w, int h, QRgb colour) const {
        // The name encodes the size and the colour as eight hex digits. The same request reuses
        // one file, and different requests get different files.
        QString name = QStringLiteral("%1/solid-%2x%3-%4.png").arg(dir.path()).arg(w).arg(h).arg(colour, 8, 16, QLatin1Char('0'));
        if (!QFile::exists(name)) {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(colour);
            image.save(name);
        }
        return name.toStdString();
    }

private:
    QTemporaryDir dir;
};

// The window's pixels as shown: what a paint of the whole window gives.
QImage shown(const Kv2DGraphicsWindow& w) {
    QWidget* widget = kvw::widgetOf(w.getWindowHandle());
    // Gives an empty image when the handle maps to no widget.
    return widget != nullptr ? widget->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

void settle() {
    // Five passes of at most 10 ms each, so events posted while earlier ones are handled, such as
    // repaints, also get processed.
    for (int i = 0; i < 5; i++) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

std::unique_ptr<TestWindow> makeWindow(Kv2DGraphicsWindow::Type type, unsigned long apps,
                                       unsigned long slides, int offsetX = 0, int offsetY = 0) {
    auto w = std::make_unique<TestWindow>(type);
    w->create(nullptr, apps, slides, 10, 10, 240, 160, primaryDevice(), offsetX, offsetY);
    EXPECT_NE(nullptr, w->getWindowHandle());
    // Full-screen windows are not waited on. Other types must be exposed before tests read pixels
    // or send input.
    if (type != Kv2DGraphicsWindow::TYPE_FULLSCREEN) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(kvw::widgetOf(w->getWindowHandle())));
    }
    settle();
    return w;
}

// A keyed sprite drawn anew on every frame: a 20 x 20 key-coloured square with a green middle.
class Sprite : public Probe {
public:
    // Probe's region covers the 20 x 20 square at (x, y); drawContent blits the offscreen image
    // instead of filling.
    Sprite(const Kv2DContext& context, int x, int y) : Probe(RECT{x, y, x + 20, y + 20}), x(x), y(y) {
        animated = true;
        image.create(context, 20, 20);
        // The whole image is magenta, then the middle from (5, 5) to (15, 15) turns green. The
        // colour key makes the magenta border show what lies below.
        image.erase(RGB(255, 0, 255));
        HDC dc = image.getDC();
        HBRUSH green = kvw::CreateSolidBrush(RGB(0, 255, 0));
        RECT middle{5, 5, 15, 15};
        kvw::FillRect(dc, &middle, green);
        kvw::DeleteObject(green);
        image.releaseDC();
        image.setColorKey(RGB(255, 0, 255));
    }
    void drawContent(Kv2DSurface& surface) override {
        draws++;
        surface.draw(image, x, y);
    }

private:
    Kv2DSurfaceOffscreen image;
    int x, y;
};

} // namespace

TEST(GraphicsWindow, SlideCountsAndLists) {
    // With one app, asking for 0 or for 25 slides both give a count of 1, and slide 2 is refused
    // with an exception.
    for (unsigned long asked : {0ul, 25ul}) {
        auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, asked);
        EXPECT_EQ(1u, w->getSlideCount());
        try {
            w->selectSlide(2);
            ADD_FAILURE() << "switched";
        } catch (const Kv2DGraphicsWindowException& e) {
            EXPECT_STREQ("Cannot switch to slide 2", e.getMessage().c_str());
        }
        // Slide 0 is accepted and reaches the callback as slide 1, so calls hold just "slide 1"
        // after switching to it.
        EXPECT_TRUE(w->switchTo(1));
        EXPECT_TRUE(w->switchTo(0));
        EXPECT_EQ(std::vector<std::string>{"slide 1"}, w->calls);
    }

    struct Case {
        const char* list;
        std::set<unsigned long> on;
    };
    // An empty list means every slide. Unknown slides (9), non-numbers, zero, negatives and empty
    // items are dropped; for example, "0,-1,3" leaves slide 3 only.
    const Case cases[] = {{"2,3", {2, 3}},     {"", {1, 2, 3, 4}}, {"9", {}},
                          {"2,junk,4", {2, 4}}, {"0,-1,3", {3}},    {"3,", {3}}};
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 4);
    w->addCursor(1, "", false, "");
    // (15, 15) lies inside every probe's rectangle from 10 to 20, so the cursor finds the probe on
    // exactly the slides its list names.
    w->setCursorPos(1, 15, 15, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        auto* p = new Probe(RECT{10, 10, 20, 20});
        // Every case uses the name "p", so each new probe replaces the last one, and only the
        // current probe can be hit.
        w->addObject(c.list, "p", p, false);
        for (unsigned long s = 1; s <= 4; s++) {
            ASSERT_TRUE(w->switchTo(s));
            EXPECT_EQ(c.on.count(s) != 0 ? p : nullptr, w->getCursorObject(1)) << "slide " << s;
        }
        w->switchTo(1);
    }
}

TEST(GraphicsWindow, ReplacingAndRemovingObjects) {
    int deaths = 0;
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 2, 2);
    w->addCursor(1, "", false, "");
    w->setCursorPos(1, 15, 15, true);
    auto* first = new Probe(RECT{10, 10, 20, 20}, &deaths);
    w->addObject("1,2", "a", first, false);
    // The frame delivers "enter 1" to the object under cursor 1.
    w->renderFrame(0.0);
    ASSERT_EQ(std::vector<std::string>{"enter 1"}, first->events);

    // A replacement under the name leaves no trace of the old object, on any slide or cursor.
    auto* second = new Probe(RECT{10, 10, 20, 20}, &deaths);
    // The old probe under "a" is deleted at once, and the new one appears on slide 1 only.
    w->addObject("1", "a", second, false);
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(second, w->getCursorObject(1));
    w->switchTo(2);
    EXPECT_EQ(nullptr, w->getCursorObject(1));
    w->switchTo(1);
    w->renderFrame(0.0);
    EXPECT_EQ(std::vector<std::string>{"enter 1"}, second->events);
    // The same object again is kept.
    w->addObject("", "a", second, false);
    // Giving the same pointer again under its own name deletes nothing. Its list becomes "", every
    // slide, so slide 2 now finds it.
    EXPECT_EQ(1, deaths);
    w->switchTo(2);
    EXPECT_EQ(second, w->getCursorObject(1));
    w->switchTo(1);

    // An unknown name removes nothing.
    w->removeObject("nothing");
    EXPECT_EQ(1, deaths);
    w->addObject("", "b1", new Probe(RECT{0, 0, 5, 5}, &deaths), false);
    w->addObject("", "b2", new Probe(RECT{0, 0, 5, 5}, &deaths), false);
    w->addObject("", "c", new Probe(RECT{0, 0, 5, 5}, &deaths), false);
    // Removes by name prefix: b1 and b2 go and c stays, so deaths go from 1 to 3. The later call
    // with no prefix removes c, which gives 5.
    w->removeAllObjects("b");
    EXPECT_EQ(3, deaths);
    w->removeObject("a");
    EXPECT_EQ(4, deaths);
    EXPECT_EQ(nullptr, w->getCursorObject(1));
    w->removeAllObjects();
    EXPECT_EQ(5, deaths);

    // Every app's objects go with the window.
    w->addObject("", "x", new Probe(RECT{0, 0, 5, 5}, &deaths), false);
    // Objects added while app 2 is selected belong to app 2. Closing deletes x from app 1 and y
    // from app 2, so deaths go from 5 to 7.
    w->selectApp(2);
    w->addObject("", "y", new Probe(RECT{0, 0, 5, 5}, &deaths), false);
    w->selectApp(1);
    w->close();
    EXPECT_EQ(7, deaths);
    EXPECT_TRUE(w->sawCall("destroy"));
    // And a closed window ignores what other threads still ask.
    std::thread late([&] {
        // Each call here must return without effect or crash; the window is no longer usable after
        // close.
        w->renderFrame(1.0);
        w->addObject("", "z", nullptr, false);
        w->setCursorPos(1, 1, 1, true);
        EXPECT_EQ(nullptr, w->getCursorObject(1));
    });
    late.join();
}

// A name given again keeps its entry's place: what lay above the old object lies above the new
// one, in drawing as in hit testing.
TEST(GraphicsWindow, ReplacedObjectsKeepTheirPlace) {
    int deaths = 0;
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 2);
    auto* low = new Probe(RECT{10, 10, 60, 60}, &deaths);
    auto* high = new Probe(RECT{40, 40, 90, 90}, &deaths);
    low->colour = RGB(255, 0, 0);
    high->colour = RGB(0, 255, 0);
    w->addObject("", "low", low, true);
    w->addObject("", "high", high, true);
    w->addCursor(1, "", false, "");
    // (50, 50) lies in both low (10 to 60) and high (40 to 90). High, added later, is on top.
    w->setCursorPos(1, 50, 50, true);

    auto* again = new Probe(RECT{10, 10, 60, 60}, &deaths);
    again->colour = RGB(0, 0, 255);
    // The replacement takes low's slot below high. The cursor still finds high, (20, 20) shows the
    // replacement's blue, and the overlap at (50, 50) shows high's green.
    w->addObject("", "low", again, true);
    settle();
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(high, w->getCursorObject(1));
    w->renderFrame(0.0);
    EXPECT_EQ(std::vector<std::string>{"enter 1"}, high->events);
    // The replacement gets no enter because high is the object under the cursor.
    EXPECT_TRUE(again->events.empty());
    const QImage image = shown(*w);
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(20, 20));
    EXPECT_EQ(qRgb(0, 255, 0), image.pixel(50, 50));

    // The same object under its own name, now on one slide only: still below on that slide.
    w->addObject("1", "low", again, false);
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(high, w->getCursorObject(1));
    // At (20, 20), outside high, slide 1 finds the replacement. Slide 2 finds nothing, because its
    // list is now "1".
    w->setCursorPos(1, 20, 20, false);
    EXPECT_EQ(again, w->getCursorObject(1));
    ASSERT_TRUE(w->switchTo(2));
    EXPECT_EQ(nullptr, w->getCursorObject(1));
}

// An object under two names stays on the slides of the name it keeps, and alive, until its last
// name goes.
TEST(GraphicsWindow, ObjectUnderTwoNames) {
    struct Case {
        const char* what;
        std::function<void(Kv2DGraphicsWindow&)> change;
        // Slides that still show the object afterwards.
        std::set<unsigned long> on;
        // The name that still holds it.
        const char* left;
    };
    // Replacements go far from the cursor at (20, 20), so they are never hit.
    const RECT elsewhere{100, 100, 110, 110};
    // The shared probe starts as p1 on slides 1 and 2 and as p2 on slide 2. "replace first" leaves
    // it under p2, so slide 2 only; "replace second" leaves it under p1, so both slides.
    const Case cases[] = {
        {"replace first",
         [&](Kv2DGraphicsWindow& w) { w.addObject("1,2", "p1", new Probe(elsewhere), false); },
         {2},
         "p2"},
        {"replace second",
         [&](Kv2DGraphicsWindow& w) { w.addObject("2", "p2", new Probe(elsewhere), false); },
         {1, 2},
         "p1"},
        {"remove first", [](Kv2DGraphicsWindow& w) { w.removeObject("p1"); }, {2}, "p2"},
        {"remove second", [](Kv2DGraphicsWindow& w) { w.removeObject("p2"); }, {1, 2}, "p1"},
        {"remove by prefix", [](Kv2DGraphicsWindow& w) { w.removeAllObjects("p1"); }, {2}, "p2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int deaths = 0;
        auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 2);
        w->addCursor(1, "", false, "");
        w->setCursorPos(1, 20, 20, true);
        auto* shared = new Probe(RECT{10, 10, 40, 40}, &deaths);
        w->addObject("1,2", "p1", shared, false);
        w->addObject("2", "p2", shared, false);
        c.change(*w);
        // No case deletes the shared probe while another name still holds it.
        EXPECT_EQ(0, deaths);
        for (unsigned long s = 1; s <= 2; s++) {
            ASSERT_TRUE(w->switchTo(s));
            EXPECT_EQ(c.on.count(s) != 0 ? shared : nullptr, w->getCursorObject(1))
                << "slide " << s;
        }
        w->removeObject(c.left);
        // Removing the remaining name deletes the probe exactly once.
        EXPECT_EQ(1, deaths);
        EXPECT_EQ(nullptr, w->getCursorObject(1));
    }
}

TEST(GraphicsWindow, Timers) {
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 1);
    // A timer of 0 ticks is refused.
    EXPECT_FALSE(w->addTimer(1, 0));
    // After two ticks of a 3-tick timer, one tick is left and nothing has fired. The third tick
    // fires "timer 7" and removes the timer.
    ASSERT_TRUE(w->addTimer(7, 3));
    unsigned long left = 0;
    w->tick();
    w->tick();
    EXPECT_TRUE(w->getTimer(7, left));
    EXPECT_EQ(1u, left);
    EXPECT_FALSE(w->sawCall("timer 7"));
    w->tick();
    EXPECT_TRUE(w->sawCall("timer 7"));
    EXPECT_FALSE(w->getTimer(7, left));

    for (unsigned long i = 0; i < 10; i++) {
        EXPECT_TRUE(w->addTimer(100 + i, 5));
    }
    // After ten timers a further one is refused. Removing 105 frees a place for 200.
    EXPECT_FALSE(w->addTimer(200, 5));
    w->removeTimer(105);
    EXPECT_FALSE(w->getTimer(105, left));
    EXPECT_TRUE(w->addTimer(200, 5));
    w->removeAllTimers();
    EXPECT_FALSE(w->getTimer(100, left));

    // A timer that re-arms itself from its callback, freed before the call.
    w->calls.clear();
    int fired = 0;
    // The callback re-adds timer 9 while it is firing, which works because the entry is freed
    // before the call. Fired reaches 1 and 2 with a re-arm each time and stops at 3, so five ticks
    // give three calls and leave no timer.
    w->whenTimer = [&](unsigned long id) {
        if (id == 9 && ++fired < 3) {
            EXPECT_TRUE(w->addTimer(9, 1));
        }
    };
    w->addTimer(9, 1);
    for (int i = 0; i < 5; i++) {
        w->tick();
    }
    EXPECT_EQ(3, fired);
    EXPECT_FALSE(w->getTimer(9, left));
}

// Keys for the window reach the program while its loop runs with the window, the keys a dialog
// would take for itself too.
TEST(GraphicsWindow, KeysReachTheProgramInsideTheLoop) {
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 1);
    QWidget* widget = kvw::widgetOf(w->getWindowHandle());
    ASSERT_NE(nullptr, widget);
    struct Case {
        Qt::Key key;
        int virtualKey;
    };
    // Qt keys must come back as virtual-key codes, for example Qt::Key_A as 'A'. Escape and Return
    // are keys a dialog would otherwise take.
    const Case cases[] = {{Qt::Key_Escape, VK_ESCAPE},
                          {Qt::Key_Return, VK_RETURN},
                          {Qt::Key_Left, VK_LEFT},
                          {Qt::Key_A, 'A'}};
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        expected.push_back("key " + std::to_string(c.virtualKey));
    }
    // Queued with a zero delay, the clicks run only once messageLoop is pumping. KvSystem::exit(0)
    // then ends the loop with code 0.
    QTimer::singleShot(0, [&] {
        for (const Case& c : cases) {
            QTest::keyClick(widget, c.key);
        }
        KvSystem::exit(0);
    });
    w->calls.clear();
    EXPECT_EQ(0, KvSystem::messageLoop(w->getWindowHandle(), 0));
    EXPECT_EQ(expected, w->calls);
}

TEST(GraphicsWindow, HotSpots) {
    const std::string image = Images::get().solid(20, 10, qRgb(255, 0, 0));
    struct Case {
        const char* spot;
        int dx, dy;
    };
    // Offsets of the 20 x 10 picture's top-left from the cursor position. "center" at (100, 60)
    // gives (90, 55), and "pos3:4" gives (97, 56). "posx" and "" keep the top-left at the
    // position.
    const Case cases[] = {{"righttop", -20, 0}, {"rightbottom", -20, -10}, {"leftbottom", 0, -10},
                          {"center", -10, -5},  {"pos3:4", -3, -4},        {"posx", 0, 0},
                          {"", 0, 0}};
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW_COMPOSED, 1, 1);
    unsigned long id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spot);
        w->addCursor(id, image.c_str(), false, c.spot);
        int x, y;
        // Hidden until shown; a hidden cursor moves only when forced.
        EXPECT_FALSE(w->getCursorPos(id, x, y));
        w->setCursorPos(id, 100, 60, false);
        EXPECT_FALSE(w->getCursorPos(id, x, y));
        w->setCursorPos(id, 100, 60, true);
        EXPECT_TRUE(w->getCursorPos(id, x, y));
        w->showCursor(id, true);
        settle();
        QRect box = guitest::ink(shown(*w), qRgb(0, 0, 0));
        // The picture's box must sit at the position shifted by the case's offset.
        EXPECT_EQ(QRect(100 + c.dx, 60 + c.dy, 20, 10), box);
        // A new id per case, and removing the cursor, keep earlier pictures out of the next box.
        w->removeCursor(id);
        id++;
    }
}

TEST(GraphicsWindow, CursorsEnterLeaveAndClick) {
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 1);
    auto* a = new Probe(RECT{10, 10, 60, 60});
    auto* b = new Probe(RECT{40, 40, 90, 90});
    w->addObject("", "a", a, false);
    w->addObject("", "b", b, false);
    for (unsigned long id : {1ul, 2ul}) {
        w->addCursor(id, "", false, "");
    }
    // Two cursors over one object: one enter, one leave.
    w->setCursorPos(1, 20, 20, true);
    w->setCursorPos(2, 25, 25, true);
    w->renderFrame(0.0);
    EXPECT_EQ(std::vector<std::string>{"enter 1"}, a->events);
    w->setCursorPos(1, 150, 150, false);
    w->renderFrame(0.0);
    EXPECT_EQ(std::vector<std::string>{"enter 1"}, a->events);
    w->setCursorPos(2, 150, 150, false);
    w->renderFrame(0.0);
    EXPECT_EQ((std::vector<std::string>{"enter 1", "leave 2"}), a->events);

    // Over both: the later one in table order gets enter and click.
    a->events.clear();
    // (50, 50) is in both a and b. b, later in the table, gets the enter and then the click after
    // settle.
    w->setCursorPos(1, 50, 50, false);
    w->renderFrame(0.0);
    w->clickCursor(1);
    settle();
    EXPECT_TRUE(a->events.empty());
    EXPECT_EQ((std::vector<std::string>{"enter 1", "click 1"}), b->events);
    // Invisible objects are still hit by the window's own hit test, never by renderFrame.
    b->setVisible(false);
    w->renderFrame(0.0);
    EXPECT_EQ((std::vector<std::string>{"enter 1"}), a->events);
    EXPECT_EQ(b, w->getCursorObject(1));
    EXPECT_TRUE(w->isCursorOverObject(a, 1));
    // An unknown cursor id is over nothing.
    EXPECT_FALSE(w->isCursorOverObject(a, 77));
    EXPECT_EQ(nullptr, w->getCursorObject(77));
}

TEST(GraphicsWindow, FullScreenClickWaitsForAFrame) {
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_FULLSCREEN, 1, 1);
    auto* a = new Probe(RECT{10, 10, 60, 60});
    w->addObject("", "a", a, false);
    w->addCursor(0, "", true, "");
    w->setCursorPos(0, 150, 150, true);
    w->renderFrame(0.0);
    // Clicked at (150, 150), over no object; the click is held.
    w->clickCursor(0);
    settle();
    w->renderFrame(0.0);
    // Pending while over nothing, then delivered by the frame that finds the object.
    EXPECT_TRUE(a->events.empty());
    w->setCursorPos(0, 20, 20, false);
    // The first frame over a delivers only the enter, the next delivers the held click, and a
    // third adds nothing, so the click is delivered once.
    w->renderFrame(0.0);
    EXPECT_EQ(std::vector<std::string>{"enter 0"}, a->events);
    w->renderFrame(0.0);
    EXPECT_EQ((std::vector<std::string>{"enter 0", "click 0"}), a->events);
    w->renderFrame(0.0);
    EXPECT_EQ(2u, a->events.size());
}

TEST(GraphicsWindow, FrameShowsBackgroundSpriteAndCursor) {
    auto w = std::make_unique<TestWindow>(Kv2DGraphicsWindow::TYPE_WINDOW_COMPOSED);
    const std::string background = Images::get().solid(240, 160, qRgb(0, 0, 255));
    const std::string pointer = Images::get().solid(6, 6, qRgb(255, 0, 0));
    // Everything is added from the create callback, so it exists by the time create returns.
    w->whenCreated = [&] {
        w->addObject("", "bg", new Kv2DObjectBitmapBackground(*w, background.c_str()), true);
        w->addObject("", "sprite", new Sprite(*w, 50, 40), false);
        w->addCursor(3, pointer.c_str(), false, "center");
    };
    w->create(nullptr, 1, 1, 10, 10, 240, 160, primaryDevice(), 0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kvw::widgetOf(w->getWindowHandle())));
    w->setCursorPos(3, 120, 100, true);
    w->renderFrame(0.5);
    settle();
    const QImage image = shown(*w);
    // (5, 5) shows the blue background. The sprite at (50, 40) has its green middle from 55 to 65,
    // so (51, 41) is in the keyed border and (60, 50) is green.
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(5, 5));
    // The sprite's key lets the background through; its middle is drawn.
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(51, 41));
    EXPECT_EQ(qRgb(0, 255, 0), image.pixel(60, 50));
    // The cursor's picture is centred on its position.
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(117, 97));
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(122, 102));
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(123, 103));
}

TEST(GraphicsWindow, InvalidationRepaintsOnlyThatObject) {
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 1);
    auto* a = new Probe(RECT{10, 10, 40, 40});
    auto* b = new Probe(RECT{100, 100, 140, 140});
    a->colour = RGB(255, 0, 0);
    b->colour = RGB(0, 255, 0);
    w->addObject("", "a", a, true);
    w->addObject("", "b", b, true);
    settle();
    const QImage image = shown(*w);
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(20, 20));
    EXPECT_EQ(qRgb(0, 255, 0), image.pixel(120, 120));
    settle();
    // Draw counts are reset after the first paints. showObject(a) must then draw a once and leave
    // b alone.
    a->draws = b->draws = 0;
    w->showObject(a);
    settle();
    EXPECT_EQ(1, a->draws);
    EXPECT_EQ(0, b->draws);
    // Moving over objects that answer false draws nothing.
    a->draws = 0;
    w->addCursor(0, "", true, "");
    QWidget* widget = kvw::widgetOf(w->getWindowHandle());
    // The diagonal moves pass over a (10 to 40) and b (100 to 140). The probes answer false, so
    // nothing redraws, yet a's events show the moves arrived.
    for (int x = 5; x < 150; x += 5) {
        QTest::mouseMove(widget, QPoint(x, x));
    }
    settle();
    EXPECT_EQ(0, a->draws);
    EXPECT_EQ(0, b->draws);
    EXPECT_FALSE(a->events.empty());
}

// An edit over the graphics with colours of its own paints on its brush; one without keeps the
// system's ground.
TEST(GraphicsWindow, EditsOverTheGraphicsGetTheirOwnColours) {
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 1);
    KvControlEdit own(w.get(), "own", 10, 10, 100, 24, KvControlEdit::Style(0), false);
    KvControlEdit plain(w.get(), "plain", 10, 50, 100, 24, KvControlEdit::Style(0), false);
    // Samples the colour bits at the centre of the QLineEdit inside the edit's widget.
    auto centre = [](const KvControlEdit& e) {
        QWidget* line = kvw::widgetOf(e.getWindowHandle())->findChild<QLineEdit*>();
        const QImage image = line->grab().toImage();
        return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFFu;
    };
    // Read before any setColor, this is the system ground that plain must keep.
    const QRgb systemBase = centre(plain);
    // The centre takes the second colour passed: red here, then green after the next call.
    own.setColor(RGB(0, 0, 255), RGB(255, 0, 0));
    settle();
    EXPECT_EQ(0xFF0000u, centre(own));
    EXPECT_EQ(systemBase, centre(plain));
    own.setColor(RGB(0, 0, 0), RGB(0, 128, 0));
    settle();
    EXPECT_EQ(0x008000u, centre(own));
}

TEST(GraphicsWindow, TextAndButtonPixels) {
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 1);
    KvFont font("MS Sans Serif", 12, 0, 400, 0);
    w->addObject("", "text",
                 new Kv2DObjectText(*w, RECT{10, 10, 230, 40}, font, "Right", Kv2DObjectText::ALIGN_RIGHT,
                                    RGB(255, 255, 255)),
                 true);
    const std::string normal = Images::get().solid(40, 20, qRgb(255, 0, 0));
    const std::string hover = Images::get().solid(40, 20, qRgb(0, 255, 0));
    Kv2DObjectButton::Cfg cfg;
    cfg.shape = 0;
    // The images are given as "$", then the normal and hover file names separated by ", ". The
    // button spans (20, 60) to (60, 80), so (40, 70) is inside it.
    auto* button = new Kv2DObjectButton(*w, 20, 60, cfg, ("$" + normal + ", " + hover).c_str(), 40, 20);
    w->addObject("", "button", button, true);
    settle();
    QImage image = shown(*w);
    // Searches only the top band that holds the text. Right-aligned text ends near 230, the
    // rectangle's right edge, and starts past 150.
    QRect ink = guitest::ink(image, qRgb(0, 0, 0), QRect(0, 0, 240, 50));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(230, ink.right() + 1, 3);
    EXPECT_GT(ink.left(), 150);
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(40, 70));

    w->addCursor(1, "", false, "");
    // Moving the cursor to (30, 65) inside the button and rendering a frame sets hover, so the
    // green image shows.
    w->setCursorPos(1, 30, 65, true);
    w->renderFrame(0.0);
    settle();
    EXPECT_TRUE(button->isHover());
    EXPECT_EQ(qRgb(0, 255, 0), shown(*w).pixel(40, 70));
}

TEST(GraphicsWindow, ObjectAreasFollowTheContextOffsets) {
    // The context offsets 5 and 7 are added to the bitmap's place: (10, 20) becomes (15, 27).
    // Scales of 0.5 and 2.0 turn 100 x 50 into 50 x 100, so right is 65 and bottom is 127.
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW, 1, 1, 5, 7);
    const std::string image = Images::get().solid(100, 50, qRgb(1, 2, 3));
    Kv2DObjectBitmap bitmap(*w, 10, 20, image.c_str(), 0.5f, 2.0f);
    const RECT& r = static_cast<const Kv2DRegionRectangle&>(bitmap.getRegion()).getRectangle();
    EXPECT_EQ((std::vector<LONG>{15, 27, 65, 127}), (std::vector<LONG>{r.left, r.top, r.right, r.bottom}));
    // Cut towards zero: 100 x 0.333 is 33.
    Kv2DObjectBitmap third(*w, 0, 0, image.c_str(), 0.333f, 1.0f);
    EXPECT_EQ(33u, third.getWidth());
    // A file that does not exist raises KvException.
    EXPECT_THROW(Kv2DObjectBitmap(*w, 0, 0, "/no/such/file.png", 1.0f, 1.0f), KvException);
}

TEST(TwoScreensGraphicsWindow, PointerOnTheSecondScreen) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        GTEST_SKIP() << "runs with two offscreen screens";
    }
    const KvDisplayDeviceTable& devices = KvSystem::getSystemInfo().getDisplayDevices();
    const KvDisplayDevice* second = nullptr;
    // Keys run from 1 to size; the last non-primary device found is used.
    for (KvULong key = 1; key <= devices.size(); key++) {
        const KvDisplayDevice* d = devices.get(key);
        if (d != nullptr && !d->isPrimary()) {
            second = d;
        }
    }
    ASSERT_NE(nullptr, second);
    TestWindow w(Kv2DGraphicsWindow::TYPE_WINDOW);
    w.create(nullptr, 1, 1, 20, 30, 200, 100, *second, 0, 0);
    auto* p = new Probe(RECT{50, 30, 90, 60});
    w.addObject("", "p", p, false);
    const KvRect& m = second->getScreenRect();
    // The pointer goes to window point (60, 40), inside the probe's 50 to 90 by 30 to 60. Cursor 0
    // follows the system pointer here.
    QCursor::setPos(m.left + 20 + 60, m.top + 30 + 40);
    EXPECT_EQ(p, w.getCursorObject(0));
    EXPECT_TRUE(w.isCursorOverObject(p, 0));
    // Window point (10, 10) is outside the probe.
    QCursor::setPos(m.left + 20 + 10, m.top + 30 + 10);
    EXPECT_EQ(nullptr, w.getCursorObject(0));
}

TEST(GraphicsWindowThreads, RenderingThreadAgainstTheGuiThread) {
    auto w = makeWindow(Kv2DGraphicsWindow::TYPE_WINDOW_COMPOSED, 1, 2);
    for (int i = 0; i < 10; i++) {
        // Ten probes side by side, 15 wide, on every slide. Half are animated, and all answer true
        // so that notifications lead to draws.
        auto* p = new Probe(RECT{i * 20, 10, i * 20 + 15, 60});
        p->answer = true;
        p->animated = i % 2 == 0;
        w->addObject("", ("p" + std::to_string(i)).c_str(), p, false);
    }
    w->addCursor(1, "", false, "");
    w->addCursor(2, "", false, "");
    std::atomic<bool> stop{false};
    std::atomic<long> frames{0};
    // While this thread moves both cursors, renders, queries and clicks as fast as it can, the GUI
    // thread sends mouse moves, switches slides every tenth pass and asks for repaints for one
    // second.
    std::thread renderer([&] {
        double t = 0;
        while (!stop) {
            w->setCursorPos(1, static_cast<int>(frames % 200), 20, true);
            w->setCursorPos(2, static_cast<int>((frames * 7) % 200), 30, true);
            w->renderFrame(t += 0.01);
            w->getCursorObject(1);
            w->clickCursor(2);
            frames++;
        }
    });
    QWidget* widget = kvw::widgetOf(w->getWindowHandle());
    QElapsedTimer clock;
    clock.start();
    int i = 0;
    while (clock.elapsed() < 1000) {
        QTest::mouseMove(widget, QPoint(i % 200, 25));
        if (i % 10 == 0) {
            w->selectSlide(1 + (i / 10) % 2);
            widget->update();
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        i++;
    }
    stop = true;
    renderer.join();
    // More than 10 frames shows the renderer was not blocked for the whole second.
    EXPECT_GT(frames.load(), 10);
    // Close must still run the destroy callback after the contention.
    w->close();
    EXPECT_TRUE(w->sawCall("destroy"));
}

namespace {

// Keeps the message boxes; everything else goes to the interface that was installed.
class RecordingInterface : public KvSystem::UserInterface {
public:
    explicit RecordingInterface(KvSystem::UserInterface& inner) : inner(inner) {}
    std::vector<std::string> boxes;

    // Records "caption (!): text" for warnings and "caption: text" otherwise; nothing is shown.
    void showMessage(KvWindowContext*, const char* text, const char* caption, bool warning) override {
        boxes.push_back(std::string(caption) + (warning ? " (!): " : ": ") + text);
    }
    bool showQuestion(KvWindowContext* o, const char* t, const char* c) override {
        return inner.showQuestion(o, t, c);
    }
    void* loadCursor(KvSystem::CursorType type) override { return inner.loadCursor(type); }
    void showCursor(bool show) override { inner.showCursor(show); }
    void getDisplayDevices(KvDisplayDeviceTable& d) override { inner.getDisplayDevices(d); }
    bool getCurrentDisplayMode(KvDisplayMode& m, const KvDisplayDevice& d) override {
        return inner.getCurrentDisplayMode(m, d);
    }
    bool setDisplayMode(const KvDisplayMode& m, const KvDisplayDevice& d) override {
        return inner.setDisplayMode(m, d);
    }
    void getDisplayModes(KvDisplayModeList& l, const KvDisplayDevice& d) override {
        inner.getDisplayModes(l, d);
    }

private:
    KvSystem::UserInterface& inner;
};

} // namespace

TEST(GraphicsWindow, SetUpFailureShowsTheErrorAndDestroys) {
    KvSystem::UserInterface& installed = KvSystem::getUserInterface();
    RecordingInterface ui(installed);
    // The previous interface is restored straight after create, so an ASSERT below cannot leave
    // the stack-local recorder installed.
    KvSystem::setUserInterface(&ui);
    TestWindow w(Kv2DGraphicsWindow::TYPE_WINDOW);
    // An exception from the create callback must make create show an "Error" warning, destroy the
    // window and leave no handle.
    w.whenCreated = [] { throw KvFileException("Cannot open file 'x.png'", -2, 0); };
    w.create(nullptr, 1, 1, 0, 0, 100, 100, primaryDevice(), 0, 0);
    KvSystem::setUserInterface(&installed);
    EXPECT_EQ(nullptr, w.getWindowHandle());
    ASSERT_EQ(1u, ui.boxes.size());
    // rfind with position 0 returns 0 only when the box starts with this prefix; more detail may
    // follow.
    EXPECT_EQ(0u, ui.boxes[0].rfind("Error (!): KvFileException: Cannot open file 'x.png'", 0))
        << ui.boxes[0];
    EXPECT_TRUE(w.sawCall("destroy"));
    // Nothing is left to use; an object handed over now is deleted at once.
    int deaths = 0;
    // With the window gone, the probe is deleted at once, and renderFrame must just return.
    w.addObject("", "late", new Probe(RECT{0, 0, 1, 1}, &deaths), false);
    EXPECT_EQ(1, deaths);
    w.renderFrame(0.0);
}
