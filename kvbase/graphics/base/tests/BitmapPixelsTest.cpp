/*
 * Checks KvBitmap's pixel access, sharing between copies, creation from handles, resampling and
 * drawing. It uses small Qt images, turned into bitmap handles by kvw::createBitmap, and GIF files
 * built by the giftest encoder. Results are read back through getPixel, getImage or
 * kvw::bitmapImage on the handle, so both the image and its handle are checked. Most test pixels
 * come from pattern, whose colour depends on position, so a pixel read from the wrong place gives
 * a visibly different value.
 */
#include <QImage>
#include <QTransform>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/graphics/base/KvPalette.h"
#include "kvbase/graphics/base/tests/GifFixture.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwImage.h"
#include "kvbase/gui/platform/KvwPalette.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "testing/TempFolder.h"

namespace {

// A bitmap made from image through a handle, the way programs hand bitmaps over.
KvBitmap fromImage(const QImage& image, HPALETTE palette = nullptr) {
    // The caller's handle is deleted as soon as the bitmap is built, so later reads must come from
    // what KvBitmap keeps for itself.
    HBITMAP handle = kvw::createBitmap(image);
    KvBitmap b(handle, palette);
    kvw::DeleteObject(handle);
    return b;
}

// Distinct colours per pixel, so that any misplaced pixel shows.
QImage pattern(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // Pixel (x, y) is (40x, 40y, 100 + x + y); for (3, 0) that is (120, 0, 103). Channels
            // stay below 256 while w and h are at most 7.
            image.setPixel(x, y, qRgb(x * 40, y * 40, 100 + x + y));
        }
    }
    return image;
}

// Runs f and expects a KvBitmapException with exactly this message; returning normally records a
// failure, and other exception types escape to gtest, which fails the test.
void expectBitmapError(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception: " << message;
    } catch (const KvBitmapException& e) {
        EXPECT_EQ(message, e.getMessage().c_str());
    }
}

} // namespace

TEST(BitmapPixels, ReadWriteAndBounds) {
    KvBitmap b = fromImage(pattern(4, 3));
    // An ARGB32 source comes through as 32 bits per pixel.
    EXPECT_EQ(32u, b.getBPP());
    b.setPixel(2, 1, RGB(255, 0, 0));
    EXPECT_EQ(RGB(255, 0, 0), b.getPixel(2, 1));
    // Untouched pixel (0, 0) reads back as pattern's (0, 0, 100), in the RGB macro's order.
    EXPECT_EQ(RGB(0, 0, 100), b.getPixel(0, 0));
    // Outside: 0 and nothing written.
    EXPECT_EQ(0u, b.getPixel(4, 0));
    EXPECT_EQ(0u, b.getPixel(0, 3));
    // The largest unsigned coordinates must count as outside too, not wrap into range.
    EXPECT_EQ(0u, b.getPixel(0xFFFFFFFFu, 0xFFFFFFFFu));
    b.setPixel(4, 0, RGB(1, 2, 3));
    b.setPixel(0xFFFFFFFFu, 1, RGB(1, 2, 3));
    // Neither stray write reached pixel (3, 0), which still holds pattern's (120, 0, 103).
    EXPECT_EQ(RGB(120, 0, 103), b.getPixel(3, 0));

    // Indexed images keep their pixels.
    QImage indexed(2, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(9, 9, 9), qRgb(200, 0, 0)});
    indexed.fill(0);
    KvBitmap i = fromImage(indexed);
    EXPECT_EQ(8u, i.getBPP());
    // The 8-bit pixel is expected to keep index 0, grey 9, even though red is entry 1 of its
    // table.
    i.setPixel(1, 1, RGB(200, 0, 0));
    EXPECT_EQ(RGB(9, 9, 9), i.getPixel(1, 1));

    // A default-constructed bitmap holds nothing: reads give 0, writes are ignored, and it has no
    // handle or image.
    KvBitmap closed;
    EXPECT_EQ(0u, closed.getPixel(0, 0));
    closed.setPixel(0, 0, 1);
    EXPECT_EQ(0u, closed.getWidth());
    EXPECT_EQ(0u, closed.getBPP());
    EXPECT_EQ(nullptr, closed.getBitmapHandle());
    EXPECT_TRUE(closed.getImage().isNull());
}

