#ifndef KVBASE_GRAPHICS_KV2DSURFACEPRIMARY_H
#define KVBASE_GRAPHICS_KV2DSURFACEPRIMARY_H

#include "kvbase/graphics/Kv2DSurface.h"

class Kv2DSurfaceOffscreen;

// What a context's window shows. Its coordinates are the adapter's, like the screen it stands
// for: its area is the context's area, and blits and its device context are moved by the
// area's top-left corner and clipped to it. Its pixels have the window's client size (a new
// size applies at the next write; the new part is black). With back buffers the images form a
// chain that flip rotates; the window shows the front after each paint. A write into the front
// asks the window for a repaint of what changed; flips faster than paints drop frames.
class Kv2DSurfacePrimary : public Kv2DSurface {
public:
    Kv2DSurfacePrimary();
    ~Kv2DSurfacePrimary() override;

    // Closes, then makes the front and backBuffers back buffers for context's window. Throws
    // KvDirectXException "Cannot create primary surface." (FAILED for a context without
    // device or window, OUT_OF_MEMORY beyond the size limits).
    void create(const Kv2DContext& context, KvULong backBuffers);
    // Stops presenting, then as Kv2DSurface::close.
    void close();

    // The back buffer shows, the old front becomes the last back buffer. Any thread. The
    // result is not reported (nothing happens without back buffers).
    void flip();
    // target refers to the first back buffer from now on (it follows the flips). A lost chain
    // is restored as long as restoring works. Throws KvDirectXException "Cannot get attached
    // surface" with the result code: NO_BACK_BUFFER without back buffers, FAILED when closed,
    // the restore's result when restoring fails.
    void getBackBuffer(Kv2DSurfaceOffscreen& target);

    // The context's area; untouched without a context.
    void getArea(RECT& area) const override;
    // 0 without a context.
    KvULong getWidth() const override;
    KvULong getHeight() const override;

protected:
    bool getImageArea(RECT& area) const override;
};

#endif
