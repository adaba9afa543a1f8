#ifndef KVBASE_GRAPHICS_BASE_KV2DREGIONRECTANGLE_H
#define KVBASE_GRAPHICS_BASE_KV2DREGIONRECTANGLE_H

#include "kvbase/graphics/base/Kv2DRegion.h"

// A rectangle; an inverted one is turned the right way round, an empty one covers nothing.
class Kv2DRegionRectangle : public Kv2DRegion {
public:
    Kv2DRegionRectangle();
    explicit Kv2DRegionRectangle(const RECT& rect);
    // Makes the shape again from other's rectangle.
    Kv2DRegionRectangle(const Kv2DRegionRectangle& other);
    Kv2DRegionRectangle& operator=(const Kv2DRegionRectangle& other);
    ~Kv2DRegionRectangle() override;

    Type getType() const override { return REGION_RECTANGLE; }

    void create(const RECT& rect);
    // As given to create.
    const RECT& getRectangle() const { return rectangle; }

protected:
    void close();

private:
    RECT rectangle;
};

#endif
