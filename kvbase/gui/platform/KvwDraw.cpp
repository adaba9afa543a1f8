/*
 * Implements the device-context drawing calls on top of Qt. Pens live in a handle table of their
 * own here; fonts and brushes are looked up through fontOf and brushOf. Each context's selections
 * and colours sit in the DcState that dcState returns. Text calls turn the selected font, or else
 * the painter's or the application's, into QFontMetrics, so a context without a painter still
 * measures and only the drawing steps return early. Every drawing call saves the painter, sets
 * pen, brush, font and clip, draws, then restores, so the painter is left as it was lent.
 */
#include "kvbase/gui/platform/KvwDraw.h"

#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwDcState.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/platform/KvwWindowWidget.h"

namespace kvw {

namespace {

// The QPen a pen handle stands for; penIn copies it out each time a shape is drawn.
struct PenObject {
    QPen pen;
};

// The one table behind every HPEN, built on first use; a function-local static is initialised once
// even when threads race to it.
HandleTable<PenObject>& pens() {
    // Never freed: static owners of handles may close them at exit.
    static auto* t = new HandleTable<PenObject>(KIND_PEN);
    return *t;
}

// Builds an opaque QColor from the three channels that GetRValue, GetGValue and GetBValue pick
// out; any other bits of the COLORREF are dropped.
QColor colourOf(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Null text gives an empty string. A negative length reads up to the terminating zero, and any
// other length is a byte count, e.g. length 2 of "abc" gives "ab".
QString textOf(LPCSTR text, int length) {
    if (text == nullptr) {
        return QString();
    }
    return QString::fromUtf8(text, length < 0 ? static_cast<qsizetype>(std::strlen(text)) : length);
}

// Font priority: the selected HFONT while its handle is live, else the painter's current font,
// else the application font for contexts without a painter.
QFont fontIn(const DcState& s, QPainter* painter) {
    QFont f;
    if (s.font != nullptr && fontOf(s.font, f)) {
        return f;
    }
    return painter != nullptr ? painter->font() : QGuiApplication::font();
}

// A null or stale pen selection falls back to the context's default, a black one-pixel solid pen.
QPen penIn(const DcState& s) {
    PenObject* p = s.pen != nullptr ? pens().get(handleValue(s.pen)) : nullptr;
    return p != nullptr ? p->pen : QPen(Qt::black, 1);
}

// The same fallback for brushes: anything brushOf cannot resolve paints white.
QBrush brushIn(const DcState& s) {
    QBrush b;
    if (s.brush != nullptr && brushOf(s.brush, b)) {
        return b;
    }
    return QBrush(Qt::white);
}

// One laid-out line: its text and its pixel advance in the chosen font, used for alignment and for
// opaque backgrounds.
struct Line {
    QString text;
    int width;
};

// The lines of text: one per line feed, and with wrap broken at spaces to fit width (a word
// wider than width keeps its line).
std::vector<Line> layoutLines(const QFont& font, const QString& text, int width, bool wrap) {
    const QFontMetrics metrics(font);
    std::vector<Line> lines;
    QString all = text;
    // Carriage returns are dropped so that CR LF and LF both end exactly one line, e.g. "a\r\nb"
    // gives the lines "a" and "b".
    all.remove(QLatin1Char('\r'));
    for (const QString& paragraph : all.split(QLatin1Char('\n'))) {
        // Unwrapped or empty paragraphs give exactly one line, so a blank line still adds one line
        // height.
        if (!wrap || paragraph.isEmpty()) {
            lines.push_back(Line{paragraph, metrics.horizontalAdvance(paragraph)});
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width is floored at 1, so a zero-width rectangle still lays out with a positive
            // width.
            line.setLineWidth(std::max(width, 1));
            QString part = paragraph.mid(line.textStart(), line.textLength());
            // Trailing spaces left at a wrap point are trimmed, so they neither widen the measured
            // line nor shift right or centred alignment.
            while (part.endsWith(QLatin1Char(' '))) {
                part.chop(1);
            }
            lines.push_back(Line{part, metrics.horizontalAdvance(part)});
        }
        layout.endLayout();
    }
    return lines;
}

// Shared by selections whose objects live in a HandleTable. A stale non-null handle fails with
// null and leaves the selection as it was; null is accepted and brings back the default. Otherwise
// the previously selected handle comes back.
template <class H, class T>
H selectInto(HDC dc, H object, H DcState::*field, const HandleTable<T>& table) {
    DcState* s = dcState(dc);
    if (s == nullptr || (object != nullptr && !table.contains(handleValue(object)))) {
        return nullptr;
    }
    H previous = s->*field;
    s->*field = object;
    return previous;
}

} // namespace

// Styles other than PS_DASH, PS_DOT and PS_NULL give a solid line, and widths below 1 become 1,
// e.g. CreatePen(PS_DOT, 0, c) makes a one-pixel dotted pen.
HPEN CreatePen(int style, int width, COLORREF colour) {
    auto o = std::make_unique<PenObject>();
    Qt::PenStyle qs = style == PS_DASH   ? Qt::DashLine
                      : style == PS_DOT  ? Qt::DotLine
                      : style == PS_NULL ? Qt::NoPen
                                         : Qt::SolidLine;
    o->pen = QPen(colourOf(colour), std::max(width, 1), qs);
    return makeHandle<HPEN>(pens().add(std::move(o)));
}

// Only the table entry goes; a context that still has this pen selected then resolves it to the
// default pen in penIn.
BOOL DeleteObject(HPEN pen) {
    return pens().remove(handleValue(pen)) ? TRUE : FALSE;
}

// The font is validated by copying it out through fontOf, because fonts live in another table that
// is reached only through that call.
HFONT SelectObject(HDC dc, HFONT font) {
    DcState* s = dcState(dc);
    QFont f;
    if (s == nullptr || (font != nullptr && !fontOf(font, f))) {
        return nullptr;
    }
    HFONT previous = s->font;
    s->font = font;
    return previous;
}

HBRUSH SelectObject(HDC dc, HBRUSH brush) {
    DcState* s = dcState(dc);
    QBrush b;
    if (s == nullptr || (brush != nullptr && !brushOf(brush, b))) {
        return nullptr;
    }
    // Stores the new brush and hands back the old one in a single step.
    return std::exchange(s->brush, brush);
}

HPEN SelectObject(HDC dc, HPEN pen) {
    return selectInto(dc, pen, &DcState::pen, pens());
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    DcState* s = dcState(dc);
    if (s == nullptr) {
        return CLR_INVALID;
    }
    // Marks the colour as set explicitly; textColorOf reports a text colour only after this.
    s->textColourSet = true;
    // Only the low 24 bits are kept, e.g. 0x01FF0000 is stored as 0x00FF0000.
    return std::exchange(s->textColour, colour & 0xFFFFFF);
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    DcState* s = dcState(dc);
    if (s == nullptr) {
        return CLR_INVALID;
    }
    return std::exchange(s->bkColour, colour & 0xFFFFFF);
}

int SetBkMode(HDC dc, int mode) {
    DcState* s = dcState(dc);
    // Any mode other than TRANSPARENT or OPAQUE fails with 0 and leaves the current mode in place.
    if (s == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) {
        return 0;
    }
    return std::exchange(s->bkMode, mode);
}

int SelectClipRgn(HDC dc, const QRegion& region) {
    if (dcState(dc) == nullptr) {
        return RGN_ERROR;
    }
    // A context without a painter accepts the clip but has nothing to clip; the region's type is
    // still reported.
    if (QPainter* p = painterOf(dc)) {
        p->setClipRegion(region);
    }
    // Classified by rectangle count: empty gives NULLREGION, one rectangle gives SIMPLEREGION,
    // more give COMPLEXREGION.
    return region.isEmpty() ? NULLREGION : region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int SelectClipRgn(HDC dc, std::nullptr_t) {
    if (dcState(dc) == nullptr) {
        return RGN_ERROR;
    }
    if (QPainter* p = painterOf(dc)) {
        p->setClipping(false);
    }
    return SIMPLEREGION;
}

// Lays the text out once, then either sizes the rectangle (DT_CALCRECT), returns without drawing
// (no painter), or paints line by line. Each of these paths returns the line count times the
// font's line height.
int DrawText(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) {
    DcState* s = dcState(dc);
    if (s == nullptr || rect == nullptr || text == nullptr) {
        return 0;
    }
    QPainter* painter = painterOf(dc);
    const QFont font = fontIn(*s, painter);
    const QFontMetrics metrics(font);
    // A reversed rectangle counts as width 0.
    const int width = std::max(static_cast<int>(rect->right - rect->left), 0);
    // DT_SINGLELINE overrides DT_WORDBREAK: lines wrap only when word break is set and single-line
    // is not.
    const std::vector<Line> lines = layoutLines(font, textOf(text, length), width,
                                                (format & DT_WORDBREAK) != 0 &&
                                                    (format & DT_SINGLELINE) == 0);
    const int lineHeight = metrics.height();
    // e.g. three lines at a 15-pixel line height give 45.
    const int height = static_cast<int>(lines.size()) * lineHeight;
    int widest = 0;
    for (const Line& l : lines) {
        widest = std::max(widest, l.width);
    }
    if ((format & DT_CALCRECT) != 0) {
        // Wrapped text keeps the rectangle's width unless one word is wider.
        rect->right = rect->left + ((format & DT_WORDBREAK) != 0 ? std::max(width, widest) : widest);
        // e.g. two 15-pixel lines starting at top 10 move bottom to 40.
        rect->bottom = rect->top + height;
        return height;
    }
    if (painter == nullptr) {
        return height;
    }
    int top = rect->top;
    // Vertical placement applies only to single-line text; any other text starts at the
    // rectangle's top.
    if ((format & DT_SINGLELINE) != 0) {
        const int room = rect->bottom - rect->top;
        if ((format & DT_BOTTOM) != 0) {
            top = rect->bottom - height;
        } else if ((format & DT_VCENTER) != 0) {
            // Centring goes above the top when the text is taller than the room, e.g. room 20 and
            // height 30 start 5 pixels above rect->top.
            top = rect->top + (room - height) / 2;
        }
    }
    // save and restore hand the lent painter back with its own font, pen and clip unchanged.
    painter->save();
    if ((format & DT_NOCLIP) == 0) {
        // Intersects with any existing clip, such as one set by SelectClipRgn, so the text stays
        // inside both.
        painter->setClipRect(QRect(rect->left, rect->top, width,
                                   std::max(static_cast<int>(rect->bottom - rect->top), 0)),
                             painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    painter->setFont(font);
    painter->setPen(colourOf(s->textColour));
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& l = lines[i];
        // Each line aligns on its own width, and DT_RIGHT wins over DT_CENTER, e.g. width 100 and
        // a 40-pixel line centred start at left + 30.
        const int x = (format & DT_RIGHT) != 0    ? rect->right - l.width
                      : (format & DT_CENTER) != 0 ? rect->left + (width - l.width) / 2
                                                  : rect->left;
        const int y = top + static_cast<int>(i) * lineHeight;
        if (s->bkMode == OPAQUE) {
            // Opaque mode fills only each line's own box, not the whole rectangle.
            painter->fillRect(QRect(x, y, l.width, lineHeight), colourOf(s->bkColour));
        }
        // drawText takes the baseline, so the ascent is added to put the line's cell top at y.
        painter->drawText(QPoint(x, y + metrics.ascent()), l.text);
    }
    painter->restore();
    return height;
}

// Succeeds without drawing on a context without a painter, as the measuring-only screen context
// needs.
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length) {
    DcState* s = dcState(dc);
    if (s == nullptr || text == nullptr) {
        return FALSE;
    }
    if (QPainter* painter = painterOf(dc)) {
        const QFont font = fontIn(*s, painter);
        const QFontMetrics metrics(font);
        const QString t = textOf(text, length);
        painter->save();
        if (s->bkMode == OPAQUE) {
            // The background box is the text's advance wide and one line height tall, from the
            // cell's top-left corner.
            painter->fillRect(QRect(x, y, metrics.horizontalAdvance(t), metrics.height()),
                              colourOf(s->bkColour));
        }
        painter->setFont(font);
        painter->setPen(colourOf(s->textColour));
        painter->drawText(QPoint(x, y + metrics.ascent()), t);
        painter->restore();
    }
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, SIZE* size) {
    DcState* s = dcState(dc);
    if (s == nullptr || text == nullptr || size == nullptr) {
        return FALSE;
    }
    const QFontMetrics metrics(fontIn(*s, painterOf(dc)));
    size->cx = metrics.horizontalAdvance(textOf(text, length));
    size->cy = metrics.height();
    return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRICA* m) {
    DcState* s = dcState(dc);
    if (s == nullptr || m == nullptr) {
        return FALSE;
    }
    const QFont font = fontIn(*s, painterOf(dc));
    const QFontMetrics metrics(font);
    std::memset(m, 0, sizeof *m);
    m->tmHeight = metrics.height();
    m->tmAscent = metrics.ascent();
    m->tmDescent = metrics.descent();
    // Internal leading is the line height beyond the pixel size, e.g. pixel size 12 and height 15
    // give 3. With no pixel size, em equals the height and the leading is 0.
    const int em = font.pixelSize() > 0 ? font.pixelSize() : metrics.height();
    m->tmInternalLeading = std::max(0, metrics.height() - em);
    m->tmExternalLeading = std::max(0, metrics.leading());
    m->tmAveCharWidth = metrics.averageCharWidth();
    m->tmMaxCharWidth = metrics.maxWidth();
    m->tmWeight = font.weight();
    m->tmOverhang = 0;
    m->tmDigitizedAspectX = 96;
    m->tmDigitizedAspectY = 96;
    m->tmItalic = font.italic() ? 1 : 0;
    m->tmUnderlined = font.underline() ? 1 : 0;
    m->tmStruckOut = font.strikeOut() ? 1 : 0;
    m->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}

namespace {

// Shapes are drawn without smoothing, edge pixels exactly where the coordinates say.
template <class F>
BOOL drawShape(HDC dc, int left, int top, int right, int bottom, F draw) {
    // A null or stale context fails. An empty or inverted box, or a context without a painter,
    // succeeds with nothing drawn.
    DcState* s = dcState(dc);
    if (s == nullptr) {
        return FALSE;
    }
    QPainter* painter = painterOf(dc);
    if (painter == nullptr || right - left < 1 || bottom - top < 1) {
        return TRUE;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen = penIn(*s);
    painter->setPen(pen);
    painter->setBrush(brushIn(*s));
    // A one-pixel outline covers left..right-1; without one the inside reaches as far.
    QRect r(left, top, right - left - 1, bottom - top - 1);
    // e.g. for (0,0,10,10) the outlined shape is QRect(0,0,9,9), whose one-pixel pen reaches
    // pixels 0 to 9. The penless one is QRect(0,0,10,10), filled over the same pixels.
    if (pen.style() == Qt::NoPen) {
        r = QRect(left, top, right - left, bottom - top);
    }
    draw(*painter, r);
    painter->restore();
    return TRUE;
}

} // namespace

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return drawShape(dc, left, top, right, bottom,
                     [](QPainter& p, const QRect& r) { p.drawRect(r); });
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    return drawShape(dc, left, top, right, bottom, [width, height](QPainter& p, const QRect& r) {
        // Qt takes radii, half the ellipse's width and height, e.g. a width of 20 gives a radius
        // of 10.
        p.drawRoundedRect(r, width / 2.0, height / 2.0);
    });
}

BOOL InvalidateRgn(HWND window, const QRegion& region, BOOL erase) {
    // Both paths run this lambda, which looks the window up again when it runs, so a window
    // destroyed while the call waits in the queue is skipped.
    auto update = [window, region, erase] {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->widget == nullptr) {
            return FALSE;
        }
        if (erase) {
            // Only records the erase for the next paint; update itself just schedules a repaint of
            // region.
            r->erasePending = true;
        }
        r->widget->update(region);
        return TRUE;
    };
    if (isGuiThread()) {
        return update();
    }
    // Never waits for the GUI thread: callers may hold locks its handlers take.
    if (!IsWindow(window)) {
        return FALSE;
    }
    // The lambda's result is dropped here; TRUE means only that the window existed and the call
    // was queued.
    return postCall([update] { update(); }) ? TRUE : FALSE;
}

} // namespace kvw
