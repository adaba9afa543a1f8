/*
 * Tests for surface sets: the frames of a GIF animation, and the rotated copies of a still image
 * in a chosen number of steps. For rotated copies, each step may also carry the outline points
 * turned to match. Each frame is an offscreen surface, square and as wide as the image's diagonal
 * ("calibre"). The image is centred in it and turned about its centre. The tests also check that a
 * lost surface is rebuilt the same way and that bad input leaves the set empty.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DLossHook.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/graphics/Kv2DSurfaceSet.h"
#include "kvbase/graphics/base/tests/GifFixture.h"
#include "kvbase/graphics/tests/GraphicsTestSupport.h"
#include "testing/TempFolder.h"

using graphicstest::pixelAt;

namespace {

// For x < 30 and y < 40 every channel stays within 255 (at most 233 and 235). Each pixel of the
// tall image has its own colour, so a misplaced pixel shows.
QRgb imagePixel(int x, int y) {
    return qRgb(8 * x + 1, 6 * y + 1, 100);
}

class SurfaceSets : public ::testing::Test {
protected:
    // No back buffers are needed. The context is only there to own the surfaces.
    graphicstest::ShownContext shown{0};
    Kv2DContextWindow& context = shown.context;
    TempFolder folder{"sets"};

    // 30 x 40 pixels, each of its own colour.
    std::string tall() {
        QImage img(30, 40, QImage::Format_RGB32);
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 30; x++) {
                img.setPixel(x, y, imagePixel(x, y));
            }
        }
        std::filesystem::path p = folder.path / "tall.png";
        giftest::writeImage(p, img, "png");
        return p.string();
    }

    // Three 4 x 3 frames, red, green, blue, shown 10, 20 and 30 hundredths.
    std::string animation() {
        std::filesystem::path p = folder.path / "three.gif";
        giftest::writeFile(p, giftest::encode(4, 3,
                                              {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                              {giftest::solid(QRect(0, 0, 4, 3), 0, 1, 10),
                                               giftest::solid(QRect(0, 0, 4, 3), 1, 1, 20),
                                               giftest::solid(QRect(0, 0, 4, 3), 2, 1, 30)}));
        return p.string();
    }
};

} // namespace

TEST_F(SurfaceSets, FramesOfAnAnimation) {
    Kv2DSurfaceSet set(context, animation().c_str());
    ASSERT_EQ(3u, set.getFrameCount());
    EXPECT_EQ(4u, set.getWidth());
    EXPECT_EQ(3u, set.getHeight());
    // The calibre is the image's diagonal: sqrt(4² + 3²) = 5.
    EXPECT_DOUBLE_EQ(5.0, set.getCalibre());
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (KvULong i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(nullptr, set.getSurface(i));
        EXPECT_EQ(4u, set.getSurface(i)->getWidth());
        EXPECT_EQ(colours[i], pixelAt(*set.getSurface(i), 3, 2));
        // GIF delays are in hundredths of a second and come back ×10: 10, 20 and 30 become 100,
        // 200 and 300.
        EXPECT_EQ(100 * (i + 1), set.getFrameDelay(i));
    }
    EXPECT_EQ(nullptr, set.getSurface(3));
    EXPECT_EQ(0u, set.getFrameDelay(3));
    // A set loaded without an outline gives no region, and the caller's points are not written.
    POINT untouched[2] = {{-7, -7}, {-7, -7}};
    EXPECT_EQ(nullptr, set.getRegion(0, untouched, 2));
    EXPECT_EQ(-7, untouched[0].x);
    // Closing empties the frames and the calibre but keeps the file name.
    set.close();
    EXPECT_EQ(0u, set.getFrameCount());
    EXPECT_EQ(0.0, set.getCalibre());
    EXPECT_NE(std::string::npos, std::string(set.getFilename().c_str()).find("three.gif"));
}

TEST_F(SurfaceSets, TurnsInEightStepsWithRegionsAndOutlines) {
    Kv2DSurfaceSet set;
    const POINT outline[5] = {{0, 0}, {30, 0}, {30, 40}, {0, 40}, {15, 20}};
    set.load(context, tall().c_str(), 8, outline, 5);
    ASSERT_EQ(8u, set.getFrameCount());
    // The diagonal of 30 x 40 is 50, so each of the eight surfaces is 50 x 50. The image sits at
    // offset ((50 - 30) / 2, (50 - 40) / 2) = (10, 5).
    EXPECT_DOUBLE_EQ(50.0, set.getCalibre());
    EXPECT_EQ(50u, set.getWidth());
    EXPECT_EQ(50u, set.getHeight());
    for (KvULong s = 0; s < 8; s++) {
        EXPECT_EQ(50u, set.getSurface(s)->getWidth());
    }

    POINT row[5];
    // `row` receives all five outline points for step 0, while the polygon returned has four
    // points, the image's corners.
    const Kv2DRegionPolygon* step0 = set.getRegion(0, row, 5);
    ASSERT_NE(nullptr, step0);
    ASSERT_EQ(4u, step0->getPointCount());
    const POINT expected[4] = {{10, 45}, {40, 45}, {40, 5}, {10, 5}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(expected[i].x, step0->getPoints()[i].x);
        EXPECT_EQ(expected[i].y, step0->getPoints()[i].y);
    }
    // (0, 0) centred is (-15, -20): step 0 puts it at (10, 5), step 2 (a quarter turn) at
    // (45, 10).
    EXPECT_EQ(10, row[0].x);
    EXPECT_EQ(5, row[0].y);
    // The outline's fifth point (15, 20) is the image centre. It is (0, 0) once centred and lands
    // on the surface centre (25, 25).
    EXPECT_EQ(25, row[4].x);
    EXPECT_EQ(25, row[4].y);
    POINT two[5] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    // Only the two points asked for are written. The rest keep -1. A step past the last gives no
    // region.
    set.getRegion(2, two, 2);
    EXPECT_EQ(45, two[0].x);
    EXPECT_EQ(10, two[0].y);
    EXPECT_EQ(-1, two[2].x);
    EXPECT_EQ(nullptr, set.getRegion(8, two, 5));

    // Step 0 is the image, upright, pixel for pixel; outside it the surface stays black.
    const Kv2DSurfaceOffscreen& upright = *set.getSurface(0);
    int wrong = 0;
    for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 30; x++) {
            wrong += pixelAt(upright, 10 + x, 5 + y) != imagePixel(x, y);
        }
    }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(qRgb(0, 0, 0), pixelAt(upright, 9, 5));
    EXPECT_EQ(qRgb(0, 0, 0), pixelAt(upright, 10, 45));
    // Step 2 a quarter turn clockwise: image (x, y) at (44 - y, 10 + x).
    const Kv2DSurfaceOffscreen& quarter = *set.getSurface(2);
    EXPECT_EQ(imagePixel(0, 0), pixelAt(quarter, 44, 10));
    EXPECT_EQ(imagePixel(29, 0), pixelAt(quarter, 44, 39));
    EXPECT_EQ(imagePixel(0, 39), pixelAt(quarter, 5, 10));
    EXPECT_EQ(imagePixel(12, 17), pixelAt(quarter, 27, 22));
}

// Surface 1 is blackened and the draw target is marked lost. Drawing surface 1 into it restores
// the target, and surface 1 gets repainted with the rotated image it had before. The outline of
// step 0 is unchanged.
TEST_F(SurfaceSets, ALostSurfaceRebuildsTheSetTheSameWay) {
    Kv2DSurfaceSet set;
    const POINT outline[1] = {{0, 0}};
    set.load(context, tall().c_str(), 4, outline, 1);
    const Kv2DSurfaceOffscreen& s1 = *set.getSurface(1);
    const uint32_t before = pixelAt(s1, 25, 25);
    graphicstest::fill(s1, RGB(0, 0, 0));
    Kv2DSurfaceOffscreen target;
    target.create(context, 50, 50);
    Kv2DLossHook::markLost(target);
    target.draw(s1, 0, 0);
    EXPECT_EQ(before, pixelAt(s1, 25, 25));
    EXPECT_EQ(before, pixelAt(target, 25, 25));
    POINT p;
    set.getRegion(0, &p, 1);
    EXPECT_EQ(10, p.x);
    EXPECT_EQ(5, p.y);
}

TEST_F(SurfaceSets, BadInputLeavesTheSetClosed) {
    Kv2DSurfaceSet set;
    std::string missing = (folder.path / "missing.gif").string();
    // A missing file throws while the set is empty, and it stays so.
    EXPECT_THROW(set.load(context, missing.c_str(), 0, nullptr, 0), KvBitmapException);
    EXPECT_EQ(0u, set.getFrameCount());
    EXPECT_EQ(nullptr, set.getSurface(0));

    // 200000 turns of 50 x 50: 2 GB, refused before the first surface.
    try {
        // 200000 × 50 × 50 × 4 bytes is 2,000,000,000 bytes, so creating the surfaces fails with
        // OUT_OF_MEMORY and the set stays empty.
        set.load(context, tall().c_str(), 200000, nullptr, 0);
        ADD_FAILURE() << "made";
    } catch (const KvDirectXException& e) {
        EXPECT_STREQ("Cannot create offscreen surface.", e.getMessage().c_str());
        EXPECT_EQ(static_cast<KvULong>(Kv2DResult::OUT_OF_MEMORY), e.getSysErrCode());
    }
    EXPECT_EQ(0u, set.getFrameCount());
    // Outline rows counted in 64 bits: (2^32 - 1 + 1) x 2^31 points would wrap in 32.
    const POINT one{0, 0};
    // With these counts, the product of steps and points must not wrap to a small size. The load
    // has to fail instead.
    EXPECT_THROW(set.load(context, tall().c_str(), 0xFFFFFFFFu, &one, 0x80000000u),
                 KvDirectXException);
    EXPECT_EQ(0u, set.getFrameCount());
}
