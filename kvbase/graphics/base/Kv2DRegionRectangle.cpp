/*
 * Rectangle region: create keeps the RECT as given and sets the QRegion of its normalised form.
 * Copy and assignment rebuild from the stored RECT, and close zeroes it.
 */
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"

Kv2DRegionRectangle::Kv2DRegionRectangle() : rectangle{0, 0, 0, 0} {}

Kv2DRegionRectangle::Kv2DRegionRectangle(const RECT& rect) : rectangle{0, 0, 0, 0} {
    create(rect);
}

Kv2DRegionRectangle::Kv2DRegionRectangle(const Kv2DRegionRectangle& other)
    : Kv2DRegion(), rectangle{0, 0, 0, 0} {
    create(other.rectangle);
}

Kv2DRegionRectangle& Kv2DRegionRectangle::operator=(const Kv2DRegionRectangle& other) {
    if (this != &other) {
        create(other.rectangle);
    }
    return *this;
}

Kv2DRegionRectangle::~Kv2DRegionRectangle() = default;

void Kv2DRegionRectangle::create(const RECT& rect) {
    rectangle = rect;
    // An inverted {10, 10, 0, 0} becomes QRect(0, 0, 10, 10); getRectangle still returns the
    // inverted form.
    setRegion(QRegion(toQRect(rect)));
}

void Kv2DRegionRectangle::close() {
    Kv2DRegion::close();
    rectangle = RECT{0, 0, 0, 0};
}
