/*
 * Makes surfaces that own one black image of a given size, and reads the size from the image for
 * back buffers that borrow a primary chain's slot.
 */
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"

#include <QImage>

#include <mutex>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DContext.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/graphics/Kv2DSurfaceMemory.h"

Kv2DSurfaceOffscreen::Kv2DSurfaceOffscreen() : width(0), height(0) {}

Kv2DSurfaceOffscreen::~Kv2DSurfaceOffscreen() = default;

// close runs before anything can throw, so a failed create leaves the surface closed. Without a
// device no memory is made and result stays FAILED.
void Kv2DSurfaceOffscreen::create(const Kv2DContext& c, KvULong w, KvULong h) {
    close();
    int32_t result = Kv2DResult::FAILED;
    std::shared_ptr<Kv2DSurfaceMemory> m;
    if (c.getDevice() != nullptr) {
        m = Kv2DSurfaceMemory::create(w, h, 1, result);
    }
    if (m == nullptr) {
        throw KvDirectXException("Cannot create offscreen surface.", result);
    }
    init(c, std::move(m), 0);
    width = w;
    height = h;
}

void Kv2DSurfaceOffscreen::close() {
    Kv2DSurface::close();
    width = 0;
    height = 0;
}

void Kv2DSurfaceOffscreen::create(const Kv2DContext& c) {
    RECT area{};
    c.getArea(area);
    // An empty or inverted extent gives 0, which create then rejects with INVALID_ARGUMENTS.
    auto side = [](LONG from, LONG to) { return to > from ? static_cast<KvULong>(to - from) : 0u; };
    create(c, side(area.left, area.right), side(area.top, area.bottom));
}

void Kv2DSurfaceOffscreen::getArea(RECT& area) const {
    area = RECT{0, 0, static_cast<LONG>(getWidth()), static_cast<LONG>(getHeight())};
}

// Zero width marks a back buffer, since getBackBuffer closes the target before init; the size is
// then read from the image, which follows resizes.
KvULong Kv2DSurfaceOffscreen::getWidth() const {
    if (width != 0 || memory == nullptr) {
        return width;
    }
    std::lock_guard<std::recursive_mutex> lock(memory->getMutex());
    return static_cast<KvULong>(memory->image(slot).width());
}

KvULong Kv2DSurfaceOffscreen::getHeight() const {
    if (height != 0 || memory == nullptr) {
        return height;
    }
    std::lock_guard<std::recursive_mutex> lock(memory->getMutex());
    return static_cast<KvULong>(memory->image(slot).height());
}
