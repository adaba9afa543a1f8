/*
 * Tests bitmap and offscreen surfaces on a shown window context. It loads image files into
 * Kv2DSurfaceBitmap and takes a GIF's transparent colour as the colour key. It checks that a draw
 * onto a lost target repaints the bitmap from its file, and how device contexts behave under loss
 * and failed restores. It also covers erase and the primary surface's screen offset, and clipping
 * by a polygon region. Kv2DLossHook marks surfaces lost, counts restores and forces failures. Each
 * test writes its images into its own temp folder.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DLossHook.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/graphics/Kv2DSurfaceBitmap.h"
#include "kvbase/graphics/base/Kv2DRegionPolygon.h"
#include "kvbase/graphics/base/tests/GifFixture.h"
#include "kvbase/graphics/tests/GraphicsTestSupport.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "testing/TempFolder.h"

using graphicstest::fill;
using graphicstest::pixelAt;
using graphicstest::pixelOf;

namespace {

class BitmapSurfaces : public ::testing::Test {
protected:
    graphicstest::ShownContext shown{0};
    Kv2DContextWindow& context = shown.context;
    TempFolder folder{"surfaces"};

    // A 3 x 2 PNG of distinct colours.
    std::string picture() {
        // Pixel (x, y) gets red 40x + 10, green 90y + 20 and blue 200, so (2, 1) is (90, 110,
        // 200), the colour the tests check.
        QImage img(3, 2, QImage::Format_RGB32);
        for (int y = 0; y < 2; y++) {
            for (int x = 0; x < 3; x++) {
                img.setPixel(x, y, qRgb(40 * x + 10, 90 * y + 20, 200));
            }
        }
        std::filesystem::path p = folder.path / "picture.png";
        giftest::writeImage(p, img, "png");
        return p.string();
    }
};

} // namespace

TEST_F(BitmapSurfaces, PaintsTheImageAndTakesItsTransparentColourAsKey) {
    Kv2DSurfaceBitmap plain;
    plain.create(context, picture().c_str());
    EXPECT_EQ(3u, plain.getWidth());
    EXPECT_EQ(2u, plain.getHeight());
    // The PNG has no transparency, so no key is set.
    EXPECT_FALSE(plain.isColorKey());
    EXPECT_EQ(qRgb(90, 110, 200), pixelAt(plain, 2, 1));
    EXPECT_EQ(qRgb(10, 20, 200), pixelAt(plain, 0, 0));

    // A GIF whose index 1 is transparent: its colour (0, 255, 0) becomes the key.
    std::filesystem::path gif = folder.path / "keyed.gif";
    giftest::Frame f;
    f.rect = QRect(0, 0, 2, 1);
    f.pixels = {0, 1};
    f.transparent = 1;
    giftest::writeFile(gif, giftest::encode(2, 1, {qRgb(255, 0, 0), qRgb(0, 255, 0)}, {f}));
    Kv2DSurfaceBitmap keyed;
    keyed.create(context, gif.string().c_str());
    EXPECT_TRUE(keyed.isColorKey());
    // The key comes back as a COLORREF built with RGB, while pixels are read as QRgb values.
    EXPECT_EQ(RGB(0, 255, 0), keyed.getColorKey());
    EXPECT_EQ(qRgb(255, 0, 0), pixelAt(keyed, 0, 0));
    // The key pixel keeps its colour inside the surface; only drawing skips it.
    EXPECT_EQ(qRgb(0, 255, 0), pixelAt(keyed, 1, 0));
    Kv2DSurfaceOffscreen target;
    target.create(context, 2, 1);
    fill(target, RGB(0, 0, 9));
    target.draw(keyed, 0, 0);
    EXPECT_EQ(qRgb(255, 0, 0), pixelAt(target, 0, 0));
    // The target's own colour shows at (1, 0), where the source held the key.
    EXPECT_EQ(pixelOf(RGB(0, 0, 9)), pixelAt(target, 1, 0));
}

TEST_F(BitmapSurfaces, AnUnreadableImageLeavesTheSurfaceClosed) {
    Kv2DSurfaceBitmap s;
    s.create(context, picture().c_str());
    std::string missing = (folder.path / "missing.png").string();
    // A failed reload closes the surface instead of keeping the earlier image.
    EXPECT_THROW(s.create(context, missing.c_str()), KvBitmapException);
    EXPECT_EQ(nullptr, s.getImage());
    EXPECT_EQ(0u, s.getWidth());
}

TEST_F(BitmapSurfaces, ALostDrawRepaintsTheSourceFromItsFile) {
    Kv2DSurfaceBitmap source;
    source.create(context, picture().c_str());
    // Blacks out the loaded pixels, so only a repaint from the file could bring the original
    // colours back.
    fill(source, RGB(0, 0, 0));
    Kv2DSurfaceOffscreen target;
    target.create(context, 3, 2);
    Kv2DLossHook::markLost(target);
    // The draw finds the target lost and restores it once. It repaints the source from its file,
    // so both the source and the copy show the file's colour at (2, 1).
    target.draw(source, 0, 0);
    EXPECT_EQ(1u, Kv2DLossHook::getRestoreCount(target));
    EXPECT_EQ(qRgb(90, 110, 200), pixelAt(source, 2, 1));
    EXPECT_EQ(qRgb(90, 110, 200), pixelAt(target, 2, 1));
}

TEST_F(BitmapSurfaces, DeviceContextsRestoreOnceAndNeverThrow) {
    Kv2DSurfaceOffscreen s;
    s.create(context, 4, 4);
    Kv2DLossHook::markLost(s);
    // getDC restores the lost surface first. While the DC is held, the HDC conversion gives the
    // same handle, and it gives null after release.
    HDC dc = s.getDC();
    ASSERT_NE(nullptr, dc);
    EXPECT_EQ(dc, static_cast<HDC>(s));
    s.releaseDC();
    EXPECT_EQ(nullptr, static_cast<HDC>(s));
    EXPECT_EQ(1u, Kv2DLossHook::getRestoreCount(s));

    // Stays lost after its one restore: null, and no second restore.
    Kv2DLossHook::markLost(s);
    // The next restore fails. getDC tries it once, so the count reaches 2, and it returns null
    // without throwing.
    Kv2DLossHook::failRestores(s, 1);
    EXPECT_EQ(nullptr, s.getDC());
    EXPECT_EQ(2u, Kv2DLossHook::getRestoreCount(s));
    // erase on it does nothing, and a closed surface gives no context either.
    s.erase(RGB(1, 1, 1));
    s.close();
    EXPECT_EQ(nullptr, s.getDC());
}

TEST_F(BitmapSurfaces, EraseFillsTheAreaAndPrimaryContextsAreMovedByTheArea) {
    Kv2DSurfaceOffscreen s;
    s.create(context, 5, 3);
    s.erase(RGB(7, 8, 9));
    EXPECT_EQ(pixelOf(RGB(7, 8, 9)), pixelAt(s, 0, 0));
    EXPECT_EQ(pixelOf(RGB(7, 8, 9)), pixelAt(s, 4, 2));

    Kv2DSurfacePrimary& primary = context.getSurfacePrimary();
    primary.erase(RGB(0, 50, 0));
    EXPECT_EQ(pixelOf(RGB(0, 50, 0)), pixelAt(primary, 39, 29));
    RECT area{};
    primary.getArea(area);
    HDC dc = primary.getDC();
    ASSERT_NE(nullptr, dc);
    // The screen position of the window's corner is the image's 0, 0.
    RECT corner{area.left, area.top, area.left + 2, area.top + 2};
    HBRUSH brush = kvw::CreateSolidBrush(RGB(90, 0, 0));
    // The corner fill covers image pixels (0, 0) to (1, 1).
    kvw::FillRect(dc, &corner, brush);
    // Nothing lands outside the area.
    RECT before{area.left - 5, area.top - 5, area.left, area.top};
    kvw::FillRect(dc, &before, brush);
    kvw::DeleteObject(brush);
    primary.releaseDC();
    EXPECT_EQ(pixelOf(RGB(90, 0, 0)), pixelAt(primary, 1, 1));
    // (2, 2) lies just past the 2 x 2 fill, so it keeps the erase colour.
    EXPECT_EQ(pixelOf(RGB(0, 50, 0)), pixelAt(primary, 2, 2));
}

TEST_F(BitmapSurfaces, ClipRegionsClipToTheirRectangles) {
    Kv2DSurfaceOffscreen red, target;
    red.create(context, 4, 4);
    target.create(context, 4, 4);
    fill(red, RGB(255, 0, 0));
    // An L: two rectangles, {0, 0, 4, 2} and {0, 2, 2, 4}.
    const POINT l[] = {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};
    Kv2DRegionPolygon region(l, 6);
    // getClipRegion gives back the address of the region passed in. The surface refers to the
    // caller's region, which must stay alive while it is set.
    target.setClipRegion(region);
    EXPECT_EQ(&region, target.getClipRegion());
    target.draw(red, 0, 0);
    std::vector<std::string> rows;
    for (int y = 0; y < 4; y++) {
        std::string row;
        for (int x = 0; x < 4; x++) {
            // Writes 'r' for a red pixel and '.' for anything else, so the result reads as the L
            // shape.
            row += pixelAt(target, x, y) == pixelOf(RGB(255, 0, 0)) ? 'r' : '.';
        }
        rows.push_back(row);
    }
    EXPECT_EQ((std::vector<std::string>{"rrrr", "rrrr", "rr..", "rr.."}), rows);
    // close keeps the region; a closed surface cannot be clipped.
    target.close();
    EXPECT_EQ(&region, target.getClipRegion());
    // The region survives close, but setting a clip on a closed surface throws KvDirectXException.
    EXPECT_THROW(target.setClipRegion(region), KvDirectXException);
}
