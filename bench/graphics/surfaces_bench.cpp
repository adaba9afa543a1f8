// Surfaces against memcpy and plain Qt: keyed and plain 640 x 480 blits, a keyed x2 stretch,
// 100 keyed sprites, and full-screen frames presented per second. Prints one line per case:
// "<case> <ours> <reference> <unit>", medians of 5 alternating rounds.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "kvbase/graphics/Kv2DContextWindow.h"
#include "kvbase/graphics/Kv2DSurfaceMemory.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

// An odd count gives a single middle value: index 2 of 5.
const int Rounds = 5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per call of body, over enough calls for about 100 ms.
double microsPer(const std::function<void()>& body) {
    // One untimed call runs first, so one-off first-call costs stay out of the average.
    body();
    QElapsedTimer t;
    t.start();
    long n = 0;
    while (t.nsecsElapsed() < 100'000'000) {
        body();
        n++;
    }
    // The result is nanoseconds / 1000 / calls. For example, 100.2 ms over 2000 calls gives 50.1
    // µs per call.
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / static_cast<double>(n);
}

void compare(const char* name, const std::function<double()>& ours,
             const std::function<double()>& reference, const char* unit) {
    std::vector<double> a, b;
    // Ours and the reference run back to back in each round, so changes in machine load fall on
    // both columns.
    for (int r = 0; r < Rounds; r++) {
        a.push_back(ours());
        b.push_back(reference());
    }
    std::printf("%s %.3f %.3f %s\n", name, median(a), median(b), unit);
    std::fflush(stdout);
}

// A sprite-like pattern: a disc of colour on the key colour.
void pattern(QImage& img, QRgb key) {
    const int w = img.width(), h = img.height();
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int dx = x - w / 2, dy = y - h / 2;
            // A pixel is inside the disc when its squared distance from the centre is below w²/5.
            // For a 64-wide image that is 819, a radius of about 28.6 px. Every pixel outside
            // takes the key colour.
            bool in = dx * dx + dy * dy < (w * w) / 5;
            img.setPixel(x, y, in ? qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, 90) : key);
        }
    }
}

void paint(const Kv2DSurface& s, QRgb key) {
    // The surface memory's recursive mutex is held while its pixels are rewritten.
    std::lock_guard<std::recursive_mutex> lock(s.getMemory()->getMutex());
    pattern(*s.getImage(), key);
}

// The premultiplied ARGB twin of a keyed image: the key transparent.
QImage premultiplied(const QImage& img, QRgb key) {
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); y++) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); x++) {
            // Only the RGB bits are compared, because conversion to ARGB32 gives every pixel an
            // opaque alpha. Pixels matching the key become 0, fully transparent.
            if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF)) {
                row[x] = 0;
            }
        }
    }
    // Premultiplied ARGB is the format QPainter blends fastest, so the reference pays no
    // conversion per draw.
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

struct Counter : KvWindow::EventHandler {
    long paints = 0;
    // Each onWindowRestore call counts as one paint. The frames-per-second case waits on this
    // count.
    void onWindowRestore(HDC, const RECT&) override { paints++; }
};

// A widget that shows an image the plain way.
class Viewer : public QWidget {
public:
    QImage image;
    long paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), image);
        paints++;
    }
};

void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace

