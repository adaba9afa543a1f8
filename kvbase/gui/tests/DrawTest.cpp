/*
 * Tests for the drawing layer's device contexts, checked against Qt's own font metrics and against
 * pixels read back from canvases. They cover what SelectObject and the colour and mode setters
 * hand back, and whether screen contexts are separate. Text tests cover measuring off the GUI
 * thread, DrawText alignment, clipping, wrapping and DT_CALCRECT, and TextOut backgrounds. Shape
 * tests cover outlines, fills, default objects and clip regions, and a last test checks that
 * InvalidateRgn called from a worker thread returns at once and leads to a paint of exactly that
 * region.
 */
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "kvbase/gui/KvFont.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwDraw.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/CanvasSupport.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/gui/tests/RecordingHandler.h"

namespace {

using guitest::Canvas;
using guitest::Paper;
using guitest::ink;

// Any font the tests build must map to a Qt font; a failed mapping is reported, and a default
// QFont is returned.
QFont qtFont(const KvFont& font) {
    QFont f;
    EXPECT_TRUE(kvw::fontOf(font, f));
    return f;
}

} // namespace

TEST(DeviceContext, SelectReturnsThePreviousObject) {
    KvFont font("MS Sans Serif", 10, 0, 400, 0);
    HPEN pen = kvw::CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = kvw::CreateSolidBrush(RGB(0, 0, 255));
    HDC dc = kvw::GetDC(nullptr);

    // A new context starts with nothing selected, so the first selection of each kind returns null
    // and the next gives back the object it replaces.
    EXPECT_EQ(nullptr, kvw::SelectObject(dc, static_cast<HFONT>(font)));
    EXPECT_EQ(static_cast<HFONT>(font), kvw::SelectObject(dc, static_cast<HFONT>(nullptr)));
    EXPECT_EQ(nullptr, kvw::SelectObject(dc, pen));
    EXPECT_EQ(pen, kvw::SelectObject(dc, pen));
    EXPECT_EQ(nullptr, kvw::SelectObject(dc, brush));
    EXPECT_EQ(brush, kvw::SelectObject(dc, static_cast<HBRUSH>(nullptr)));
    EXPECT_EQ(0u, kvw::SetTextColor(dc, RGB(1, 2, 3)));
    EXPECT_EQ(RGB(1, 2, 3), kvw::SetTextColor(dc, 0));
    EXPECT_EQ(RGB(255, 255, 255), kvw::SetBkColor(dc, 0));
    EXPECT_EQ(OPAQUE, kvw::SetBkMode(dc, TRANSPARENT));
    // An unknown mode is refused with 0 and changes nothing: the next call still reports
    // TRANSPARENT.
    EXPECT_EQ(0, kvw::SetBkMode(dc, 7));
    EXPECT_EQ(TRANSPARENT, kvw::SetBkMode(dc, OPAQUE));

    // Stale objects are refused and leave the selection alone.
    EXPECT_TRUE(kvw::DeleteObject(pen));
    EXPECT_FALSE(kvw::DeleteObject(pen));
    // Selecting a deleted pen returns null and keeps the earlier selection, which is why the next
    // selection hands back the old pen's handle.
    EXPECT_EQ(nullptr, kvw::SelectObject(dc, pen));
    HPEN other = kvw::CreatePen(PS_DOT, 2, 0);
    EXPECT_EQ(pen, kvw::SelectObject(dc, other));
    // Screen contexts are one per call: what one selects, another does not see.
    HDC second = kvw::GetDC(nullptr);
    EXPECT_NE(dc, second);
    // Nothing is selected in the second context even though the first holds other.
    EXPECT_EQ(nullptr, kvw::SelectObject(second, other));
    kvw::ReleaseDC(nullptr, second);
    kvw::ReleaseDC(nullptr, dc);
    // A released context answers nothing.
    EXPECT_EQ(nullptr, kvw::SelectObject(dc, static_cast<HFONT>(font)));
    // After release every call fails: a null object, CLR_INVALID for the colour, and false for the
    // measurement.
    EXPECT_EQ(CLR_INVALID, kvw::SetTextColor(dc, 0));
    SIZE size;
    EXPECT_FALSE(kvw::GetTextExtentPoint32(dc, "x", -1, &size));
    kvw::DeleteObject(other);
    kvw::DeleteObject(brush);
}

