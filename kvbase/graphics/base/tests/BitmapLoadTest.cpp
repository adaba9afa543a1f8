/*
 * Loads images written in several formats through KvBitmap and checks size, depth, colour key,
 * palette, frames and the pixels seen. The BitmapLoad fixture writes each file into a temporary
 * folder, GIFs built frame by frame with giftest::encode, so every expected pixel follows from the
 * indexes and tables given. Animation cases step with setFrame and read the composed picture back
 * through getImage or getPixel.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/graphics/base/KvPalette.h"
#include "kvbase/graphics/base/tests/GifFixture.h"
#include "kvbase/gui/platform/KvwImage.h"
#include "kvbase/system/KvRepository.h"
#include "testing/TempFolder.h"

namespace {

const QRgb Red = qRgb(255, 0, 0);
const QRgb Green = qRgb(0, 255, 0);
const QRgb Blue = qRgb(0, 0, 255);
const QRgb White = qRgb(255, 255, 255);

class BitmapLoad : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (dir.path / name).string(); }

    // Writing again under the same name replaces the file, which the disposal cases rely on for
    // d.gif.
    std::string gif(const char* name, int w, int h, const std::vector<QRgb>& global,
                    const std::vector<giftest::Frame>& frames) {
        giftest::writeFile(path(name), giftest::encode(w, h, global, frames));
        return path(name);
    }

    // Frames 0 .. n-1 of a bitmap, as ARGB pixels.
    static QImage frameImage(KvBitmap& b, KvULong index) {
        b.setFrame(index);
        return b.getImage().convertToFormat(QImage::Format_ARGB32);
    }

    TempFolder dir{"bitmaps"};
};

QImage filled(int w, int h, QImage::Format format, QRgb color) {
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

} // namespace

TEST_F(BitmapLoad, FormatsGiveSizeDepthAndKey) {
    QImage gray(12, 7, QImage::Format_Grayscale8);
    gray.fill(128);
    // Alpha 128 keeps this PNG at 32 bits although no pixel is fully transparent, so no key is
    // expected.
    QImage rgba = filled(9, 4, QImage::Format_ARGB32, qRgba(10, 20, 30, 128));
    QImage indexed(6, 5, QImage::Format_Indexed8);
    // Entries 1 and 3 have alpha 0 while every pixel is entry 2: the key comes from the table, not
    // from the pixels.
    indexed.setColorTable({Red, qRgba(1, 2, 3, 0), Green, qRgba(4, 5, 6, 0), Blue});
    indexed.fill(2);
    giftest::writeImage(path("c.jpg"), filled(16, 8, QImage::Format_RGB32, Red), "jpeg");
    giftest::writeImage(path("g.jpg"), gray, "jpeg");
    giftest::writeImage(path("rgb.png"), filled(10, 3, QImage::Format_RGB32, Blue), "png");
    giftest::writeImage(path("rgba.png"), rgba, "png");
    giftest::writeImage(path("trns.png"), indexed, "png");
    giftest::writeImage(path("b.bmp"), filled(5, 5, QImage::Format_RGB32, Green), "bmp");
    giftest::writeImage(path("i.ico"), filled(16, 16, QImage::Format_ARGB32, Red), "ico");
    // 256 colours, entry 200 transparent.
    std::vector<QRgb> colors;
    for (int i = 0; i < 256; i++) {
        // Entry i is (i, 255 - i, i / 2): entry 200 is (200, 55, 100), the expected key, and entry
        // 7 is (7, 248, 3).
        colors.push_back(qRgb(i, 255 - i, i / 2));
    }
    giftest::Frame f = giftest::solid(QRect(0, 0, 20, 10), 200);
    f.transparent = 200;
    // Only the first pixel is opaque; every other pixel is the transparent entry.
    f.pixels[0] = 7;
    gif("t.gif", 20, 10, colors, {f});

    struct Case {
        const char* file;
        KvULong width;
        KvULong height;
        KvULong bpp;
        bool key;
        KvULong keyColor;
    } cases[] = {
        {"c.jpg", 16, 8, 24, false, 0},
        {"g.jpg", 12, 7, 8, false, 0},
        {"rgb.png", 10, 3, 24, false, 0},
        {"rgba.png", 9, 4, 32, false, 0},
        // The last entry of alpha 0 wins.
        {"trns.png", 6, 5, 8, true, RGB(4, 5, 6)},
        {"b.bmp", 5, 5, 24, false, 0},
        {"i.ico", 16, 16, 32, false, 0},
        {"t.gif", 20, 10, 8, true, RGB(200, 55, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KvBitmap b(path(c.file).c_str());
        EXPECT_EQ(c.width, b.getWidth());
        EXPECT_EQ(c.height, b.getHeight());
        EXPECT_EQ(c.bpp, b.getBPP());
        EXPECT_EQ(1u, b.getFrameCount());
        EXPECT_EQ(0u, b.getFrameDelay());
        EXPECT_EQ(c.key, b.isColorKey());
        // A value no key here would have, to see that getColorKey leaves it untouched when there
        // is none.
        KvULong key = 12345;
        EXPECT_EQ(c.key, b.getColorKey(key));
        EXPECT_EQ(c.key ? c.keyColor : 12345u, key);
        EXPECT_STREQ(path(c.file).c_str(), b.getFilename().c_str());
    }

    KvBitmap t(path("t.gif").c_str());
    // Pixel (0, 0) is entry 7; its neighbour (1, 0) is entry 200 and so has alpha 0.
    EXPECT_EQ(RGB(7, 248, 3), t.getPixel(0, 0));
    EXPECT_EQ(0, qAlpha(t.getImage().pixel(1, 0)));
    KvPalette palette;
    t.getPalette(palette);
    ASSERT_EQ(256u, palette.getColorCount());
    EXPECT_EQ(8u, palette.getBPP());
    RGBQUAD q{};
    palette.getColor(200, q);
    EXPECT_EQ(200, q.rgbRed);
    EXPECT_EQ(55, q.rgbGreen);

    // Without a colour table the palette is left as it was.
    KvBitmap rgb(path("rgb.png").c_str());
    rgb.getPalette(palette);
    // rgb.png has no colour table, so the 256 entries taken from t.gif remain.
    EXPECT_EQ(256u, palette.getColorCount());
    KvBitmap trns(path("trns.png").c_str());
    trns.getPalette(palette);
    // trns.png brings its own table of the 5 entries written.
    EXPECT_EQ(5u, palette.getColorCount());
}

TEST_F(BitmapLoad, AnimationFramesAndDelays) {
    std::vector<giftest::Frame> frames;
    for (int i = 0; i < 5; i++) {
        // Frame i fills with entry i, keeps (disposal 1) and waits 10 * (i + 1) hundredths;
        // getFrameDelay reports milliseconds, so frame 0 gives 100 and frame 3 gives 400.
        frames.push_back(giftest::solid(QRect(0, 0, 3, 3), static_cast<uint8_t>(i), 1, 10 * (i + 1)));
    }
    std::vector<QRgb> colors = {Red, Green, Blue, White, qRgb(9, 9, 9)};
    KvBitmap b(gif("five.gif", 3, 3, colors, frames).c_str());
    EXPECT_EQ(5u, b.getFrameCount());
    EXPECT_EQ(0u, b.getFrameIdx());
    EXPECT_EQ(100u, b.getFrameDelay());
    EXPECT_EQ(kvw::toColorRef(Red), b.getPixel(1, 1));
    b.setFrame(3);
    EXPECT_EQ(3u, b.getFrameIdx());
    EXPECT_EQ(400u, b.getFrameDelay());
    EXPECT_EQ(kvw::toColorRef(White), b.getPixel(1, 1));
    // Frames run 0 to 4, so 7 is ignored and the frame stays 3 rather than moving to the last.
    b.setFrame(7);
    EXPECT_EQ(3u, b.getFrameIdx());
    EXPECT_EQ(kvw::toColorRef(White), b.getPixel(1, 1));
    // Backwards starts the screen again.
    b.setFrame(1);
    EXPECT_EQ(kvw::toColorRef(Green), b.getPixel(1, 1));
    b.setFrame(4);
    EXPECT_EQ(500u, b.getFrameDelay());
}

TEST_F(BitmapLoad, DisposalInterlaceAndLocalTables) {
    // 4 x 4: red everywhere (kept), then green top-left with the disposal under test, then blue
    // bottom-right. Top-left after the third frame shows what the disposal left.
    struct Case {
        int disposal;
        QRgb topLeft;
    } cases[] = {
        {0, Green}, {1, Green}, {2, qRgba(0, 0, 0, 0)}, {3, Red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposal);
        KvBitmap b(gif("d.gif", 4, 4, {Red, Green, Blue, White},
                       {giftest::solid(QRect(0, 0, 4, 4), 0, 1), giftest::solid(QRect(0, 0, 2, 2), 1, c.disposal),
                        giftest::solid(QRect(2, 2, 2, 2), 2)})
                       .c_str());
        // Frame 2 is selected before frame 1, so the last check in each case also goes backwards
        // and composes the screen again.
        QImage third = frameImage(b, 2);
        EXPECT_EQ(c.topLeft, third.pixel(0, 0));
        EXPECT_EQ(Red, third.pixel(3, 0));
        EXPECT_EQ(Blue, third.pixel(3, 3));
        EXPECT_EQ(Green, frameImage(b, 1).pixel(1, 1));
    }

    // Transparent pixels of a frame leave what is under them.
    giftest::Frame holes = giftest::solid(QRect(0, 0, 4, 4), 1);
    holes.transparent = 3;
    // Pixel 5 of a 4-wide frame is x 1, y 1.
    holes.pixels[5] = 3;
    KvBitmap t(gif("t.gif", 4, 4, {Red, Green, Blue, White},
                   {giftest::solid(QRect(0, 0, 4, 4), 0, 1), holes})
                   .c_str());
    QImage second = frameImage(t, 1);
    EXPECT_EQ(Red, second.pixel(1, 1));
    EXPECT_EQ(Green, second.pixel(0, 1));

    // Rows sent in interlaced order land where they belong; a local table wins over the global.
    giftest::Frame rows;
    rows.rect = QRect(0, 0, 3, 11);
    for (int y = 0; y < 11; y++) {
        // Row y gets entry y % 4, so each row's expected colour is known wherever the interlaced
        // order sent it.
        rows.pixels.insert(rows.pixels.end(), 3, static_cast<uint8_t>(y % 4));
    }
    // With 11 rows each of the four interlace passes carries rows: 0 and 8, then 4, then 2, 6 and
    // 10, then the odd ones.
    rows.interlaced = true;
    giftest::Frame local = giftest::solid(QRect(1, 1, 2, 2), 1);
    // Entry 1 of this table is (4, 5, 6), where the global table has Green.
    local.local = {qRgb(1, 2, 3), qRgb(4, 5, 6)};
    KvBitmap i(gif("i.gif", 3, 11, {Red, Green, Blue, White}, {rows, local}).c_str());
    QImage first = frameImage(i, 0);
    const QRgb byRow[] = {Red, Green, Blue, White};
    for (int y = 0; y < 11; y++) {
        EXPECT_EQ(byRow[y % 4], first.pixel(2, y)) << "row " << y;
    }
    QImage withLocal = frameImage(i, 1);
    EXPECT_EQ(qRgb(4, 5, 6), withLocal.pixel(1, 1));
    // Outside the local frame the first frame's row 0, entry 0, still shows.
    EXPECT_EQ(Red, withLocal.pixel(0, 0));
}

TEST_F(BitmapLoad, RepositoryMember) {
    // Pixel (1, 2) is entry 1, White.
    gif("logo.gif", 2, 3, {Blue, White}, {giftest::solid(QRect(0, 0, 2, 3), 1)});
    giftest::writeFile(path("notes.txt"), "not an image at all");
    KvRepository repo;
    repo.create(path("data.rep").c_str());
    repo.addFile(path("notes.txt").c_str(), "notes.txt");
    // The repository also holds a text member, so the name after ':' has to pick the right one.
    repo.addFile(path("logo.gif").c_str(), "logo.gif");
    repo.close();

    std::string name = "$" + path("data.rep") + ":logo.gif";
    KvBitmap b(name.c_str());
    EXPECT_EQ(2u, b.getWidth());
    EXPECT_EQ(3u, b.getHeight());
    EXPECT_EQ(kvw::toColorRef(White), b.getPixel(1, 2));
    EXPECT_STREQ(name.c_str(), b.getFilename().c_str());
}

TEST_F(BitmapLoad, LargeImageWithinTheBound) {
    // Over Qt's default limit of 128 MB, within ours.
    giftest::writeImage(path("big.png"), filled(6000, 6000, QImage::Format_RGB32, Green), "png");
    // 6000 * 6000 * 4 = 144,000,000 bytes, above 128 << 20 = 134,217,728.
    KvBitmap b(path("big.png").c_str());
    EXPECT_EQ(6000u, b.getWidth());
    // The last pixel is read to see that the image was decoded to its end.
    EXPECT_EQ(kvw::toColorRef(Green), b.getPixel(5999, 5999));
}