TEST(BitmapPixels, CopiesShareOneImage) {
    // Allocated on the heap so that it can be deleted while second is still being checked.
    KvBitmap* first = new KvBitmap(fromImage(pattern(3, 3)));
    KvBitmap second(*first);
    // A write through the copy shows through the original, so copying shares the pixels instead of
    // duplicating them.
    second.setPixel(0, 0, RGB(1, 2, 3));
    EXPECT_EQ(RGB(1, 2, 3), first->getPixel(0, 0));
    EXPECT_EQ(first->getBitmapHandle(), second.getBitmapHandle());
    HBITMAP shared = second.getBitmapHandle();
    // Closing one share empties only that object; the other keeps the 3 x 3 image and the handle
    // stays readable.
    first->close();
    EXPECT_EQ(0u, first->getWidth());
    EXPECT_EQ(3u, second.getWidth());
    QImage image;
    EXPECT_TRUE(kvw::bitmapImage(shared, image));
    // Destroying a share must not free the image the other still uses.
    delete first;
    EXPECT_EQ(RGB(1, 2, 3), second.getPixel(0, 0));

    KvBitmap third;
    // Assignment shares the image the same way the copy constructor does.
    third = second;
    second.close();
    EXPECT_EQ(RGB(1, 2, 3), third.getPixel(0, 0));
    third.close();
    // The last share gone, the handle went with the image.
    EXPECT_FALSE(kvw::bitmapImage(shared, image));
}

TEST(BitmapPixels, CreateFromHandles) {
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 2);
    // RGBQUAD lists blue, green, red, so entry 0 is red and entry 1 green: two entries against the
    // image's three.
    KvPalette palette;
    const RGBQUAD colors[] = {{0, 0, 255, 0}, {0, 255, 0, 0}};
    palette.create(colors, 2, 8);
    KvBitmap b = fromImage(indexed, palette);
    // The palette replaced the entries it has; the third kept its own.
    EXPECT_EQ(RGB(255, 0, 0), b.getPixel(0, 0));
    EXPECT_EQ(RGB(3, 3, 3), b.getPixel(1, 0));

    // A handle that existed and was then deleted, so create meets a handle that is no longer
    // valid.
    HBITMAP dead = kvw::createBitmap(indexed);
    kvw::DeleteObject(dead);
    KvBitmap target = fromImage(pattern(2, 2));
    expectBitmapError([&] { target.create(dead, nullptr); }, "Cannot create bitmap.");
    // A failed create leaves the target empty rather than holding its old 2 x 2 image.
    EXPECT_EQ(0u, target.getWidth());
    // A null handle fails the same way, even with a palette given.
    expectBitmapError([&] { target.create(nullptr, palette); }, "Cannot create bitmap.");

    // More than 256 colours cannot become a palette.
    QImage wide(1, 1, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 300; i++) {
        table.append(qRgb(i % 256, 0, 0));
    }
    wide.setColorTable(table);
    wide.fill(0);
    KvBitmap tooMany = fromImage(wide);
    KvPalette kept;
    kept.create(4, 2);
    // The 300-entry table must make getPalette throw, even into a palette that already holds
    // colours.
    expectBitmapError([&] { tooMany.getPalette(kept); }, "Cannot load palette from bitmap.");
}

