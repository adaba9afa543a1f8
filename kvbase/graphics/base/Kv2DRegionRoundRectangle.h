#ifndef KVBASE_GRAPHICS_BASE_KV2DREGIONROUNDRECTANGLE_H
#define KVBASE_GRAPHICS_BASE_KV2DREGIONROUNDRECTANGLE_H

#include "kvbase/graphics/base/Kv2DRegion.h"

// A rectangle whose corners are quarters of an ellipse of ellipseWidth x ellipseHeight; an
// ellipse larger than the rectangle is cut to its size, so the widest corners make an ellipse.
class Kv2DRegionRoundRectangle : public Kv2DRegion {
public:
    Kv2DRegionRoundRectangle();
    Kv2DRegionRoundRectangle(const RECT& rect, KvULong ellipseWidth, KvULong ellipseHeight);
    // Makes the shape again from other's rectangle and ellipse sizes.
    Kv2DRegionRoundRectangle(const Kv2DRegionRoundRectangle& other);
    Kv2DRegionRoundRectangle& operator=(const Kv2DRegionRoundRectangle& other);
    ~Kv2DRegionRoundRectangle() override;

    Type getType() const override { return REGION_ROUND_RECTANGLE; }

    void create(const RECT& rect, KvULong ellipseWidth, KvULong ellipseHeight);
    const RECT& getRectangle() const { return rectangle; }
    // As given to create.
    KvULong getEllipseWidth() const { return ellipseWidth; }
    KvULong getEllipseHeight() const { return ellipseHeight; }

protected:
    void close();

private:
    RECT rectangle;
    KvULong ellipseWidth;
    KvULong ellipseHeight;
};

#endif
