#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/gui/KvPanel.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace {

const QRgb Yellow = qRgb(255, 255, 0);

// Every pixel its own colour, so that any offset shows.
QRgb bitmapPixel(int x, int y) {
    return qRgb(20 * x + 5, 30 * y + 7, 99);
}

KvBitmap makeBitmap(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            image.setPixel(x, y, bitmapPixel(x, y));
        }
    }
    HBITMAP handle = kvw::createBitmap(image);
    KvBitmap bitmap(handle, nullptr);
    kvw::DeleteObject(handle);
    return bitmap;
}

class PanelImage : public ::testing::Test {
protected:
    void open(int w, int h) {
        panel.create(nullptr, "image", &panel, KvWindow::StyleFramed, 0, 0, w, h);
        panel.setColor(0, RGB(255, 255, 0));
        panel.showWindow();
        QApplication::processEvents();
    }
    // What the panel shows now, painted afresh with its background erased.
    QImage shown() {
        kvw::InvalidateRect(panel.getWindowHandle(), nullptr, TRUE);
        return kvw::widgetOf(panel.getWindowHandle())->grab().toImage().convertToFormat(
            QImage::Format_RGB32);
    }

    KvPanel panel;
};

} // namespace

// Centred: offsets are half the size differences rounded down, also when the bitmap is larger.
TEST_F(PanelImage, CentredOffsetsRoundDown) {
    struct Case {
        int panelW, panelH, bitmapW, bitmapH, x, y;
    };
    const Case cases[] = {
        {21, 15, 10, 6, 5, 4},  // odd differences
        {20, 14, 10, 6, 5, 4},  // even differences
        {9, 7, 10, 6, -1, 0},   // one wider: -0.5 rounds down to -1
        {8, 5, 11, 6, -2, -1},  // three wider, one higher
    };
    // The panel keeps a pointer to its image: every case's bitmap lives until the panel is gone.
    std::vector<std::unique_ptr<KvBitmap>> bitmaps;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.panelW) + "x" + std::to_string(c.panelH));
        panel.destroy();
        open(c.panelW, c.panelH);
        bitmaps.push_back(std::make_unique<KvBitmap>(makeBitmap(c.bitmapW, c.bitmapH)));
        panel.setBackgroundImage(*bitmaps.back(), KvPanel::BkModeCentered, true);
        const QImage image = shown();
        ASSERT_EQ(c.panelW, image.width());
        for (int wy = 0; wy < c.panelH; wy++) {
            for (int wx = 0; wx < c.panelW; wx++) {
                const int bx = wx - c.x;
                const int by = wy - c.y;
                const bool inside = bx >= 0 && by >= 0 && bx < c.bitmapW && by < c.bitmapH;
                ASSERT_EQ(inside ? bitmapPixel(bx, by) : Yellow, image.pixel(wx, wy))
                    << wx << "," << wy;
            }
        }
    }
    panel.destroy();
}

// Normal: unscaled at the top-left; a paint copies only the rectangle it repaints.
TEST_F(PanelImage, NormalCopiesThePaintedRectangle) {
    open(20, 12);
    KvBitmap bitmap = makeBitmap(8, 5);
    panel.setBackgroundImage(bitmap, KvPanel::BkModeNormal, true);
    const QImage image = shown();
    EXPECT_EQ(bitmapPixel(0, 0), image.pixel(0, 0));
    EXPECT_EQ(bitmapPixel(7, 4), image.pixel(7, 4));
    EXPECT_EQ(Yellow, image.pixel(8, 0));
    EXPECT_EQ(Yellow, image.pixel(0, 5));

    // A paint of (2,1)-(5,3) on a black context touches nothing else.
    HDC dc = kvw::createImageDC(QSize(20, 12));
    RECT all{0, 0, 20, 12};
    HBRUSH black = kvw::CreateSolidBrush(RGB(0, 0, 0));
    kvw::FillRect(dc, &all, black);
    panel.onWindowRestore(dc, RECT{2, 1, 5, 3});
    const QImage painted = static_cast<QImage*>(kvw::painterOf(dc)->device())->convertToFormat(
        QImage::Format_RGB32);
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 20; x++) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            ASSERT_EQ(inside ? bitmapPixel(x, y) : qRgb(0, 0, 0), painted.pixel(x, y)) << x << "," << y;
        }
    }
    // Past the bitmap's edge there is nothing to copy.
    panel.onWindowRestore(dc, RECT{10, 8, 14, 10});
    EXPECT_EQ(qRgb(0, 0, 0), static_cast<QImage*>(kvw::painterOf(dc)->device())
                                 ->convertToFormat(QImage::Format_RGB32)
                                 .pixel(11, 9));
    kvw::deleteDC(dc);
    kvw::DeleteObject(black);
}

// Tiled: the bitmap becomes the background brush from the top-left corner, and an image set
// before is no longer drawn on top.
TEST_F(PanelImage, TiledReplacesTheBrushAndDropsTheImage) {
    open(11, 7);
    KvBitmap centred = makeBitmap(3, 3);
    panel.setBackgroundImage(centred, KvPanel::BkModeCentered, true);
    KvBitmap tile = makeBitmap(4, 3);
    panel.setBackgroundImage(tile, KvPanel::BkModeTiled, true);
    // The brush holds its own copy: the bitmap may go.
    tile.close();
    const QImage image = shown();
    for (int y = 0; y < 7; y++) {
        for (int x = 0; x < 11; x++) {
            ASSERT_EQ(bitmapPixel(x % 4, y % 3), image.pixel(x, y)) << x << "," << y;
        }
    }
}