TEST(BitmapPixels, ResampleKeepsPaletteAndRefusesBadSizes) {
    QImage indexed(2, 2, QImage::Format_Indexed8);
    // Entry 3 is the only one with alpha 0, and the resampled bitmap is expected to still report a
    // colour key.
    indexed.setColorTable({qRgb(10, 0, 0), qRgb(0, 20, 0), qRgb(0, 0, 30), qRgba(4, 4, 4, 0)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    indexed.setPixel(0, 1, 2);
    indexed.setPixel(1, 1, 3);
    KvBitmap b = fromImage(indexed);
    HBITMAP before = b.getBitmapHandle();
    // Scaling 2 x 2 to 6 x 4 multiplies width by 3 and height by 2, so destination (x, y) takes
    // source (x / 3, y / 2).
    b.resample(6, 4);
    EXPECT_EQ(6u, b.getWidth());
    EXPECT_EQ(4u, b.getHeight());
    EXPECT_EQ(8u, b.getBPP());
    EXPECT_EQ(QImage::Format_Indexed8, b.getImage().format());
    // (2, 1) maps to source (0, 0), index 0; (3, 0) maps to (1, 0), index 1; (0, 3) maps to (0,
    // 1), index 2.
    EXPECT_EQ(RGB(10, 0, 0), b.getPixel(2, 1));
    EXPECT_EQ(RGB(0, 20, 0), b.getPixel(3, 0));
    EXPECT_EQ(RGB(0, 0, 30), b.getPixel(0, 3));
    EXPECT_TRUE(b.isColorKey());
    QImage gone;
    // Resampling replaces the handle: the old one no longer yields an image.
    EXPECT_FALSE(kvw::bitmapImage(before, gone));

    // Zero sides and sizes the bitmap declines; each refusal must name the requested size and
    // leave the 6 x 4 image and its pixels untouched.
    struct {
        KvULong w;
        KvULong h;
    } refused[] = {{0, 5}, {5, 0}, {40000, 2}, {20000, 20000}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& r : refused) {
        // The first entry expects "Cannot resample bitmap to 0x5.".
        expectBitmapError([&] { b.resample(r.w, r.h); },
                          "Cannot resample bitmap to " + std::to_string(r.w) + "x" + std::to_string(r.h) + ".");
        EXPECT_EQ(6u, b.getWidth());
        EXPECT_EQ(RGB(0, 20, 0), b.getPixel(3, 0));
    }

    KvBitmap colour = fromImage(pattern(4, 4));
    // A 32-bit image stays ARGB32 at 32 bits after resampling, as the indexed one stayed
    // Format_Indexed8.
    colour.resample(8, 2);
    EXPECT_EQ(8u, colour.getWidth());
    EXPECT_EQ(32u, colour.getBPP());
    EXPECT_EQ(QImage::Format_ARGB32, colour.getImage().format());
}

TEST(BitmapPixels, ResampleScalesEveryGifFrame) {
    TempFolder dir("bitmaps");
    // Four global colours, so the table needs no padding.
    const std::vector<QRgb> colors = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(1, 1, 1)};
    // The second frame covers a 2 x 2 block at (1, 1); its indices row by row are 1 2 / 3 1.
    giftest::Frame second = giftest::solid(QRect(1, 1, 2, 2), 1);
    second.pixels = {1, 2, 3, 1};
    // The first frame fills the whole 4 x 4 screen with index 0, with disposal 1 and delay 5.
    giftest::writeFile(dir.path / "a.gif",
                       giftest::encode(4, 4, colors, {giftest::solid(QRect(0, 0, 4, 4), 0, 1, 5), second}));
    // Two loads of the same file, so the unscaled one can be compared with the scaled one.
    KvBitmap original((dir.path / "a.gif").c_str());
    KvBitmap scaled((dir.path / "a.gif").c_str());
    // 4 x 4 to 8 x 12 doubles width and triples height, so scaled (x, y) must equal original (x /
    // 2, y / 3) in each frame.
    scaled.resample(8, 12);
    EXPECT_EQ(2u, scaled.getFrameCount());
    // The GIF delay of 5 hundredths of a second comes back as 50, that is, in milliseconds.
    EXPECT_EQ(50u, scaled.getFrameDelay());
    for (KvULong f = 0; f < 2; f++) {
        original.setFrame(f);
        scaled.setFrame(f);
        for (KvULong y = 0; y < 12; y++) {
            for (KvULong x = 0; x < 8; x++) {
                ASSERT_EQ(original.getPixel(x / 2, y / 3), scaled.getPixel(x, y))
                    << "frame " << f << " at " << x << "," << y;
            }
        }
    }
}

TEST(BitmapPixels, DrawOnAnImageContext) {
    KvBitmap b = fromImage(pattern(3, 2));
    // Read before drawing, so the context's pixels can be compared with the bitmap's own image.
    const QImage& source = b.getImage();

    QImage natural(6, 5, QImage::Format_ARGB32_Premultiplied);
    natural.fill(Qt::transparent);
    HDC dc = kvw::createImageDC(natural);
    ASSERT_NE(nullptr, dc);
    // Drawn with its top-left at (2, 1), so source (x, y) lands at (x + 2, y + 1) and (0, 0) stays
    // transparent.
    b.toDevice(dc, 2, 1);
    kvw::DeleteDC(dc);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(source.pixel(x, y), natural.pixel(x + 2, y + 1));
        }
    }
    EXPECT_EQ(0u, natural.pixel(0, 0));

    // Stretched from a part: a single-colour source column fills its destination.
    KvBitmap flat = fromImage(QImage(pattern(1, 1)).scaled(4, 4));
    QImage stretched(10, 10, QImage::Format_ARGB32_Premultiplied);
    stretched.fill(Qt::transparent);
    dc = kvw::createImageDC(stretched);
    // flat is one colour, (0, 0, 100), so any part of it stretches to that colour. The
    // destination's right and bottom are exclusive: it covers x 1 to 8 and y 1 to 6, hence filled
    // at (8, 6) and clear at (9, 7).
    flat.toDevice(dc, RECT{1, 1, 9, 7}, RECT{0, 0, 2, 2});
    kvw::DeleteDC(dc);
    EXPECT_EQ(qRgb(0, 0, 100), stretched.pixel(1, 1));
    EXPECT_EQ(qRgb(0, 0, 100), stretched.pixel(8, 6));
    EXPECT_EQ(0u, stretched.pixel(9, 7));
    EXPECT_EQ(0u, stretched.pixel(0, 0));

    // Three points turning the image a quarter clockwise, nearest neighbour: exactly what the
    // same transform gives Qt.
    QImage turned(2, 3, QImage::Format_ARGB32_Premultiplied);
    turned.fill(Qt::transparent);
    dc = kvw::createImageDC(turned);
    // Matching the rotation, the source's top-left corner goes to (2, 0), its top-right to (2, 3)
    // and its bottom-left to (0, 0), turning the 3 x 2 source into 2 x 3.
    const POINT quarter[] = {{2, 0}, {2, 3}, {0, 0}};
    b.toDevice(dc, quarter, 3, false);
    kvw::DeleteDC(dc);
    // Converted to the context's premultiplied format, so QImage equality compares like with like.
    QImage expected = source.transformed(QTransform().rotate(90)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(turned.size(), expected.size());
    EXPECT_EQ(expected, turned);

    // Other counts, a closed bitmap and a dead context draw nothing.
    QImage untouched(4, 4, QImage::Format_ARGB32_Premultiplied);
    untouched.fill(Qt::transparent);
    dc = kvw::createImageDC(untouched);
    b.toDevice(dc, quarter, 2, false);
    b.toDevice(dc, quarter, 5, true);
    KvBitmap().toDevice(dc, 0, 0);
    kvw::DeleteDC(dc);
    // dc was deleted just before; drawing on it must neither crash nor touch the image.
    b.toDevice(dc, 0, 0);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(0u, untouched.pixel(x, y));
        }
    }
}

