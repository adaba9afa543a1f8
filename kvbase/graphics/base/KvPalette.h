#ifndef KVBASE_GRAPHICS_BASE_KVPALETTE_H
#define KVBASE_GRAPHICS_BASE_KVPALETTE_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

// A logical colour palette of up to 256 entries (version 0x300, one spare zeroed entry after
// the last) and the palette handle made from it; both owned. Copies duplicate both. A palette
// is used by one thread at a time.
//
// Failures throw KvPaletteException (id -1): "Invalid color deept." for more than 8 bits per
// pixel, "To many colors." for 257 or more colours, "Invalid palette index." for an index past
// the end, "Cannot create palette." when no handle can be made.
class KvPalette {
public:
    KvPalette();
    KvPalette(const KvPalette& other);
    KvPalette& operator=(const KvPalette& other);
    ~KvPalette();

    // count black entries; what existed is released first, also when the checks fail.
    void create(KvULong count, KvULong bpp);
    // Blue, green and red of each colour; flags 0.
    void create(const RGBQUAD* colors, KvULong count, KvULong bpp);
    void setColor(KvULong index, const RGBQUAD& color);
    // Blue, green and red; the reserved byte stays as it was.
    void getColor(KvULong index, RGBQUAD& color);

    KvULong getBPP() const { return bpp; }
    KvULong getColorCount() const { return logPalette != nullptr ? logPalette->palNumEntries : 0; }

    operator HPALETTE() const { return handle; }
    // The first entry of the logical palette; null without one.
    operator PALETTEENTRY*() const;

    void close();

private:
    void alloc(KvULong count, KvULong bpp);
    void makeHandle();
    void duplicate(const KvPalette& other);
    void initialize();

    KvULong bpp;
    LOGPALETTE* logPalette;
    HPALETTE handle;
};

#endif
