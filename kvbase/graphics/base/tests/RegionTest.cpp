/*
 * Checks the Kv2DRegion shapes through a table of cases: each case builds a fresh region from a
 * factory, probes it at points, and compares its bounding box, width and height with expected
 * values. The later tests cover three things: how rectangles and regions meet, the RGNDATA view a
 * region gives through its conversion operator and how it matches the QRegion view, and copies and
 * assignments that rebuild their own shape data. The triangle, doubled-square and two-point arrays
 * are shared between tests.
 */
#include <QRegion>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "kvbase/graphics/base/Kv2DRegionEllipse.h"
#include "kvbase/graphics/base/Kv2DRegionPolygon.h"
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"
#include "kvbase/graphics/base/Kv2DRegionRoundRectangle.h"

namespace {

// A point to test and whether the region should contain it.
struct Probe {
    int x;
    int y;
    bool in;
};

// make is a factory, so each case gets a new region only when the loop reaches it. box is the
// expected bounding box, with right and bottom exclusive: (100, 50) lies outside a {0, 0, 100, 50}
// rectangle.
struct ShapeCase {
    const char* name;
    std::function<std::unique_ptr<Kv2DRegion>()> make;
    std::vector<Probe> probes;
    RECT box;
};

// A right triangle whose slanted side runs from (100, 0) to (0, 100). (60, 30) sums to 90 and is
// inside; (90, 90) sums to 180 and is outside.
const POINT triangle[] = {{0, 0}, {100, 0}, {0, 100}};
// Two loops over the same square: winding fill keeps the overlap in.
const POINT twice[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}, {20, 0}, {20, 20}, {0, 20}};
// Two points enclose no area, so the region is empty and its box is all zeros.
const POINT line[] = {{0, 0}, {50, 50}};

} // namespace

TEST(Region, ShapesContainTheirPointsOnly) {
    // The inverted rectangle expects the same box as the plain one, so corners in either order
    // give the same shape. The zero-width {10, 10, 10, 20} contains nothing, and its box comes
    // back as zeros, not its own coordinates. Near the corners, (2, 2) falls outside the ellipse
    // and (1, 1) outside the 20 x 20 round corners, while edge midpoints stay inside.
    const ShapeCase cases[] = {
        {"rectangle", [] { return std::make_unique<Kv2DRegionRectangle>(RECT{0, 0, 100, 50}); },
         {{0, 0, true}, {99, 49, true}, {100, 50, false}, {100, 0, false}, {0, 50, false}, {-1, 0, false}},
         {0, 0, 100, 50}},
        {"inverted rectangle",
         [] { return std::make_unique<Kv2DRegionRectangle>(RECT{100, 50, 0, 0}); },
         {{0, 0, true}, {99, 49, true}, {100, 50, false}},
         {0, 0, 100, 50}},
        {"empty rectangle", [] { return std::make_unique<Kv2DRegionRectangle>(RECT{10, 10, 10, 20}); },
         {{10, 10, false}, {10, 15, false}},
         {0, 0, 0, 0}},
        {"ellipse", [] { return std::make_unique<Kv2DRegionEllipse>(RECT{0, 0, 100, 100}); },
         {{2, 2, false}, {97, 97, false}, {50, 50, true}, {50, 2, true}, {2, 50, true}},
         {0, 0, 100, 100}},
        {"polygon", [] { return std::make_unique<Kv2DRegionPolygon>(triangle, 3); },
         {{10, 10, true}, {90, 90, false}, {60, 30, true}, {30, 60, true}},
         {0, 0, 100, 100}},
        {"polygon wound twice", [] { return std::make_unique<Kv2DRegionPolygon>(twice, 8); },
         {{10, 10, true}, {0, 0, true}, {19, 19, true}, {25, 10, false}},
         {0, 0, 20, 20}},
        {"two-point polygon", [] { return std::make_unique<Kv2DRegionPolygon>(line, 2); },
         {{0, 0, false}, {25, 25, false}},
         {0, 0, 0, 0}},
        {"round rectangle",
         [] { return std::make_unique<Kv2DRegionRoundRectangle>(RECT{0, 0, 100, 100}, 20, 20); },
         {{0, 0, false}, {1, 1, false}, {98, 98, false}, {50, 0, true}, {0, 50, true}, {99, 50, true},
          {50, 99, true}, {10, 10, true}, {90, 90, true}, {100, 50, false}},
         {0, 0, 100, 100}},
        // Corners wider than the rectangle are cut to it: the whole shape is one ellipse.
        {"round rectangle, huge corners",
         [] { return std::make_unique<Kv2DRegionRoundRectangle>(RECT{0, 0, 100, 100}, 500, 500); },
         {{2, 2, false}, {97, 97, false}, {50, 50, true}, {50, 2, true}},
         {0, 0, 100, 100}},
        {"round rectangle, no corners",
         [] { return std::make_unique<Kv2DRegionRoundRectangle>(RECT{0, 0, 10, 10}, 0, 0); },
         {{0, 0, true}, {9, 9, true}, {10, 10, false}},
         {0, 0, 10, 10}},
    };
    for (const ShapeCase& c : cases) {
        // Tags every failure in the loop with the case's name, since all the cases share one test.
        SCOPED_TRACE(c.name);
        std::unique_ptr<Kv2DRegion> region = c.make();
        for (const Probe& p : c.probes) {
            EXPECT_EQ(p.in, region->isPointIn(p.x, p.y)) << p.x << "," << p.y;
        }
        RECT box;
        region->getBoundingBox(box);
        EXPECT_EQ(c.box.left, box.left);
        EXPECT_EQ(c.box.top, box.top);
        EXPECT_EQ(c.box.right, box.right);
        EXPECT_EQ(c.box.bottom, box.bottom);
        // Width and height must match the box's extent, so an empty region reports 0 for both.
        EXPECT_EQ(static_cast<KvULong>(c.box.right - c.box.left), region->getWidth());
        EXPECT_EQ(static_cast<KvULong>(c.box.bottom - c.box.top), region->getHeight());
    }
}

