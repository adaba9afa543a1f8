#ifndef KVBASE_GRAPHICS_KV2DSURFACEBITMAP_H
#define KVBASE_GRAPHICS_KV2DSURFACEBITMAP_H

#include "kvbase/core/KvString.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"

class KvBitmap;

// An offscreen surface painted from an image file, with the image's transparent colour as its
// colour key. The file must stay readable: a lost surface is painted from it again.
class Kv2DSurfaceBitmap : public Kv2DSurfaceOffscreen {
public:
    Kv2DSurfaceBitmap();
    ~Kv2DSurfaceBitmap() override;

    // Closes, then a surface of the image's size with the image drawn at 0, 0. An unreadable
    // image throws KvBitmapException and leaves the surface closed.
    void create(const Kv2DContext& context, const char* filename);
    // Reads the file again and paints it onto the same pixels.
    void reloadContent() override;
    const KvString& getFilename() const { return filename; }

private:
    void paint(const KvBitmap& bitmap);

    KvString filename;
};

#endif
