/*
 * Polygon region: create copies the caller's points into a KvMemory block this object owns, builds
 * a winding-fill QRegion from them, and only then frees the previous copy. Copy and assignment
 * rebuild from the other polygon's copy, and the destructor and close free the block.
 */
#include "kvbase/graphics/base/Kv2DRegionPolygon.h"

#include <QPolygon>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvMemory.h"

Kv2DRegionPolygon::Kv2DRegionPolygon() : points(nullptr), pointCount(0) {}

Kv2DRegionPolygon::Kv2DRegionPolygon(const POINT* points, KvULong count)
    : points(nullptr), pointCount(0) {
    create(points, count);
}

Kv2DRegionPolygon::Kv2DRegionPolygon(const Kv2DRegionPolygon& other)
    : Kv2DRegion(), points(nullptr), pointCount(0) {
    create(other.points, other.pointCount);
}

Kv2DRegionPolygon& Kv2DRegionPolygon::operator=(const Kv2DRegionPolygon& other) {
    if (this != &other) {
        create(other.points, other.pointCount);
    }
    return *this;
}

Kv2DRegionPolygon::~Kv2DRegionPolygon() {
    releasePoints();
}

void Kv2DRegionPolygon::create(const POINT* given, KvULong count) {
    if (given == nullptr) {
        count = 0;
    }
    POINT* copy = nullptr;
    QPolygon polygon;
    // With too many points this throws before anything changes, so the old polygon stays whole.
    if (count > UINT32_MAX / sizeof(POINT)) {
        // The byte count would not fit the allocator's 32-bit size.
        errno = ENOMEM;
        throw KvMemoryException("Out of memory. Cannot alloc polygon points.", -2);
    }
    if (count > 0) {
        copy = static_cast<POINT*>(KvMemory::allocMemory(count * static_cast<KvULong>(sizeof(POINT))));
        std::memcpy(copy, given, count * sizeof(POINT));
        polygon.reserve(static_cast<qsizetype>(count));
        for (KvULong i = 0; i < count; i++) {
            polygon.append(QPoint(copy[i].x, copy[i].y));
        }
    }
    // The old points are freed only after the new copy exists, so create(getPoints(),
    // getPointCount()) works, and a failing allocation leaves the old shape in place.
    releasePoints();
    points = copy;
    pointCount = count;
    // One or two points are still stored and returned by getPoints, but they cover no area.
    setRegion(count >= 3 ? QRegion(polygon, Qt::WindingFill) : QRegion());
}

void Kv2DRegionPolygon::close() {
    Kv2DRegion::close();
    releasePoints();
}

void Kv2DRegionPolygon::releasePoints() {
    if (points != nullptr) {
        KvMemory::freeMemory(points);
        points = nullptr;
    }
    pointCount = 0;
}
