/*
 * Holds a text with a font copy, colour and alignment, and draws it word-wrapped into its area.
 * The rectangle constructor fixes that area; the position constructor and each later setText
 * remeasure it with fitArea on the screen's device context, from the stored x and y, which
 * setPosition moves.
 */
#include "kvbase/graphics/Kv2DObjectText.h"

#include <QRegion>

#include "kvbase/graphics/Kv2DContext.h"
#include "kvbase/graphics/Kv2DGraphics.h"
#include "kvbase/graphics/Kv2DSurface.h"
#include "kvbase/graphics/base/Kv2DRegion.h"
#include "kvbase/gui/platform/KvwDraw.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwWindow.h"

Kv2DObjectText::Kv2DObjectText(const Kv2DContext& context, const RECT& rect, const KvFont& font,
                               const char* text, Align align, unsigned long colour)
    : colour(colour), text(text != nullptr ? text : ""), align(align), font(font), x(rect.left),
      y(rect.top), autoSize(false) {
    this->context = &context;
    const LONG dx = context.getOffsetX();
    const LONG dy = context.getOffsetY();
    // Offsets go into the area only. x and y keep the raw corner, which only fitArea reads;
    // fitArea never runs while autoSize is off, and setPosition replaces the corner.
    area.create(RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy});
}

Kv2DObjectText::Kv2DObjectText(const Kv2DContext& context, int x, int y, const KvFont& font,
                               const char* text, unsigned long colour)
    : colour(colour), text(text != nullptr ? text : ""), align(ALIGN_LEFT), font(font),
      x(context.getOffsetX() + x), y(context.getOffsetY() + y), autoSize(true) {
    this->context = &context;
    fitArea();
}

void Kv2DObjectText::fitArea() {
    HDC dc = kvw::GetDC(nullptr);
    HFONT previous = kvw::SelectObject(dc, static_cast<HFONT>(font));
    TEXTMETRICA metrics{};
    kvw::GetTextMetrics(dc, &metrics);
    SIZE extent{0, 0};
    kvw::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.length()), &extent);
    kvw::SelectObject(dc, previous);
    kvw::ReleaseDC(nullptr, dc);
    // Width drops the font's overhang: extent 80x16 with overhang 2 at (10, 20) gives 10,20 to
    // 88,36.
    area.create(RECT{x, y, x + extent.cx - metrics.tmOverhang, y + extent.cy});
}

void Kv2DObjectText::setText(const KvString& newText) {
    text = newText;
    if (autoSize) {
        fitArea();
    }
}

void Kv2DObjectText::setPosition(int newX, int newY) {
    const RECT r = area.getRectangle();
    x = context->getOffsetX() + newX;
    y = context->getOffsetY() + newY;
    // A 50x20 area moved to (5, 5) with offsets (10, 0) becomes 15,5 to 65,25.
    area.create(RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)});
}

void Kv2DObjectText::drawContent(Kv2DSurface& surface) {
    HDC dc = surface.getDC();
    if (dc == nullptr) {
        return;
    }
    HFONT previous = kvw::SelectObject(dc, static_cast<HFONT>(font));
    // A background colour is set, but the transparent mode below keeps it unpainted.
    kvw::SetBkColor(dc, 0xFFFFFF);
    kvw::SetTextColor(dc, static_cast<COLORREF>(colour));
    kvw::SetBkMode(dc, TRANSPARENT);
    if (const Kv2DRegion* clip = surface.getClipRegion()) {
        kvw::SelectClipRgn(dc, static_cast<const QRegion&>(*clip));
    }
    RECT r = area.getRectangle();
    kvw::DrawText(dc, text.c_str(), -1, &r, Kv2DGraphics::formatOf(align) | DT_WORDBREAK);
    kvw::SelectObject(dc, previous);
    surface.releaseDC();
}
