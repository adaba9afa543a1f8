#ifndef KVBASE_GRAPHICS_BASE_KV2DREGIONELLIPSE_H
#define KVBASE_GRAPHICS_BASE_KV2DREGIONELLIPSE_H

#include "kvbase/graphics/base/Kv2DRegion.h"

// The ellipse inside a (normalised) bounding rectangle.
class Kv2DRegionEllipse : public Kv2DRegion {
public:
    Kv2DRegionEllipse();
    explicit Kv2DRegionEllipse(const RECT& rect);
    // Makes the shape again from other's bounding rectangle.
    Kv2DRegionEllipse(const Kv2DRegionEllipse& other);
    Kv2DRegionEllipse& operator=(const Kv2DRegionEllipse& other);
    ~Kv2DRegionEllipse() override;

    Type getType() const override { return REGION_ELLIPSE; }

    void create(const RECT& rect);
    const RECT& getEllipseRectangle() const { return rectangle; }

protected:
    void close();

private:
    RECT rectangle;
};

#endif
