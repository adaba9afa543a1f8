/*
 * Ellipse region: create keeps the rectangle as given and builds the QRegion ellipse inside its
 * normalised form. Copy and assignment rebuild the shape from the stored rectangle, and close
 * clears both.
 */
#include "kvbase/graphics/base/Kv2DRegionEllipse.h"

Kv2DRegionEllipse::Kv2DRegionEllipse() : rectangle{0, 0, 0, 0} {}

Kv2DRegionEllipse::Kv2DRegionEllipse(const RECT& rect) : rectangle{0, 0, 0, 0} {
    create(rect);
}

Kv2DRegionEllipse::Kv2DRegionEllipse(const Kv2DRegionEllipse& other)
    : Kv2DRegion(), rectangle{0, 0, 0, 0} {
    create(other.rectangle);
}

Kv2DRegionEllipse& Kv2DRegionEllipse::operator=(const Kv2DRegionEllipse& other) {
    if (this != &other) {
        create(other.rectangle);
    }
    return *this;
}

Kv2DRegionEllipse::~Kv2DRegionEllipse() = default;

void Kv2DRegionEllipse::create(const RECT& rect) {
    rectangle = rect;
    setRegion(QRegion(toQRect(rect), QRegion::Ellipse));
}

void Kv2DRegionEllipse::close() {
    Kv2DRegion::close();
    rectangle = RECT{0, 0, 0, 0};
}
