#ifndef KVBASE_GRAPHICS_KV2DOBJECTBITMAP_H
#define KVBASE_GRAPHICS_KV2DOBJECTBITMAP_H

#include "kvbase/graphics/Kv2DObject.h"
#include "kvbase/graphics/Kv2DSurfaceBitmap.h"
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"

// An image file shown stretched into its area: the image's size times the scales (cut towards
// zero) at (x, y) plus the context's offsets. Not interactive by nature: it answers every
// notification with false.
class Kv2DObjectBitmap : public Kv2DObject {
public:
    // The exceptions of loading the image pass through.
    Kv2DObjectBitmap(const Kv2DContext& context, int x, int y, const char* filename, float scaleX,
                     float scaleY);
    Kv2DObjectBitmap(const Kv2DObjectBitmap&) = delete;
    Kv2DObjectBitmap& operator=(const Kv2DObjectBitmap&) = delete;

    void drawContent(Kv2DSurface& surface) override;
    bool onNotification(Notify, unsigned long) override { return false; }
    const Kv2DRegion& getRegion() const override { return area; }

    const Kv2DSurfaceBitmap& getImage() const { return image; }

protected:
    Kv2DSurfaceBitmap image;
    Kv2DRegionRectangle area;
};

#endif
