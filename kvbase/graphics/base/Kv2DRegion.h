#ifndef KVBASE_GRAPHICS_BASE_KV2DREGION_H
#define KVBASE_GRAPHICS_BASE_KV2DREGION_H

#include <QRegion>

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

// An area for hit tests and clipping. Right and bottom edges lie outside, as for every RECT of
// the window system. A region is used by one thread at a time.
//
// The region data block (operator RGNDATA*) is made on first request and kept until the shape
// is made again; the pointer belongs to the region.
class Kv2DRegion {
public:
    enum Type {
        REGION_RECTANGLE = 0,
        REGION_ROUND_RECTANGLE = 1,
        REGION_ELLIPSE = 2,
        REGION_POLYGON = 3,
    };

    Kv2DRegion();
    // The area is shared (QRegion copies on write); each copy makes its own region data.
    Kv2DRegion(const Kv2DRegion& other);
    Kv2DRegion& operator=(const Kv2DRegion& other);
    virtual ~Kv2DRegion();

    virtual Type getType() const = 0;

    bool isPointIn(int x, int y) const;
    // The bounding box alone, kept with the area: hit tests over many objects ask this first
    // and most points lie outside most boxes.
    bool isPointInBounds(int x, int y) const {
        return x >= bounds.left() && x <= bounds.right() && y >= bounds.top() &&
               y <= bounds.bottom();
    }
    // True when any part of rect (normalised) lies in the region.
    bool isRectIn(const RECT& rect) const;
    bool isRegionIn(const Kv2DRegion& other) const;

    // All zero for an empty region.
    void getBoundingBox(RECT& box) const;
    KvULong getWidth() const;
    KvULong getHeight() const;

    operator const QRegion&() const { return region; }
    // The header (32 bytes, RDH_RECTANGLES) and the region's rectangles; never null.
    operator RGNDATA*() const;

    // The normalised rectangle: left <= right, top <= bottom.
    static QRect toQRect(const RECT& rect);

protected:
    // Releases region data and area.
    void close();
    // Replaces the area; drops the region data.
    void setRegion(const QRegion& area);

private:
    void releaseData() const;

    mutable RGNDATA* regionData;
    QRegion region;
    QRect bounds;
};

#endif