int main(int argc, char** argv) {
    KvSystem::startup("SurfacesBench", argc, argv);
    const QRgb key = qRgb(255, 0, 255);
    const COLORREF keyRef = RGB(255, 0, 255);

    KvWindow window;
    Counter counter;
    window.create(nullptr, "bench", &counter, KvWindow::StyleFramed, 0, 0, 640, 480);
    window.showWindow();
    Kv2DContextWindow context;
    context.create(window, KVBASE_DISPLAY_DEVICE_PRIMARY, KvDisplayMode(), 1, true, 0, 0);

    // 640 x 480 blits against memcpy of the same bytes.
    Kv2DSurfaceOffscreen big, target;
    big.create(context, 640, 480);
    target.create(context, 640, 480);
    paint(big, key);
    // 640 × 480 × 4 bytes is 1,228,800 bytes, one full 640 × 480 image at 4 bytes per pixel.
    std::vector<uint8_t> from(640 * 480 * 4, 1), to(640 * 480 * 4);
    auto copyBytes = [&] {
        return microsPer([&] {
            std::memcpy(to.data(), from.data(), from.size());
            // The empty asm takes the destination as input and clobbers memory, so the compiler
            // cannot drop the copy although to is never read.
            asm volatile("" ::"r"(to.data()) : "memory");
        });
    };
    big.setColorKey(keyRef);
    compare(
        "blit-640x480-keyed", [&] { return microsPer([&] { target.draw(big, 0, 0); }); }, copyBytes,
        "us");
    big.setUseColorKey(false);
    compare(
        "blit-640x480-plain", [&] { return microsPer([&] { target.draw(big, 0, 0); }); }, copyBytes,
        "us");

    // Keyed x2 stretch against QPainter scaling into the same rectangle.
    Kv2DSurfaceOffscreen small;
    small.create(context, 320, 240);
    paint(small, key);
    small.setColorKey(keyRef);
    QImage smallArgb = premultiplied(*small.getImage(), key);
    QImage canvas(640, 480, QImage::Format_RGB32);
    canvas.fill(0);
    const RECT smallArea{0, 0, 320, 240}, bigArea{0, 0, 640, 480};
    compare(
        "stretch-x2-keyed",
        [&] { return microsPer([&] { target.draw(small, smallArea, bigArea); }); },
        [&] {
            // The painter is created before timing starts, so only the drawImage calls are
            // measured.
            QPainter p(&canvas);
            return microsPer([&] { p.drawImage(QRect(0, 0, 640, 480), smallArgb); });
        },
        "us");

    // 100 keyed 64 x 64 sprites against QPainter drawing premultiplied ARGB.
    Kv2DSurfaceOffscreen sprite;
    sprite.create(context, 64, 64);
    paint(sprite, key);
    sprite.setColorKey(keyRef);
    QImage spriteArgb = premultiplied(*sprite.getImage(), key);
    compare(
        "sprites-100-64x64-keyed",
        [&] {
            return microsPer([&] {
                for (int i = 0; i < 100; i++) {
                    // Taking x modulo 576 and y modulo 416 keeps each 64 × 64 sprite inside 640 ×
                    // 480. The largest x, 575, ends at column 639.
                    target.draw(sprite, (i * 37) % 576, (i * 53) % 416);
                }
            });
        },
        [&] {
            QPainter p(&canvas);
            return microsPer([&] {
                for (int i = 0; i < 100; i++) {
                    p.drawImage(QPoint((i * 37) % 576, (i * 53) % 416), spriteArgb);
                }
            });
        },
        "us");

    // Full-screen frames shown per second: fill the back buffer, flip, wait for the paint.
    Kv2DSurfacePrimary& primary = context.getSurfacePrimary();
    Kv2DSurfaceOffscreen back, frame;
    primary.getBackBuffer(back);
    QApplication::processEvents();
    const KvULong w = back.getWidth(), h = back.getHeight();
    frame.create(context, w, h);
    paint(frame, key);
    Viewer viewer;
    viewer.image = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
    viewer.setGeometry(0, 0, static_cast<int>(w), static_cast<int>(h));
    viewer.showFullScreen();
    QImage source = frame.getImage()->copy();
    auto framesPerSecond = [](const std::function<void()>& one) {
        QElapsedTimer t;
        t.start();
        long n = 0;
        while (t.elapsed() < 1000) {
            one();
            n++;
        }
        // The frame count is divided by the actual elapsed time, since the last frame may end past
        // 1000 ms. For example, 61 frames in 1016 ms give 60.0 fps.
        return static_cast<double>(n) * 1000.0 / static_cast<double>(t.elapsed());
    };
    compare(
        "frames-per-second-full-screen",
        [&] {
            return framesPerSecond([&] {
                long before = counter.paints;
                back.draw(frame, 0, 0);
                primary.flip();
                // A frame counts only once the window has painted again, so the figure counts
                // frames shown, not flips issued.
                waitUntil([&] { return counter.paints > before; });
            });
        },
        [&] {
            return framesPerSecond([&] {
                long before = viewer.paints;
                // source and viewer.image must hold the same number of bytes for this copy.
                std::memcpy(viewer.image.bits(), source.constBits(),
                            static_cast<size_t>(source.sizeInBytes()));
                viewer.update();
                waitUntil([&] { return viewer.paints > before; });
            });
        },
        "fps");
    // A line starting with # follows the figures and gives the screen size and the Qt platform
    // name.
    std::printf("# screen %lu x %lu on %s\n", static_cast<unsigned long>(w),
                static_cast<unsigned long>(h),
                QGuiApplication::platformName().toUtf8().constData());
    back.close();
    return 0;
}
