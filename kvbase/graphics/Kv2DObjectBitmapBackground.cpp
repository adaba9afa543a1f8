/*
 * Replaces the bitmap's scaled area with the context's full extent, so hit regions and
 * invalidation cover the context, while drawing copies the image unscaled at the offsets.
 */
#include "kvbase/graphics/Kv2DObjectBitmapBackground.h"

#include "kvbase/graphics/Kv2DContext.h"

Kv2DObjectBitmapBackground::Kv2DObjectBitmapBackground(const Kv2DContext& context,
                                                       const char* filename)
    : Kv2DObjectBitmap(context, 0, 0, filename, 1.0f, 1.0f) {
    RECT a;
    context.getArea(a);
    const LONG left = context.getOffsetX();
    const LONG top = context.getOffsetY();
    area.create(RECT{left, top, left + (a.right - a.left), top + (a.bottom - a.top)});
    // Set here because the base constructor leaves interaction on.
    interaction = false;
}

void Kv2DObjectBitmapBackground::drawContent(Kv2DSurface& surface) {
    if (image.getWidth() == 0 || image.getHeight() == 0) {
        return;
    }
    surface.draw(image, context->getOffsetX(), context->getOffsetY());
}
