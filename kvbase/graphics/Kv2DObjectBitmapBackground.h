#ifndef KVBASE_GRAPHICS_KV2DOBJECTBITMAPBACKGROUND_H
#define KVBASE_GRAPHICS_KV2DOBJECTBITMAPBACKGROUND_H

#include "kvbase/graphics/Kv2DObjectBitmap.h"

// An image covering the whole context: drawn at its natural size at the context's offsets, its
// region the context's area there. Never takes part in hit tests.
class Kv2DObjectBitmapBackground : public Kv2DObjectBitmap {
public:
    Kv2DObjectBitmapBackground(const Kv2DContext& context, const char* filename);

    void drawContent(Kv2DSurface& surface) override;
};

#endif
