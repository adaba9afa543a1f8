/*
 * Gives displayed objects their default geometry: hit tests, width and height all come from the
 * region the subclass returns, and moving does nothing unless overridden.
 */
#include "kvbase/graphics/Kv2DObject.h"

#include <QRegion>

#include "kvbase/graphics/base/Kv2DRegion.h"

Kv2DObject::Kv2DObject() : hoverCount(0), visible(true), interaction(true), context(nullptr) {}

void Kv2DObject::setPosition(int, int) {}

bool Kv2DObject::isPointIn(int x, int y) const {
    const Kv2DRegion& region = getRegion();
    return region.isPointInBounds(x, y) && region.isPointIn(x, y);
}

unsigned long Kv2DObject::getWidth() const {
    return getRegion().getWidth();
}

unsigned long Kv2DObject::getHeight() const {
    return getRegion().getHeight();
}