TEST(DeviceContext, MeasuresWithTheSelectedFont) {
    KvFont font("MS Sans Serif", 14, 0, 700, 0);
    const QFontMetrics metrics(qtFont(font));
    // Measuring needs no GUI thread.
    std::thread worker([&] {
        HDC dc = kvw::GetDC(nullptr);
        kvw::SelectObject(dc, static_cast<HFONT>(font));
        SIZE size{0, 0};
        EXPECT_TRUE(kvw::GetTextExtentPoint32(dc, "Hello, world", -1, &size));
        // The extent must equal Qt's advance and line height for the same font exactly, not
        // approximately.
        EXPECT_EQ(metrics.horizontalAdvance("Hello, world"), size.cx);
        EXPECT_EQ(metrics.height(), size.cy);
        // A length counts bytes: here the first six, UTF-8 of four characters.
        EXPECT_TRUE(kvw::GetTextExtentPoint32(dc, "Gr\xC3\xBC\xC3\x9F" "e", 6, &size));
        EXPECT_EQ(metrics.horizontalAdvance(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F")), size.cx);
        TEXTMETRICA tm;
        EXPECT_TRUE(kvw::GetTextMetrics(dc, &tm));
        EXPECT_EQ(metrics.height(), tm.tmHeight);
        EXPECT_EQ(metrics.ascent(), tm.tmAscent);
        EXPECT_EQ(metrics.descent(), tm.tmDescent);
        // tmOverhang is always 0 here, and tmWeight repeats the weight the font was made with.
        EXPECT_EQ(0, tm.tmOverhang);
        EXPECT_EQ(700, tm.tmWeight);
        kvw::ReleaseDC(nullptr, dc);
    });
    worker.join();
}

TEST(DeviceContext, DrawTextAlignsAndClips) {
    KvFont font("MS Sans Serif", 12, 0, 400, 0);
    const QFontMetrics metrics(qtFont(font));
    const int textWidth = metrics.horizontalAdvance("Wide");
    struct Case {
        UINT format;
        const char* name;
    };
    const Case cases[] = {{DT_LEFT, "left"}, {DT_CENTER, "center"}, {DT_RIGHT, "right"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(200, 60);
        kvw::SelectObject(canvas.dc, static_cast<HFONT>(font));
        kvw::SetBkMode(canvas.dc, TRANSPARENT);
        kvw::SetTextColor(canvas.dc, RGB(255, 0, 0));
        RECT r{20, 10, 180, 50};
        EXPECT_EQ(metrics.height(), kvw::DrawText(canvas.dc, "Wide", -1, &r, c.format));
        QRect box = ink(canvas.done());
        ASSERT_FALSE(box.isEmpty());
        EXPECT_GE(box.top(), 10);
        // bottom() is inclusive, so the ink must stay within the first line's height.
        EXPECT_LT(box.bottom(), 10 + metrics.height());
        // Glyphs sit a pixel or two inside their advance.
        const int expectedLeft = c.format == DT_LEFT     ? 20
                                 : c.format == DT_RIGHT ? 180 - textWidth
                                                        : 20 + (160 - textWidth) / 2;
        EXPECT_NEAR(expectedLeft, box.left(), 3);
        // QRect::right() is the last inked column, so +1 turns it into an end edge that can be
        // compared with left + width.
        EXPECT_NEAR(expectedLeft + textWidth, box.right() + 1, 4);
    }

    // Clipped to the rectangle; DT_NOCLIP lets it out.
    for (UINT extra : {0u, DT_NOCLIP}) {
        Canvas canvas(200, 60);
        kvw::SelectObject(canvas.dc, static_cast<HFONT>(font));
        kvw::SetBkMode(canvas.dc, TRANSPARENT);
        // The rectangle is half the text's width, so clipping must cut the word partway through.
        RECT r{10, 10, 10 + textWidth / 2, 50};
        kvw::DrawText(canvas.dc, "Wide", -1, &r, DT_LEFT | extra);
        QRect box = ink(canvas.done());
        if (extra == 0) {
            EXPECT_LT(box.right(), 10 + textWidth / 2);
        } else {
            // More than two pixels past the edge, to exceed any antialiasing that spills over the
            // clip line.
            EXPECT_GT(box.right(), 10 + textWidth / 2 + 2);
        }
    }
}

TEST(DeviceContext, DrawTextWrapsAndMeasures) {
    KvFont font("MS Sans Serif", 10, 0, 400, 0);
    const QFont qf = qtFont(font);
    const QFontMetrics metrics(qf);
    const char* text = "one two three four five six seven";
    HDC dc = kvw::GetDC(nullptr);
    kvw::SelectObject(dc, static_cast<HFONT>(font));

    // Word breaks: as many lines as Qt's own layout of that width makes; the width stays.
    RECT r{5, 7, 65, 8};
    int h = kvw::DrawText(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    // Qt lays the text out in the same width (65 − 5 = 60) and the line count is its height
    // divided by one line's height.
    const int lines = metrics.boundingRect(QRect(0, 0, 60, 10000), Qt::TextWordWrap, text).height() /
                      metrics.height();
    EXPECT_GE(lines, 3);
    EXPECT_EQ(h, r.bottom - r.top);
    // A pixel of slack per line, because the two layouts may round line spacing differently.
    EXPECT_NEAR(lines * metrics.height(), h, lines);
    EXPECT_EQ(5, r.left);
    EXPECT_EQ(7, r.top);
    EXPECT_EQ(65, r.right);

    // Without breaks one line, and the right edge follows the text.
    RECT one{5, 7, 65, 8};
    EXPECT_EQ(metrics.height(), kvw::DrawText(dc, text, -1, &one, DT_CALCRECT));
    // Without DT_WORDBREAK the right edge moves to left plus the whole text's advance, so here it
    // extends past 65.
    EXPECT_EQ(5 + metrics.horizontalAdvance(text), one.right);
    EXPECT_EQ(7 + metrics.height(), one.bottom);

    // Length -1 reads to the zero; a length takes that many bytes.
    RECT part{0, 0, 1, 1};
    // A length of 3 measures only the first three bytes, so the right edge is the advance of
    // "one".
    kvw::DrawText(dc, text, 3, &part, DT_CALCRECT);
    EXPECT_EQ(metrics.horizontalAdvance("one"), part.right);
    kvw::ReleaseDC(nullptr, dc);
}

TEST(DeviceContext, BackgroundModeAndTextOut) {
    KvFont font("MS Sans Serif", 12, 0, 400, 0);
    const QFontMetrics metrics(qtFont(font));
    const QRgb yellow = qRgb(255, 255, 0);
    for (int mode : {OPAQUE, TRANSPARENT}) {
        SCOPED_TRACE(mode);
        Canvas canvas(200, 60);
        kvw::SelectObject(canvas.dc, static_cast<HFONT>(font));
        kvw::SetBkMode(canvas.dc, mode);
        kvw::SetBkColor(canvas.dc, RGB(255, 255, 0));
        kvw::SetTextColor(canvas.dc, RGB(0, 0, 255));
        EXPECT_TRUE(kvw::TextOut(canvas.dc, 30, 12, "Text", -1));
        const QImage& image = canvas.done();
        // The cell's top-left corner is background, not glyph.
        EXPECT_EQ(mode == OPAQUE ? yellow : Paper, image.pixel(30, 12));
        QRect box = ink(image, mode == OPAQUE ? yellow : Paper);
        box = box.intersected(QRect(0, 0, 200, 60));
        QRect glyphs;
        // Glyph pixels are those that are neither background yellow nor paper, so this box covers
        // the text and nothing the background fill put down.
        for (int y = 0; y < 60; y++) {
            for (int x = 0; x < 200; x++) {
                QRgb p = image.pixel(x, y);
                if (p != yellow && p != Paper) {
                    glyphs |= QRect(x, y, 1, 1);
                }
            }
        }
        ASSERT_FALSE(glyphs.isEmpty());
        // Antialiasing may touch the pixel before the cell.
        EXPECT_GE(glyphs.left(), 29);
        EXPECT_GE(glyphs.top(), 12);
        EXPECT_LT(glyphs.bottom(), 12 + metrics.height());
        EXPECT_LE(glyphs.right(), 30 + metrics.horizontalAdvance("Text"));
    }
}

TEST(DeviceContext, ShapesAndClipping) {
    HPEN red = kvw::CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH blue = kvw::CreateSolidBrush(RGB(0, 0, 255));
    const QRgb r = qRgb(255, 0, 0), b = qRgb(0, 0, 255);
    {
        Canvas canvas(60, 60);
        kvw::SelectObject(canvas.dc, red);
        kvw::SelectObject(canvas.dc, blue);
        // Right and bottom are exclusive: 10..30 by 10..20 covers columns 10–29 and rows 10–19, a
        // 20 × 10 box.
        EXPECT_TRUE(kvw::Rectangle(canvas.dc, 10, 10, 30, 20));
        const QImage& image = canvas.done();
        EXPECT_EQ(QRect(10, 10, 20, 10), ink(image));
        EXPECT_EQ(r, image.pixel(10, 10));
        // The 1-pixel pen draws the last column and row that the box covers, and the brush fills
        // inside.
        EXPECT_EQ(r, image.pixel(29, 19));
        EXPECT_EQ(b, image.pixel(20, 15));
    }
    {
        Canvas canvas(60, 60);
        kvw::SelectObject(canvas.dc, red);
        kvw::SelectObject(canvas.dc, blue);
        EXPECT_TRUE(kvw::RoundRect(canvas.dc, 10, 10, 50, 40, 10, 10));
        const QImage& image = canvas.done();
        // The ink box stays the full rectangle even with rounded corners, because the edges'
        // middles reach all four sides.
        EXPECT_EQ(QRect(10, 10, 40, 30), ink(image));
        // The corners are cut, the edges' middles are outline, the inside is brush.
        EXPECT_EQ(Paper, image.pixel(10, 10));
        EXPECT_EQ(Paper, image.pixel(49, 39));
        EXPECT_EQ(r, image.pixel(30, 10));
        EXPECT_EQ(r, image.pixel(10, 25));
        EXPECT_EQ(b, image.pixel(30, 25));
    }
    {
        // Default objects: black outline, white inside.
        Canvas canvas(30, 30);
        kvw::Rectangle(canvas.dc, 0, 0, 30, 30);
        const QImage& image = canvas.done();
        EXPECT_EQ(qRgb(0, 0, 0), image.pixel(0, 0));
        EXPECT_EQ(Paper, image.pixel(15, 15));
    }
    {
        Canvas canvas(60, 60);
        kvw::SelectObject(canvas.dc, blue);
        HPEN none = kvw::CreatePen(PS_NULL, 1, 0);
        kvw::SelectObject(canvas.dc, none);
        EXPECT_EQ(COMPLEXREGION,
                  kvw::SelectClipRgn(canvas.dc, QRegion(0, 0, 20, 60) + QRegion(40, 0, 20, 60)));
        kvw::Rectangle(canvas.dc, 0, 0, 60, 30);
        // Removing the clip returns SIMPLEREGION, and the lower rectangle is then drawn across the
        // full width.
        EXPECT_EQ(SIMPLEREGION, kvw::SelectClipRgn(canvas.dc, nullptr));
        kvw::Rectangle(canvas.dc, 0, 30, 60, 60);
        const QImage& image = canvas.done();
        EXPECT_EQ(b, image.pixel(0, 0));
        EXPECT_EQ(b, image.pixel(59, 29));
        // Column 30 lies in the clipped-out gap of the upper half, so it stays paper; in the lower
        // half it is filled.
        EXPECT_EQ(Paper, image.pixel(30, 10));
        EXPECT_EQ(b, image.pixel(30, 45));
        kvw::DeleteObject(none);
    }
    kvw::DeleteObject(red);
    kvw::DeleteObject(blue);
}

TEST(DeviceContext, InvalidateRgnFromAnyThreadDoesNotWait) {
    guitest::RecordingHandler h;
    KvWindow w;
    w.create(nullptr, "rgn", &h, KvWindow::StylePopup, 0, 0, 100, 80);
    // Bound inside create: the handler heard of it before create returned.
    ASSERT_EQ(std::vector<std::string>{"create"}, h.calls);
    w.showWindow();
    QWidget* widget = kvw::widgetOf(w.getWindowHandle());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    // The test waits for the first exposure paint and clears it, so later records come only from
    // the invalidation.
    guitest::waitFor([&] { return !h.calls.empty() && h.calls.back().rfind("paint", 0) == 0; });
    h.clear();
    HWND hwnd = w.getWindowHandle();
    BOOL result = FALSE;
    // The GUI thread processes nothing while the worker runs: a call that waited would hang.
    std::thread worker([&] { result = kvw::InvalidateRgn(hwnd, QRegion(10, 20, 30, 15), FALSE); });
    worker.join();
    EXPECT_TRUE(result);
    auto paints = [&] {
        std::vector<std::string> p;
        for (const std::string& c : h.calls) {
            if (c.rfind("paint", 0) == 0) {
                p.push_back(c);
            }
        }
        return p;
    };
    ASSERT_TRUE(guitest::waitFor([&] { return !paints().empty(); }));
    // Every real paint starts with an erase (Qt keeps no pixels); the paint is the region's.
    EXPECT_EQ((std::vector<std::string>{"paint 10,20,40,35"}), paints());
    // On the GUI thread at once; a dead window is refused on either.
    EXPECT_TRUE(kvw::InvalidateRgn(hwnd, QRegion(0, 0, 5, 5), TRUE));
    w.destroy();
    EXPECT_FALSE(kvw::InvalidateRgn(hwnd, QRegion(0, 0, 5, 5), FALSE));
    // Once the window is destroyed, the worker-thread path refuses the handle too.
    std::thread late([&] { result = kvw::InvalidateRgn(hwnd, QRegion(0, 0, 5, 5), FALSE); });
    late.join();
    EXPECT_FALSE(result);
}