TEST(Region, RectanglesAndRegionsMeet) {
    Kv2DRegionRectangle a(RECT{0, 0, 10, 10});
    Kv2DRegionRectangle touching(RECT{10, 0, 20, 10});
    Kv2DRegionRectangle overlapping(RECT{9, 9, 20, 20});
    Kv2DRegionEllipse ellipse(RECT{0, 0, 100, 100});
    Kv2DRegionRectangle corner(RECT{0, 0, 3, 3});
    // Rectangles that share only the edge x = 10 do not meet, because right edges are exclusive.
    // Overlapping by the single pixel (9, 9) does meet, checked in both directions.
    EXPECT_FALSE(a.isRegionIn(touching));
    EXPECT_TRUE(a.isRegionIn(overlapping));
    EXPECT_TRUE(overlapping.isRegionIn(a));
    // The 3 x 3 corner lies inside the ellipse's box but outside its curve, so the test is against
    // the shape and not its box.
    EXPECT_FALSE(ellipse.isRegionIn(corner));

    struct {
        RECT rect;
        bool in;
    } rects[] = {
        {{5, 5, 15, 15}, true},    {{10, 10, 20, 20}, false}, {{15, 15, 5, 5}, true},
        {{-5, -5, 1, 1}, true},    {{-5, -5, 0, 0}, false},   {{3, 3, 3, 8}, false},
    };
    // The same exclusive-edge rule holds for isRectIn. {-5, -5, 1, 1} covers pixel (0, 0) and
    // meets; {-5, -5, 0, 0} stops where a begins and misses. The inverted {15, 15, 5, 5} still
    // meets, and the empty {3, 3, 3, 8} never does.
    for (const auto& r : rects) {
        EXPECT_EQ(r.in, a.isRectIn(r.rect))
            << r.rect.left << "," << r.rect.top << "," << r.rect.right << "," << r.rect.bottom;
    }
}

