/*
 * Holds a shape as a QRegion along with its bounding rectangle. Hit tests and sizes ask the
 * QRegion. A RGNDATA block is built on the first conversion and kept in the mutable regionData
 * until setRegion, close, assignment or the destructor frees it. Subclasses set their shape
 * through setRegion, which also drops the stale block. Copies share the QRegion but each starts
 * with no block of its own.
 */
#include "kvbase/graphics/base/Kv2DRegion.h"

#include <algorithm>
#include <cstring>

#include "kvbase/core/KvMemory.h"

Kv2DRegion::Kv2DRegion() : regionData(nullptr) {}

// regionData starts null so that two regions never free the same block.
Kv2DRegion::Kv2DRegion(const Kv2DRegion& other)
    : regionData(nullptr), region(other.region), bounds(other.bounds) {}

Kv2DRegion& Kv2DRegion::operator=(const Kv2DRegion& other) {
    if (this != &other) {
        releaseData();
        region = other.region;
        bounds = other.bounds;
    }
    return *this;
}

Kv2DRegion::~Kv2DRegion() {
    releaseData();
}

bool Kv2DRegion::isPointIn(int x, int y) const {
    return region.contains(QPoint(x, y));
}

bool Kv2DRegion::isRectIn(const RECT& rect) const {
    // A rectangle without area covers no pixel, so it lies in no region.
    QRect r = toQRect(rect);
    // QRect::isEmpty is true for a zero width or height, so such a rectangle never intersects.
    return !r.isEmpty() && region.intersects(r);
}

bool Kv2DRegion::isRegionIn(const Kv2DRegion& other) const {
    return region.intersects(other.region);
}

void Kv2DRegion::getBoundingBox(RECT& box) const {
    if (region.isEmpty()) {
        box = RECT{0, 0, 0, 0};
        return;
    }
    QRect r = region.boundingRect();
    // QRect::right() is left + width - 1, so the exclusive RECT edge is left + width: QRect(10,
    // 20, 5, 5) becomes {10, 20, 15, 25}.
    box = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

KvULong Kv2DRegion::getWidth() const {
    return region.isEmpty() ? 0 : static_cast<KvULong>(region.boundingRect().width());
}

KvULong Kv2DRegion::getHeight() const {
    return region.isEmpty() ? 0 : static_cast<KvULong>(region.boundingRect().height());
}

Kv2DRegion::operator RGNDATA*() const {
    if (regionData != nullptr) {
        return regionData;
    }
    KvULong count = static_cast<KvULong>(region.rectCount());
    KvULong rectBytes = count * static_cast<KvULong>(sizeof(RECT));
    auto* data = static_cast<RGNDATA*>(
        KvMemory::allocMemory(static_cast<KvULong>(sizeof(RGNDATAHEADER)) + std::max<KvULong>(rectBytes, 1)));
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = count;
    data->rdh.nRgnSize = rectBytes;
    getBoundingBox(data->rdh.rcBound);
    char* out = data->Buffer;
    // Iterating a QRegion gives its rectangles, the same number that rectCount reported, so the
    // buffer fills exactly.
    for (const QRect& r : region) {
        RECT rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        std::memcpy(out, &rect, sizeof(RECT));
        out += sizeof(RECT);
    }
    regionData = data;
    return regionData;
}

QRect Kv2DRegion::toQRect(const RECT& rect) {
    // 64-bit sums: the edges of a RECT may lie anywhere in the 32-bit range.
    int64_t left = std::min(rect.left, rect.right);
    int64_t top = std::min(rect.top, rect.bottom);
    int64_t width = static_cast<int64_t>(std::max(rect.left, rect.right)) - left;
    int64_t height = static_cast<int64_t>(std::max(rect.top, rect.bottom)) - top;
    // A RECT from -2147483648 to 2147483647 spans 4294967295, which is cut to INT32_MAX so the int
    // cast keeps its sign.
    width = std::min<int64_t>(width, INT32_MAX);
    height = std::min<int64_t>(height, INT32_MAX);
    return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                 static_cast<int>(height));
}

void Kv2DRegion::close() {
    releaseData();
    region = QRegion();
    bounds = QRect();
}

void Kv2DRegion::setRegion(const QRegion& area) {
    releaseData();
    region = area;
    bounds = area.boundingRect();
}

void Kv2DRegion::releaseData() const {
    if (regionData != nullptr) {
        KvMemory::freeMemory(regionData);
        regionData = nullptr;
    }
}
