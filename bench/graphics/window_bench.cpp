// The graphics window's frame against a hand-written loop doing the same blits on the same
// surfaces, and the share of cursor hit tests in a frame. Prints one line per case:
// "<case> <figure> <figure> ..." (see bench/graphics/run for the columns).
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kvbase/graphics/Kv2DGraphicsWindow.h"
#include "kvbase/graphics/Kv2DObject.h"
#include "kvbase/graphics/Kv2DObjectBitmapBackground.h"
#include "kvbase/graphics/Kv2DObjectText.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/system/KvSystem.h"

namespace {

constexpr int W = 1024;
constexpr int H = 768;
constexpr int ROUNDS = 5;

class BenchWindow : public Kv2DGraphicsWindow {
public:
    explicit BenchWindow(Type type) : Kv2DGraphicsWindow("bench", type) {}
    ~BenchWindow() override { close(); }

protected:
    void onGraphicsWindowSlide(unsigned long) override {}
    void onGraphicsWindowCreate() override {}
    void onGraphicsWindowDestroy() override {}
    void onGraphicsWindowKeyPressed(int) override {}
};

// A keyed 64 x 64 sprite drawn on every frame, moving with the time.
class Sprite : public Kv2DObject {
public:
    // The sprite keeps a reference to image, not a copy, so the surface must stay open while the
    // sprite is drawn.
    Sprite(const Kv2DContext& context, const Kv2DSurfaceOffscreen& image, int i)
        : image(image), index(i) {
        this->context = &context;
        move(0.0);
    }
    void drawContent(Kv2DSurface& surface) override { surface.draw(image, x, y); }
    bool onNotification(Notify, unsigned long) override { return false; }
    const Kv2DRegion& getRegion() const override { return area; }
    bool isAnimationObject() const override { return true; }
    // The hand loop calls this itself, so its sprites follow the same path for the same time
    // value.
    void calcAnimation(const double& time) override { move(time); }
    int x = 0, y = 0;

private:
    void move(double time) {
        // Sprites move 300 px/s across and 170 px/s down, wrapping at 960 and 704 so a 64 px
        // sprite stays on the 1024 × 768 screen. For example, index 3 at time 1.0 gives x = (291 +
        // 300) % 960 = 591 and y = (159 + 170) % 704 = 329.
        x = static_cast<int>((index * 97 + static_cast<int>(time * 300)) % (W - 64));
        y = static_cast<int>((index * 53 + static_cast<int>(time * 170)) % (H - 64));
        // The region is rebuilt at every move, so getRegion always reports where the sprite is
        // drawn now.
        area.create(RECT{x, y, x + 64, y + 64});
    }
    const Kv2DSurfaceOffscreen& image;
    Kv2DRegionRectangle area;
    int index;
};

// A static rectangle that answers every cursor with false.
class Plate : public Kv2DObject {
public:
    int draws = 0;
    explicit Plate(const RECT& r) { area.create(r); }
    // drawContent draws nothing. It only counts requests to draw, which case 3 reads.
    void drawContent(Kv2DSurface&) override { draws++; }
    bool onNotification(Notify, unsigned long) override { return false; }
    const Kv2DRegion& getRegion() const override { return area; }

private:
    Kv2DRegionRectangle area;
};

void makeImage(Kv2DSurfaceOffscreen& s, const Kv2DContext& c, int w, int h, COLORREF fill,
               COLORREF key) {
    s.create(c, w, h);
    // The surface starts as the key colour, so when keyed only the filled middle shows.
    s.erase(key);
    HDC dc = s.getDC();
    HBRUSH b = kvw::CreateSolidBrush(fill);
    // The filled rectangle is the middle half in each direction. For 64 × 64 that spans 16 to 48.
    RECT r{w / 4, h / 4, w - w / 4, h - h / 4};
    kvw::FillRect(dc, &r, b);
    kvw::DeleteObject(b);
    // The DC is released once all drawing on it is done, before the key is set.
    s.releaseDC();
    s.setColorKey(key);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double microsPer(int n, F f) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; i++) {
        f(i);
    }
    // The total time of one round is divided by n, the number of calls.
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / n;
}

} // namespace

