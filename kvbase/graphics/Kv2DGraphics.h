#ifndef KVBASE_GRAPHICS_KV2DGRAPHICS_H
#define KVBASE_GRAPHICS_KV2DGRAPHICS_H

#include "kvbase/core/KvString.h"
#include "kvbase/gui/KvWinTypes.h"

// Text drawing into a device context, and the base of graphics that draw into one they hold
// (not owned). The static functions use the context on the calling thread; whoever holds the
// context keeps other threads away from it.
class Kv2DGraphics {
public:
    enum TextAlign {
        ALIGN_LEFT = 1,
        ALIGN_RIGHT = 2,
        ALIGN_CENTER = 3,
    };

    explicit Kv2DGraphics(HDC dc = nullptr) : dc(dc) {}
    Kv2DGraphics(const Kv2DGraphics&) = default;
    Kv2DGraphics& operator=(const Kv2DGraphics&) = default;
    virtual ~Kv2DGraphics() = default;

    operator HDC() const { return dc; }

    // Draws the graphic into the held context.
    virtual void render() = 0;

    // The text's bytes in area, one line per line feed, transparent background. The font stays
    // selected in dc. Other alignments are left.
    static void drawText(HDC dc, const RECT& area, const KvString& text, HFONT font,
                         unsigned long colour, TextAlign align);
    // The text's cell starts at (x, y).
    static void drawText(HDC dc, int x, int y, const KvString& text, HFONT font,
                         unsigned long colour);

    // DT_LEFT, DT_RIGHT or DT_CENTER for an alignment; left for unknown values.
    static unsigned int formatOf(int align);

protected:
    HDC dc;
};

#endif
