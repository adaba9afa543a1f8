#ifndef KVBASE_GRAPHICS_KV2DBLITTER_H
#define KVBASE_GRAPHICS_KV2DBLITTER_H

#include <cstddef>

#include "kvbase/gui/KvWinTypes.h"

class QImage;

// Copies a rectangle of one Format_RGB32 image into a rectangle of another: row copies when the
// sizes match, nearest neighbour at pixel centres when they differ (destination column i of a
// w-wide rectangle reads source column left + (2i + 1) * srcW / (2w), rows alike). The mapping
// is taken from the rectangles as given; the source is then clipped to its image, the
// destination to its image, to bounds and to every clip rectangle. With a key, source pixels
// whose red, green and blue equal the key's are left out. Empty or inverted rectangles draw
// nothing. Rectangles: right and bottom exclusive. The caller holds whatever guards the images.
class Kv2DBlitter {
public:
    Kv2DBlitter() = delete;

    // clip: count rectangles in destination coordinates, or null for no clip list. The target
    // is written in place and never detached; source may be the target itself.
    static void blit(QImage& target, const RECT& targetArea, const QImage& source,
                     const RECT& sourceArea, const RECT& bounds, const RECT* clip, size_t count,
                     bool useKey, COLORREF key);

    // The pixel value a colour value (0x00BBGGRR) has in a Format_RGB32 image, alpha left out.
    static uint32_t toPixel(COLORREF color);
};

#endif
