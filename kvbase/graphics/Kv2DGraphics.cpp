/*
 * Draws text into a device context. Each call first sets the colour, a transparent background and
 * the font, which stays selected afterwards, then draws either into a rectangle with an alignment
 * or from a point.
 */
#include "kvbase/graphics/Kv2DGraphics.h"

#include "kvbase/gui/platform/KvwDraw.h"

namespace {

void prepare(HDC dc, HFONT font, unsigned long colour) {
    kvw::SetTextColor(dc, static_cast<COLORREF>(colour));
    kvw::SetBkMode(dc, TRANSPARENT);
    kvw::SelectObject(dc, font);
}

} // namespace

unsigned int Kv2DGraphics::formatOf(int align) {
    switch (align) {
    case ALIGN_RIGHT: return DT_RIGHT;
    case ALIGN_CENTER: return DT_CENTER;
    // ALIGN_LEFT and any value outside the enum both end here.
    default: return DT_LEFT;
    }
}

void Kv2DGraphics::drawText(HDC dc, const RECT& area, const KvString& text, HFONT font,
                            unsigned long colour, TextAlign align) {
    prepare(dc, font, colour);
    // DrawText takes a writable rectangle, so it gets a copy and the caller's area is left as it
    // was.
    RECT r = area;
    kvw::DrawText(dc, text.c_str(), static_cast<int>(text.length()), &r, formatOf(align));
}

void Kv2DGraphics::drawText(HDC dc, int x, int y, const KvString& text, HFONT font,
                            unsigned long colour) {
    prepare(dc, font, colour);
    kvw::TextOut(dc, x, y, text.c_str(), static_cast<int>(text.length()));
}
