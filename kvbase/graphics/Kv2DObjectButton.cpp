/*
 * Parses a button's text into a plain label or one or two image names, loading everything before
 * any member changes. Drawing takes the surface's context, applies its clip, frames the area with
 * the hover or normal pen, then centres the label or the current image. Notifications only toggle
 * hover.
 */
#include "kvbase/graphics/Kv2DObjectButton.h"

#include <QRegion>

#include <charconv>
#include <cstring>

#include "kvbase/graphics/Kv2DContext.h"
#include "kvbase/graphics/Kv2DSurface.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/graphics/base/Kv2DRegion.h"
#include "kvbase/gui/platform/KvwDraw.h"

namespace {

// "%f:%f" in the C locale whatever the program's locale is; what cannot be read keeps its
// value.
void readScales(const KvString& text, float& x, float& y) {
    const char* p = text.c_str();
    const char* end = p + text.length();
    float first;
    auto r = std::from_chars(p, end, first);
    // from_chars does not skip leading spaces or accept a plus sign, so " 0.5" leaves both scales
    // as they were.
    if (r.ec != std::errc()) {
        return;
    }
    x = first;
    // "0.5" and "0.5;2" set only x; "0.5:abc" also keeps y, because the second parse fails.
    if (r.ptr == end || *r.ptr != ':') {
        return;
    }
    float second;
    if (std::from_chars(r.ptr + 1, end, second).ec == std::errc()) {
        y = second;
    }
}

} // namespace

Kv2DObjectButton::Kv2DObjectButton(const Kv2DContext& context, int x, int y, const Cfg& cfg,
                                   const char* text, unsigned long width, unsigned long height)
    : cfg(&cfg), onlyText(false), hover(false), scaleX(1.0f), scaleY(1.0f) {
    this->context = &context;
    setText(text);
    // Zero takes the Cfg's size: width 0 with defaultWidth 120, at x 10 and offset 5, spans 15 to
    // 135.
    if (width == 0) {
        width = cfg.defaultWidth;
    }
    if (height == 0) {
        height = cfg.defaultHeight;
    }
    const LONG left = context.getOffsetX() + x;
    const LONG top = context.getOffsetY() + y;
    area.create(RECT{left, top, static_cast<LONG>(left + static_cast<long>(width)),
                     static_cast<LONG>(top + static_cast<long>(height))});
}

Kv2DObjectButton::~Kv2DObjectButton() = default;

void Kv2DObjectButton::setText(const char* newText) {
    KvString given(newText != nullptr ? newText : "");
    std::unique_ptr<KvBitmap> normal, hovered;
    float sx = scaleX, sy = scaleY;
    // Only a leading '$' or '!' names images; any other text, null or empty included, is drawn as
    // text and clears both images.
    if (!given.isEmpty() && (given[0] == '$' || given[0] == '!')) {
        KvString rest;
        given.substring(1, rest);
        if (given[0] == '$') {
            // '$' resets the scales to 1:1 rather than keeping the previous ones.
            sx = sy = 1.0f;
        } else {
            KvString scales, names;
            // With no comma after the scales, all of rest is read as image names and the previous
            // scales stay.
            if (rest.split(",", scales, names, true)) {
                readScales(scales, sx, sy);
                rest = names;
            }
        }
        KvString first, second;
        // With one name the hover slot stays null, and hovering then shows the normal image.
        if (rest.split(",", first, second, true)) {
            // A throwing load leaves only these locals to unwind, which is how the members stay
            // untouched.
            normal = std::make_unique<KvBitmap>(first.c_str());
            hovered = std::make_unique<KvBitmap>(second.c_str());
        } else {
            normal = std::make_unique<KvBitmap>(rest.c_str());
        }
    }
    // Everything loaded: only now does the button change.
    text = given;
    images[0] = std::move(normal);
    images[1] = std::move(hovered);
    scaleX = sx;
    scaleY = sy;
}

const KvBitmap* Kv2DObjectButton::getBitmap(unsigned long index) const {
    return index < 2 ? images[index].get() : nullptr;
}

bool Kv2DObjectButton::onNotification(Notify notify, unsigned long) {
    switch (notify) {
    case NOTIFY_ENTER: hover = true; return true;
    case NOTIFY_LEAVE: hover = false; return true;
    default: return false;
    }
}

void Kv2DObjectButton::drawContent(Kv2DSurface& surface) {
    HDC dc = surface.getDC();
    if (dc == nullptr) {
        return;
    }
    if (const Kv2DRegion* clip = surface.getClipRegion()) {
        kvw::SelectClipRgn(dc, static_cast<const QRegion&>(*clip));
    }
    const RECT r = area.getRectangle();
    if (!onlyText) {
        kvw::SelectObject(dc, hover ? cfg->hoverPen : cfg->pen);
        kvw::SelectObject(dc, cfg->brush);
        if (cfg->shape == SHAPE_RECTANGLE) {
            kvw::Rectangle(dc, r.left, r.top, r.right, r.bottom);
        } else if (cfg->shape == SHAPE_ROUND_RECTANGLE) {
            kvw::RoundRect(dc, r.left, r.top, r.right, r.bottom, 10, 10);
        }
    }
    const long areaW = r.right - r.left;
    const long areaH = r.bottom - r.top;
    if (images[0] == nullptr) {
        HFONT previous = kvw::SelectObject(dc, static_cast<HFONT>(cfg->font));
        kvw::SetBkMode(dc, TRANSPARENT);
        kvw::SetTextColor(dc, cfg->textColour);
        RECT measure = r;
        // DT_CALCRECT only measures; its return is the wrapped text's height.
        const int t = kvw::DrawText(dc, text.c_str(), -1, &measure,
                                    DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        RECT place = r;
        // A text taller than the area starts at its top rather than above it.
        if (areaH > t) {
            place.top += static_cast<LONG>((areaH - t) / 2);
        }
        kvw::DrawText(dc, text.c_str(), -1, &place, DT_WORDBREAK | DT_CENTER);
        kvw::SelectObject(dc, previous);
        surface.releaseDC();
        return;
    }
    const KvBitmap& image = hover && images[1] != nullptr ? *images[1] : *images[0];
    const long imageW = static_cast<long>(image.getWidth());
    const long imageH = static_cast<long>(image.getHeight());
    // Nothing to fit into, or nothing to fit: drawing would divide by zero.
    if (imageW > 0 && imageH > 0 && areaW > 0 && areaH > 0) {
        // Zero means fit: the smaller ratio goes into both scales and is kept, so this runs once.
        // Area 100x50 and image 200x200 give 0.5 and 0.25, so the image draws 50x50, starting 25
        // px from the left.
        if (scaleX == 0.0f) {
            scaleX = static_cast<float>(areaW) / static_cast<float>(imageW);
            scaleY = static_cast<float>(areaH) / static_cast<float>(imageH);
            scaleX = scaleY = scaleX < scaleY ? scaleX : scaleY;
        }
        const long w = static_cast<long>(static_cast<float>(imageW) * scaleX);
        const long h = static_cast<long>(static_cast<float>(imageH) * scaleY);
        const LONG left = static_cast<LONG>(r.left + (areaW - w) / 2);
        const LONG top = static_cast<LONG>(r.top + (areaH - h) / 2);
        // The whole image is the source; the target is centred, and scales above the fit let it
        // overhang the area.
        image.toDevice(dc, RECT{left, top, static_cast<LONG>(left + w), static_cast<LONG>(top + h)},
                       RECT{0, 0, static_cast<LONG>(imageW), static_cast<LONG>(imageH)});
    }
    // Released on every path after a context was obtained, including when no image fit.
    surface.releaseDC();
}