int main(int argc, char** argv) {
    KvSystem::startup("GraphicsBench", argc, argv);
    const KvDisplayDevice& device = KvSystem::getSystemInfo().getPrimaryDisplayDevice();

    // 1. A full-screen frame: background, 50 keyed sprites, two texts, two cursors.
    {
        BenchWindow w(Kv2DGraphicsWindow::TYPE_FULLSCREEN);
        w.create(nullptr, 1, 1, 0, 0, W, H, device, 0, 0);
        Kv2DSurfaceOffscreen sprite, pointer, background;
        makeImage(sprite, w, 64, 64, RGB(0, 200, 0), RGB(255, 0, 255));
        makeImage(pointer, w, 16, 16, RGB(255, 0, 0), RGB(255, 0, 255));
        makeImage(background, w, W, H, RGB(0, 0, 120), RGB(1, 2, 3));
        // The background covers the whole screen, so it is drawn as a plain copy with no keying.
        background.setUseColorKey(false);
        std::vector<Sprite*> sprites;
        for (int i = 0; i < 50; i++) {
            auto* s = new Sprite(w, sprite, i);
            sprites.push_back(s);
            w.addObject("", ("s" + std::to_string(i)).c_str(), s, false);
        }
        KvFont font("MS Sans Serif", 14, 0, 400, 0);
        w.addObject("", "t1", new Kv2DObjectText(w, 10, 10, font, "First text", 0xFFFFFF), true);
        w.addObject("", "t2", new Kv2DObjectText(w, 10, 40, font, "Second text", 0xFFFFFF), true);
        // Cursor pictures: the window loads them from files; the same size here.
        QImage p(16, 16, QImage::Format_RGB32);
        p.fill(Qt::red);
        // The picture goes to a file because addCursor takes a path.
        const std::string file = "/tmp/graphics_bench_cursor.png";
        p.save(QString::fromStdString(file));
        w.addCursor(1, file.c_str(), false, "center");
        w.addCursor(2, file.c_str(), false, "center");
        w.setCursorPos(1, 300, 300, true);
        w.setCursorPos(2, 600, 400, true);
        QApplication::processEvents();

        Kv2DSurfaceOffscreen back;
        w.getSurfacePrimary().getBackBuffer(back);
        const int n = 200;
        std::vector<double> ours, hand;
        // time advances 0.016 per frame and is shared by both loops, so the hand loop continues
        // the animation where renderFrame left it.
        double time = 0.0;
        for (int r = 0; r < ROUNDS; r++) {
            ours.push_back(microsPer(n, [&](int) { w.renderFrame(time += 0.016); }));
            hand.push_back(microsPer(n, [&](int) {
                time += 0.016;
                back.draw(background, 0, 0);
                for (Sprite* s : sprites) {
                    s->calcAnimation(time);
                    back.draw(sprite, s->x, s->y);
                }
                // 292 is 300 − 8: a 16 × 16 pointer centred on (300, 300) has its corner here.
                // Likewise, 592, 392 belongs to (600, 400).
                back.draw(pointer, 292, 292);
                back.draw(pointer, 592, 392);
                w.getSurfacePrimary().flip();
            }));
        }
        std::printf("frame %.1f %.1f\n", median(ours), median(hand));
        back.close();
        sprite.close();
        pointer.close();
        background.close();
    }

    // 2. Hit tests of 4 cursors over 500 objects, against the frame they run in.
    {
        BenchWindow w(Kv2DGraphicsWindow::TYPE_FULLSCREEN);
        w.create(nullptr, 1, 1, 0, 0, W, H, device, 0, 0);
        for (unsigned long c = 1; c <= 4; c++) {
            // These cursors have no picture file, so this case times hit tests rather than cursor
            // drawing.
            w.addCursor(c, "", false, "");
        }
        const int n = 200;
        std::vector<double> empty, full;
        for (int r = 0; r < ROUNDS; r++) {
            // Clearing at the start of each round gives every round a pass with no objects, then
            // exactly 500. Without it, earlier rounds' plates would pile up.
            w.removeAllObjects();
            empty.push_back(microsPer(n, [&](int i) {
                for (unsigned long c = 1; c <= 4; c++) {
                    // Every frame moves all four cursors to new spots. For example, cursor 1 at i
                    // = 10 goes to (570, 330).
                    w.setCursorPos(c, (i * 37 + static_cast<int>(c) * 200) % W, (i * 23 + static_cast<int>(c) * 100) % H, true);
                }
                w.renderFrame(i);
            }));
            for (int k = 0; k < 500; k++) {
                // The plates form a 25-column, 20-row grid of 36 × 34 rectangles with 4 px gaps.
                // It spans 0 to 996 across and 0 to 756 down, inside the screen.
                const int x = (k % 25) * 40, y = (k / 25) * 38;
                w.addObject("", ("o" + std::to_string(k)).c_str(), new Plate(RECT{x, y, x + 36, y + 34}), false);
            }
            full.push_back(microsPer(n, [&](int i) {
                for (unsigned long c = 1; c <= 4; c++) {
                    w.setCursorPos(c, (i * 37 + static_cast<int>(c) * 200) % W, (i * 23 + static_cast<int>(c) * 100) % H, true);
                }
                w.renderFrame(i);
            }));
        }
        // The frame with 500 objects is printed first, then the empty frame.
        std::printf("hittest %.1f %.1f\n", median(full), median(empty));
    }

    // 3. TYPE_WINDOW: the mouse over static objects that answer false draws nothing.
    {
        BenchWindow w(Kv2DGraphicsWindow::TYPE_WINDOW);
        w.create(nullptr, 1, 1, 0, 0, 400, 300, device, 0, 0);
        std::vector<Plate*> plates;
        for (int k = 0; k < 20; k++) {
            // The 20 plates of 70 × 60 form a 5-column, 4-row grid inside the 400 × 300 window.
            auto* p = new Plate(RECT{(k % 5) * 80, (k / 5) * 70, (k % 5) * 80 + 70, (k / 5) * 70 + 60});
            plates.push_back(p);
            w.addObject("", ("p" + std::to_string(k)).c_str(), p, true);
        }
        QWidget* widget = kvw::widgetOf(w.getWindowHandle());
        if (!QTest::qWaitForWindowExposed(widget)) {
            return 1;
        }
        // Ten event passes of up to 10 ms each let the first paints finish before the baseline
        // count below.
        for (int i = 0; i < 10; i++) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        int before = 0;
        for (Plate* p : plates) {
            before += p->draws;
        }
        // x = 0, 3, …, 399 gives 134 moves, the second figure printed.
        for (int x = 0; x < 400; x += 3) {
            QTest::mouseMove(widget, QPoint(x, (x * 3) % 300));
            QApplication::processEvents();
        }
        int after = 0;
        for (Plate* p : plates) {
            after += p->draws;
        }
        // The first figure is the number of plate draws caused by the moves. The second is the
        // number of moves.
        std::printf("window-moves %d %d\n", after - before, 134);
    }
    return 0;
}
