/*
 * Round-rectangle region: create keeps the arguments as given, clamps the corner ellipse to the
 * normalised rectangle, and builds the area as the union of two straight bands and four corner
 * ellipses. Copy and assignment rebuild from the stored values, and close zeroes them.
 */
#include "kvbase/graphics/base/Kv2DRegionRoundRectangle.h"

#include <algorithm>

Kv2DRegionRoundRectangle::Kv2DRegionRoundRectangle()
    : rectangle{0, 0, 0, 0}, ellipseWidth(0), ellipseHeight(0) {}

Kv2DRegionRoundRectangle::Kv2DRegionRoundRectangle(const RECT& rect, KvULong ellipseWidth,
                                                   KvULong ellipseHeight)
    : rectangle{0, 0, 0, 0}, ellipseWidth(0), ellipseHeight(0) {
    create(rect, ellipseWidth, ellipseHeight);
}

Kv2DRegionRoundRectangle::Kv2DRegionRoundRectangle(const Kv2DRegionRoundRectangle& other)
    : Kv2DRegion(), rectangle{0, 0, 0, 0}, ellipseWidth(0), ellipseHeight(0) {
    create(other.rectangle, other.ellipseWidth, other.ellipseHeight);
}

Kv2DRegionRoundRectangle& Kv2DRegionRoundRectangle::operator=(const Kv2DRegionRoundRectangle& other) {
    if (this != &other) {
        create(other.rectangle, other.ellipseWidth, other.ellipseHeight);
    }
    return *this;
}

Kv2DRegionRoundRectangle::~Kv2DRegionRoundRectangle() = default;

void Kv2DRegionRoundRectangle::create(const RECT& rect, KvULong width, KvULong height) {
    rectangle = rect;
    ellipseWidth = width;
    ellipseHeight = height;
    QRect r = toQRect(rect);
    // The corner ellipse is clamped to the rectangle: an ellipse width of 200 on a 100-wide
    // rectangle becomes 100, so two corners meet and the side is one half-ellipse.
    int w = static_cast<int>(std::min<int64_t>(width, r.width()));
    int h = static_cast<int>(std::min<int64_t>(height, r.height()));
    // A zero-sized corner or an empty rectangle falls back to the plain rectangle.
    if (r.isEmpty() || w == 0 || h == 0) {
        setRegion(QRegion(r));
        return;
    }
    // The straight parts, then one quarter of the corner ellipse in each corner.
    QRegion area(r.adjusted(w / 2, 0, -(w / 2), 0));
    area += QRegion(r.adjusted(0, h / 2, 0, -(h / 2)));
    int right = r.left() + r.width() - w;
    int bottom = r.top() + r.height() - h;
    area += QRegion(QRect(r.left(), r.top(), w, h), QRegion::Ellipse);
    area += QRegion(QRect(right, r.top(), w, h), QRegion::Ellipse);
    area += QRegion(QRect(r.left(), bottom, w, h), QRegion::Ellipse);
    area += QRegion(QRect(right, bottom, w, h), QRegion::Ellipse);
    setRegion(area);
}

void Kv2DRegionRoundRectangle::close() {
    Kv2DRegion::close();
    rectangle = RECT{0, 0, 0, 0};
    ellipseWidth = 0;
    ellipseHeight = 0;
}
