/*
 * Checks that Kv2DGraphics::drawText puts text where and how a program expects on a
 * guitest::Canvas. The first test draws "Ink" into a rectangle once per alignment, on a fresh
 * canvas each time, and compares the left edge of the ink with a position computed from Qt metrics
 * of the same KvFont. It also checks that the font stays selected, that the background stays paper
 * and that the text colour appears. The second test draws at a point and bounds the ink width, so
 * that exactly the string's stated byte count is drawn.
 */
#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include "kvbase/graphics/Kv2DGraphics.h"
#include "kvbase/gui/KvFont.h"
#include "kvbase/gui/platform/KvwDraw.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/tests/CanvasSupport.h"

using guitest::Canvas;
using guitest::ink;

namespace {

// Turns the KvFont into a QFont with kvw::fontOf and records a failure if that fails; the metrics
// are then built from whatever f holds.
QFontMetrics metricsOf(const KvFont& font) {
    QFont f;
    EXPECT_TRUE(kvw::fontOf(font, f));
    return QFontMetrics(f);
}

} // namespace

TEST(Graphics, DrawTextInAreaByAlignment) {
    KvFont font("MS Sans Serif", 12, 0, 400, 0);
    // The advance of "Ink" in this font serves as the text width in the expected left edges.
    const int width = metricsOf(font).horizontalAdvance("Ink");
    // The rectangle runs from x 10 to 190, so it is 180 wide. Right alignment starts at 190 -
    // width; centred text with a width of 30 starts at 10 + (180 - 30) / 2 = 85.
    struct Case {
        int align;
        int left;
    };
    // Unknown alignments are left.
    const Case cases[] = {{Kv2DGraphics::ALIGN_LEFT, 10},
                          {Kv2DGraphics::ALIGN_RIGHT, 190 - width},
                          {Kv2DGraphics::ALIGN_CENTER, 10 + (180 - width) / 2},
                          {0, 10},
                          {9, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        // A new canvas per case keeps ink from an earlier alignment out of this case's box.
        Canvas canvas(200, 40);
        Kv2DGraphics::drawText(canvas.dc, RECT{10, 5, 190, 35}, KvString("Ink"), font,
                               RGB(0, 128, 0), static_cast<Kv2DGraphics::TextAlign>(c.align));
        // The font stays selected; the background stayed paper (transparent mode).
        EXPECT_EQ(static_cast<HFONT>(font), kvw::SelectObject(canvas.dc, static_cast<HFONT>(nullptr)));
        const QImage& image = canvas.done();
        QRect box = ink(image);
        ASSERT_FALSE(box.isEmpty());
        // The 3-pixel tolerance lets the first glyph's ink start a little away from the computed
        // edge.
        EXPECT_NEAR(c.left, box.left(), 3);
        // (10, 5) is the rectangle's top-left corner; it stays paper only if no background was
        // filled behind the text.
        EXPECT_EQ(guitest::Paper, image.pixel(10, 5));
        bool green = false;
        // Looks for at least one pixel of the exact text colour and stops at the first, since not
        // every ink pixel has to match it.
        for (int y = box.top(); y <= box.bottom() && !green; y++) {
            for (int x = box.left(); x <= box.right() && !green; x++) {
                green = image.pixel(x, y) == qRgb(0, 128, 0);
            }
        }
        EXPECT_TRUE(green);
    }
}

TEST(Graphics, DrawTextAtPointUsesTheStringsLength) {
    KvFont font("MS Sans Serif", 12, 0, 400, 0);
    const QFontMetrics metrics = metricsOf(font);
    Canvas canvas(200, 40);
    // All the string's bytes, a zero among them, and no more.
    KvString text("MM\0MMxyz", 5);
    Kv2DGraphics::drawText(canvas.dc, 20, 8, text, font, RGB(0, 0, 0));
    QRect box = ink(canvas.done());
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.left(), 20);
    EXPECT_GE(box.top(), 8);
    // Ink past the advance of "MMM" shows that the bytes after the zero were drawn. Ink ending
    // within the advance of the five bytes plus one pixel shows that "xyz", beyond the length of
    // 5, was not.
    EXPECT_GT(box.right() + 1, 20 + metrics.horizontalAdvance("MMM"));
    EXPECT_LE(box.right() + 1, 20 + metrics.horizontalAdvance(QString::fromUtf8("MM\0MM", 5)) + 1);
}
