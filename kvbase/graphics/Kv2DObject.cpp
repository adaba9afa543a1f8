#include "kvbase/graphics/Kv2DObject.h"

#include <QRegion>

#include "kvbase/graphics/base/Kv2DRegion.h"

Kv2DObject::Kv2DObject() : hoverCount(0), visible(true), interaction(true), context(nullptr) {}

void Kv2DObject::setPosition(int, int) {}

bool Kv2DObject::isPointIn(int x, int y) const {
    const Kv2DRegion& region = getRegion();
    // Compared here rather than through QRect::contains, which is a call of its own per object.
    const QRect box = static_cast<const QRegion&>(region).boundingRect();
    if (x < box.left() || x > box.right() || y < box.top() || y > box.bottom()) {
        return false;
    }
    return region.isPointIn(x, y);
}

unsigned long Kv2DObject::getWidth() const {
    return getRegion().getWidth();
}

unsigned long Kv2DObject::getHeight() const {
    return getRegion().getHeight();
}
