/*
 * Checks KvBitmap::save for JPEG and GIF. The format comes from the file extension, and JPEG
 * quality changes both size and fidelity. Refused or failed saves must leave the folder as it was,
 * and GIF output must keep frames, delays, palette and colour key. Every saved file is reloaded
 * through the KvBitmap path constructor and compared with its source. Each test gets its own
 * temporary folder from the BitmapSave fixture.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/graphics/base/KvPalette.h"
#include "kvbase/graphics/base/tests/GifFixture.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwImage.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "testing/TempFolder.h"

namespace {

// A 64 x 64 gradient of more than 256 colours, as a 32-bit bitmap.
KvBitmap gradient() {
    QImage image(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            // Red and green step by 4 over 64 values each, giving 4096 different colours; blue, (x
            // + y) * 2, peaks at 252.
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
        }
    }
    HBITMAP handle = kvw::createBitmap(image);
    KvBitmap b(handle, nullptr);
    // The handle is deleted at once, so the bitmap must carry its own copy of the gradient.
    kvw::DeleteObject(handle);
    return b;
}

// Largest difference in any of the low three bytes of getPixel over a's area; b must be at least
// as large as a. For pixels (10, 20, 30) and (12, 17, 30) it returns 3.
int largestChannelError(KvBitmap& a, KvBitmap& b) {
    int worst = 0;
    for (KvULong y = 0; y < a.getHeight(); y++) {
        for (KvULong x = 0; x < a.getWidth(); x++) {
            KvULong p = a.getPixel(x, y);
            KvULong q = b.getPixel(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                                 static_cast<int>((q >> shift) & 0xFF)));
            }
        }
    }
    return worst;
}

// Like the pixel tests' helper, but it also expects id -1 on the exception.
void expectBitmapError(const std::function<void()>& f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no exception: " << message;
    } catch (const KvBitmapException& e) {
        EXPECT_STREQ(message, e.getMessage().c_str());
        EXPECT_EQ(-1, e.getId());
    }
}

class BitmapSave : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (dir.path / name).string(); }
    // gtest builds the fixture anew for each test; path joins a file name onto this folder.
    TempFolder dir{"bitmaps"};
};

} // namespace

TEST_F(BitmapSave, JpegByExtensionAndQuality) {
    KvBitmap source = gradient();
    // The upper-case extension still selects JPEG; FF D8 is JPEG's start-of-image marker.
    source.save(path("x.JPG").c_str(), 80);
    std::string bytes = giftest::readFile(path("x.JPG"));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ('\xFF', bytes[0]);
    EXPECT_EQ('\xD8', bytes[1]);
    KvBitmap reloaded(path("x.JPG").c_str());
    EXPECT_EQ(64u, reloaded.getWidth());
    // The reloaded JPEG has 24 bits per pixel, with no alpha.
    EXPECT_EQ(24u, reloaded.getBPP());

    source.save(path("q10.jpg").c_str(), 10);
    source.save(path("q95.jpg").c_str(), 95);
    // Lower quality must give a smaller file: 10 against 95.
    EXPECT_LT(std::filesystem::file_size(path("q10.jpg")), std::filesystem::file_size(path("q95.jpg")));
    KvBitmap fine(path("q95.jpg").c_str());
    // At quality 95 no channel is off by more than 8; at quality 10 at least one is.
    EXPECT_LE(largestChannelError(source, fine), 8);
    KvBitmap coarse(path("q10.jpg").c_str());
    EXPECT_GT(largestChannelError(source, coarse), 8);
}

TEST_F(BitmapSave, RefusalsLeaveFilesAlone) {
    KvBitmap source = gradient();
    // Other extensions, no extension, and a name whose last extension is bmp though gif comes
    // earlier; ".jpeg" is refused even though ".jpg" is accepted.
    for (const char* name : {"x.png", "x.jpeg", "x", "x.gif.bmp"}) {
        SCOPED_TRACE(name);
        expectBitmapError([&] { source.save(path(name).c_str(), 0); },
                          "Bitmap format is not supported for saving!");
        // A refused save creates no file.
        EXPECT_FALSE(std::filesystem::exists(path(name)));
    }

    giftest::writeFile(path("old.jpg"), "the old picture");
    giftest::writeFile(path("old.gif"), "the old animation");
    // Quality 101 passes the extension check but fails the save, and the existing file must keep
    // its old bytes.
    expectBitmapError([&] { source.save(path("old.jpg").c_str(), 101); }, "Error while saving image!");
    KvBitmap closed;
    // A closed bitmap fails with the same message.
    expectBitmapError([&] { closed.save(path("old.gif").c_str(), 0); }, "Error while saving image!");
    EXPECT_EQ("the old picture", giftest::readFile(path("old.jpg")));
    EXPECT_EQ("the old animation", giftest::readFile(path("old.gif")));
    // Nothing left beside them either.
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir.path),
                               std::filesystem::directory_iterator()));

    // A valid save over the same name replaces the file, and the result loads as the 64-wide
    // image.
    source.save(path("old.jpg").c_str(), 50);
    EXPECT_EQ(64u, KvBitmap(path("old.jpg").c_str()).getWidth());
}

TEST_F(BitmapSave, GifRoundTripKeepsFramesDelaysAndKey) {
    std::vector<giftest::Frame> frames;
    const std::vector<QRgb> colors = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 8, 7)};
    for (int i = 0; i < 5; i++) {
        // Frame i starts at column i % 3, is 3 wide and 4 or 3 tall, and uses index i % 3,
        // disposal i % 4 and delay 10 + i. For example, frame 4 is (1, 0, 3, 4) with index 1,
        // disposal 0 and delay 14. Every rectangle fits the 6 x 4 screen.
        giftest::Frame f = giftest::solid(QRect(i % 3, 0, 3, 4 - i % 2), static_cast<uint8_t>(i % 3),
                                          i % 4, 10 + i);
        f.transparent = 3;
        // Pixel 1 of each frame uses the transparent entry 3, so each frame has a see-through
        // pixel.
        f.pixels[1] = 3;
        if (i == 2) {
            // Only frame 2 gets a local table, so the round trip must honour one frame's own
            // colours.
            f.local = {qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3), qRgb(4, 4, 4)};
        }
        frames.push_back(f);
    }
    giftest::writeFile(path("in.gif"), giftest::encode(6, 4, colors, frames));
    KvBitmap original(path("in.gif").c_str());
    original.save(path("out.gif").c_str(), 0);
    KvBitmap copy(path("out.gif").c_str());

    ASSERT_EQ(original.getFrameCount(), copy.getFrameCount());
    // Different starting values, so equality after both calls cannot be left over from the
    // initialisers.
    KvULong keyA = 0, keyB = 1;
    ASSERT_TRUE(original.getColorKey(keyA));
    ASSERT_TRUE(copy.getColorKey(keyB));
    EXPECT_EQ(keyA, keyB);
    KvPalette pa, pb;
    original.getPalette(pa);
    copy.getPalette(pb);
    ASSERT_EQ(pa.getColorCount(), pb.getColorCount());
    for (KvULong i = 0; i < pa.getColorCount(); i++) {
        const PALETTEENTRY* a = pa;
        const PALETTEENTRY* b = pb;
        // Each palette entry is compared byte for byte, flags included.
        EXPECT_EQ(0, std::memcmp(&a[i], &b[i], sizeof(PALETTEENTRY)));
    }
    for (KvULong f = 0; f < original.getFrameCount(); f++) {
        SCOPED_TRACE(f);
        original.setFrame(f);
        copy.setFrame(f);
        EXPECT_EQ(original.getFrameDelay(), copy.getFrameDelay());
        // Each frame is compared after conversion to ARGB32, so only colours count, not the stored
        // format.
        EXPECT_EQ(original.getImage().convertToFormat(QImage::Format_ARGB32),
                  copy.getImage().convertToFormat(QImage::Format_ARGB32));
    }
    std::string bytes = giftest::readFile(path("out.gif"));
    EXPECT_EQ(0, bytes.compare(0, 6, "GIF89a"));
    // The output has the GIF89a header and carries the NETSCAPE2.0 application extension.
    EXPECT_NE(std::string::npos, bytes.find("NETSCAPE2.0"));
}

TEST_F(BitmapSave, StillImagesToGif) {
    // Few colours stay exact, the alpha-0 pixels become the transparent entry.
    QImage few(5, 3, QImage::Format_ARGB32);
    few.fill(qRgb(10, 20, 30));
    few.setPixel(1, 1, qRgb(200, 100, 0));
    few.setPixel(4, 2, qRgba(0, 0, 0, 0));
    HBITMAP handle = kvw::createBitmap(few);
    KvBitmap exact(handle, nullptr);
    kvw::DeleteObject(handle);
    exact.save(path("few.gif").c_str(), 0);
    KvBitmap fewBack(path("few.gif").c_str());
    // Two colours plus one alpha-0 pixel fit an 8-bit palette, so the colours come back exactly.
    EXPECT_EQ(8u, fewBack.getBPP());
    EXPECT_EQ(RGB(200, 100, 0), fewBack.getPixel(1, 1));
    EXPECT_EQ(RGB(10, 20, 30), fewBack.getPixel(0, 0));
    EXPECT_TRUE(fewBack.isColorKey());
    // The alpha-0 pixel comes back transparent, while its neighbour (3, 2) stays opaque.
    EXPECT_EQ(0, qAlpha(fewBack.getImage().pixel(4, 2)));
    EXPECT_EQ(255, qAlpha(fewBack.getImage().pixel(3, 2)));

    // An indexed image keeps its table and its key entry.
    QImage indexed(4, 4, QImage::Format_Indexed8);
    // Entry 1 has alpha 0 and is used only at (0, 0); the rest of the image uses entry 2.
    indexed.setColorTable({qRgb(1, 2, 3), qRgba(50, 60, 70, 0), qRgb(7, 8, 9)});
    indexed.fill(2);
    indexed.setPixel(0, 0, 1);
    handle = kvw::createBitmap(indexed);
    KvBitmap table(handle, nullptr);
    kvw::DeleteObject(handle);
    table.save(path("table.gif").c_str(), 0);
    KvBitmap tableBack(path("table.gif").c_str());
    KvULong key = 0;
    ASSERT_TRUE(tableBack.getColorKey(key));
    // The key comes back as entry 1's colour, without its alpha.
    EXPECT_EQ(RGB(50, 60, 70), key);
    EXPECT_EQ(RGB(7, 8, 9), tableBack.getPixel(3, 3));

    // More than 256 colours are reduced, close to the original.
    KvBitmap many = gradient();
    many.save(path("many.gif").c_str(), 0);
    KvBitmap manyBack(path("many.gif").c_str());
    EXPECT_EQ(64u, manyBack.getWidth());
    // The gradient is fully opaque, and the reloaded file reports no colour key.
    EXPECT_FALSE(manyBack.isColorKey());
    KvPalette palette;
    manyBack.getPalette(palette);
    EXPECT_LE(palette.getColorCount(), 256u);
    // 4096 colours in 256: a quarter of one channel's range at worst.
    EXPECT_LE(largestChannelError(many, manyBack), 64);
}
