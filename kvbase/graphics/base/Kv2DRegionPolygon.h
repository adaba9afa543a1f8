#ifndef KVBASE_GRAPHICS_BASE_KV2DREGIONPOLYGON_H
#define KVBASE_GRAPHICS_BASE_KV2DREGIONPOLYGON_H

#include "kvbase/graphics/base/Kv2DRegion.h"

// A closed polygon, filled by winding (a point inside any loop is in). Fewer than three points
// cover nothing.
class Kv2DRegionPolygon : public Kv2DRegion {
public:
    Kv2DRegionPolygon();
    Kv2DRegionPolygon(const POINT* points, KvULong count);
    // Makes the shape again from other's points.
    Kv2DRegionPolygon(const Kv2DRegionPolygon& other);
    Kv2DRegionPolygon& operator=(const Kv2DRegionPolygon& other);
    ~Kv2DRegionPolygon() override;

    Type getType() const override { return REGION_POLYGON; }

    // The points are copied; null points count as none.
    void create(const POINT* points, KvULong count);
    // The copy made by create; null without points.
    const POINT* getPoints() const { return points; }
    KvULong getPointCount() const { return pointCount; }

protected:
    void close();

private:
    void releasePoints();

    POINT* points;
    KvULong pointCount;
};

#endif
