#ifndef KVBASE_GRAPHICS_KV2DSURFACEOFFSCREEN_H
#define KVBASE_GRAPHICS_KV2DSURFACEOFFSCREEN_H

#include "kvbase/graphics/Kv2DSurface.h"

// A surface of its own size, black when made; or, through Kv2DSurfacePrimary::getBackBuffer,
// a primary surface's back buffer.
class Kv2DSurfaceOffscreen : public Kv2DSurface {
public:
    Kv2DSurfaceOffscreen();
    ~Kv2DSurfaceOffscreen() override;

    // Closes, then makes width x height pixels on context's device. Throws KvDirectXException
    // "Cannot create offscreen surface." with INVALID_ARGUMENTS for an empty side, with
    // OUT_OF_MEMORY over 32767 pixels a side or 256 MiB (nothing is allocated), with FAILED for
    // a closed context.
    void create(const Kv2DContext& context, KvULong width, KvULong height);
    // The size of context's area.
    void create(const Kv2DContext& context);
    // As Kv2DSurface::close; the size becomes 0.
    void close();

    // {0, 0, width, height}.
    void getArea(RECT& area) const override;
    // The size given to create; a back buffer has the size of its chain as of now.
    KvULong getWidth() const override;
    KvULong getHeight() const override;

protected:
    KvULong width;
    KvULong height;
};

#endif