TEST(BitmapPixels, HandleLaysTheImageOnItsKey) {
    TempFolder dir("bitmaps");
    giftest::Frame f = giftest::solid(QRect(0, 0, 2, 1), 0);
    f.pixels[1] = 1;
    // Index 1 is the transparent entry, so pixel (1, 0) is see-through in the bitmap's image.
    f.transparent = 1;
    giftest::writeFile(dir.path / "k.gif", giftest::encode(2, 1, {qRgb(9, 9, 9), qRgb(0, 200, 0)}, {f}));
    KvBitmap keyed((dir.path / "k.gif").c_str());
    // Converting to HBITMAP gives the same handle that getBitmapHandle returns.
    HBITMAP h = keyed;
    EXPECT_EQ(h, keyed.getBitmapHandle());
    QImage image;
    ASSERT_TRUE(kvw::bitmapImage(h, image));
    EXPECT_EQ(qRgb(9, 9, 9), image.pixel(0, 0));
    // In the handle, the keyed pixel holds its key colour at full alpha, so code reading the
    // handle sees the colour rather than transparency.
    EXPECT_EQ(qRgb(0, 200, 0), image.pixel(1, 0));

    QImage clear(2, 1, QImage::Format_ARGB32);
    clear.fill(qRgb(5, 5, 5));
    clear.setPixel(1, 0, qRgba(0, 0, 0, 0));
    KvBitmap plain = fromImage(clear);
    ASSERT_TRUE(kvw::bitmapImage(plain.getBitmapHandle(), image));
    // A plain ARGB32 bitmap has no key: its alpha-0 pixel reaches the handle as opaque black.
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(1, 0));
    EXPECT_EQ(qRgb(5, 5, 5), image.pixel(0, 0));
}