TEST(Region, DataListsTheRegionsRectangles) {
    // A 40 x 30 rectangle with 16 x 12 corners, so the curved rows need several rectangles of
    // differing widths.
    Kv2DRegionRoundRectangle round(RECT{5, 5, 45, 35}, 16, 12);
    RGNDATA* data = round;
    ASSERT_NE(nullptr, data);
    const QRegion& area = round;
    // dwSize is the 32-byte size of the RGNDATAHEADER itself. nRgnSize is the byte length of the
    // rectangle buffer that follows it.
    EXPECT_EQ(32u, data->rdh.dwSize);
    EXPECT_EQ(RDH_RECTANGLES, data->rdh.iType);
    ASSERT_EQ(static_cast<DWORD>(area.rectCount()), data->rdh.nCount);
    EXPECT_GT(data->rdh.nCount, 1u);
    EXPECT_EQ(data->rdh.nCount * sizeof(RECT), data->rdh.nRgnSize);
    EXPECT_EQ(5, data->rdh.rcBound.left);
    EXPECT_EQ(5, data->rdh.rcBound.top);
    EXPECT_EQ(45, data->rdh.rcBound.right);
    EXPECT_EQ(35, data->rdh.rcBound.bottom);
    // Rebuilds a QRegion from the buffer, turning right and bottom into width and height, to show
    // the list covers exactly the QRegion's area.
    QRegion rebuilt;
    for (DWORD i = 0; i < data->rdh.nCount; i++) {
        RECT r;
        // Buffer is declared as bytes, so each RECT is copied out instead of being read through a
        // cast pointer.
        std::memcpy(&r, data->Buffer + i * sizeof(RECT), sizeof(RECT));
        rebuilt += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    EXPECT_EQ(area, rebuilt);

    // Made once; making the shape again drops it.
    EXPECT_EQ(data, static_cast<RGNDATA*>(round));
    // Zero corner sizes make a plain 4 x 4 square, which is a single rectangle.
    round.create(RECT{0, 0, 4, 4}, 0, 0);
    RGNDATA* again = round;
    EXPECT_EQ(1u, again->rdh.nCount);
    EXPECT_EQ(4, again->rdh.rcBound.right);

    // The empty polygon still gives header data, with a count and size of zero.
    Kv2DRegionPolygon none(line, 2);
    RGNDATA* empty = none;
    EXPECT_EQ(0u, empty->rdh.nCount);
    EXPECT_EQ(0u, empty->rdh.nRgnSize);
}

TEST(Region, CopiesMakeTheirShapeAgain) {
    Kv2DRegionPolygon polygon(triangle, 3);
    Kv2DRegionPolygon copy(polygon);
    ASSERT_EQ(3u, copy.getPointCount());
    // The copy has its own point array with the same contents, and later its own RGNDATA.
    EXPECT_NE(polygon.getPoints(), copy.getPoints());
    EXPECT_EQ(0, std::memcmp(triangle, copy.getPoints(), sizeof triangle));
    RGNDATA* mine = polygon;
    RGNDATA* theirs = copy;
    EXPECT_NE(mine, theirs);
    // Remaking the original as a line leaves the copy's triangle in place.
    polygon.create(line, 2);
    EXPECT_TRUE(copy.isPointIn(10, 10));
    EXPECT_FALSE(polygon.isPointIn(10, 10));
    copy = polygon;
    EXPECT_EQ(2u, copy.getPointCount());
    EXPECT_FALSE(copy.isPointIn(10, 10));
    Kv2DRegionPolygon& same = copy;
    // Self-assignment through a reference must leave the two points as they were.
    copy = same;
    EXPECT_EQ(2u, copy.getPointCount());

    Kv2DRegionRoundRectangle round(RECT{0, 0, 100, 100}, 20, 30);
    Kv2DRegionRoundRectangle roundCopy(round);
    EXPECT_EQ(20u, roundCopy.getEllipseWidth());
    EXPECT_EQ(30u, roundCopy.getEllipseHeight());
    // The copied round rectangle keeps both corner sizes and rebuilds the same area.
    EXPECT_EQ(static_cast<const QRegion&>(round), static_cast<const QRegion&>(roundCopy));

    Kv2DRegionEllipse ellipse(RECT{0, 0, 10, 20});
    Kv2DRegionEllipse ellipseCopy;
    ellipseCopy = ellipse;
    EXPECT_EQ(20, ellipseCopy.getEllipseRectangle().bottom);
    EXPECT_EQ(Kv2DRegion::REGION_ELLIPSE, ellipseCopy.getType());
    EXPECT_EQ(Kv2DRegion::REGION_ROUND_RECTANGLE, roundCopy.getType());
    EXPECT_EQ(Kv2DRegion::REGION_POLYGON, copy.getType());
    // getType reports the concrete shape, even for a default-made rectangle.
    EXPECT_EQ(Kv2DRegion::REGION_RECTANGLE, Kv2DRegionRectangle().getType());
}
