/*
 * Loads the image once at construction and stretches the whole image into a fixed rectangle on
 * each draw.
 */
#include "kvbase/graphics/Kv2DObjectBitmap.h"

#include "kvbase/graphics/Kv2DContext.h"

Kv2DObjectBitmap::Kv2DObjectBitmap(const Kv2DContext& context, int x, int y,
                                   const char* filename, float scaleX, float scaleY) {
    this->context = &context;
    image.create(context, filename);
    // Cut towards zero, as a float-to-integer conversion does.
    const long w = static_cast<long>(static_cast<float>(image.getWidth()) * scaleX);
    const long h = static_cast<long>(static_cast<float>(image.getHeight()) * scaleY);
    const LONG left = context.getOffsetX() + x;
    const LONG top = context.getOffsetY() + y;
    // Scales 0.5 and 1.5 on a 200x100 image, with offsets (10, 20) plus (5, 5), give the rectangle
    // 15,25 to 115,175.
    area.create(RECT{left, top, static_cast<LONG>(left + w), static_cast<LONG>(top + h)});
}

void Kv2DObjectBitmap::drawContent(Kv2DSurface& surface) {
    const RECT& r = area.getRectangle();
    // A zero or negative scale leaves an empty or inverted area, which draws nothing.
    if (r.right <= r.left || r.bottom <= r.top || image.getWidth() == 0 ||
        image.getHeight() == 0) {
        return;
    }
    RECT source;
    image.getArea(source);
    surface.draw(image, source, r);
}
