/*
 * Makes the surface that stands for the screen: one front and backBuffers back images sized to the
 * context's presentation window, bound to that window and attached to Kv2DPresenter, which shows
 * the front there. close detaches before the memory is dropped, flip rotates the chain, and
 * getBackBuffer lends the chain's slot 1 to an offscreen surface. Area and image area are both the
 * context's area, so blits and device contexts are shifted by it.
 */
#include "kvbase/graphics/Kv2DSurfacePrimary.h"

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DContext.h"
#include "kvbase/graphics/Kv2DPresenter.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/graphics/Kv2DSurfaceMemory.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/gui/platform/KvwWindow.h"

Kv2DSurfacePrimary::Kv2DSurfacePrimary() = default;

Kv2DSurfacePrimary::~Kv2DSurfacePrimary() {
    try {
        close();
    } catch (...) {
    }
}

// buffers is counted in 64 bits so backBuffers + 1 cannot wrap, and more than 64 images is refused
// as OUT_OF_MEMORY before any allocation. A missing device or a failed GetClientRect leaves result
// FAILED.
void Kv2DSurfacePrimary::create(const Kv2DContext& c, KvULong backBuffers) {
    close();
    HWND window = c.getPresentationWindow();
    RECT client{};
    int32_t result = Kv2DResult::FAILED;
    std::shared_ptr<Kv2DSurfaceMemory> m;
    if (c.getDevice() != nullptr && kvw::GetClientRect(window, &client)) {
        // A window of no size still gets a pixel; its first resize brings the real size.
        auto side = [](LONG v) { return static_cast<uint32_t>(v > 0 ? v : 1); };
        uint64_t buffers = static_cast<uint64_t>(backBuffers) + 1;
        if (buffers > 64) {
            result = Kv2DResult::OUT_OF_MEMORY;
        } else {
            m = Kv2DSurfaceMemory::create(side(client.right), side(client.bottom),
                                          static_cast<uint32_t>(buffers), result);
        }
    }
    if (m == nullptr) {
        throw KvDirectXException("Cannot create primary surface.", result);
    }
    m->bindWindow(window);
    Kv2DPresenter::attach(window, m);
    init(c, std::move(m), 0);
}

void Kv2DSurfacePrimary::close() {
    if (memory != nullptr) {
        Kv2DPresenter::detach(memory->getWindow(), memory.get());
    }
    Kv2DSurface::close();
}

// flip's result, SURFACE_LOST included, is not reported.
void Kv2DSurfacePrimary::flip() {
    if (memory != nullptr) {
        memory->flip();
    }
}

// Restores for as long as the memory is lost and each restore succeeds; a failed restore ends the
// loop and its code is thrown. The target then shares this memory through its own shared pointer.
void Kv2DSurfacePrimary::getBackBuffer(Kv2DSurfaceOffscreen& target) {
    if (memory == nullptr || context == nullptr) {
        throw KvDirectXException("Cannot get attached surface", Kv2DResult::FAILED);
    }
    int32_t result;
    while ((result = memory->backBuffer()) == Kv2DResult::SURFACE_LOST) {
        int32_t restored = memory->restore();
        if (restored != Kv2DResult::OK) {
            result = restored;
            break;
        }
    }
    if (result != Kv2DResult::OK) {
        throw KvDirectXException("Cannot get attached surface", result);
    }
    // The target's own size goes: a back buffer has its chain's.
    target.close();
    target.init(*context, memory, 1);
}

void Kv2DSurfacePrimary::getArea(RECT& area) const {
    if (context != nullptr) {
        context->getArea(area);
    }
}

// An empty or inverted context area gives 0.
KvULong Kv2DSurfacePrimary::getWidth() const {
    RECT area{};
    getArea(area);
    return area.right > area.left ? static_cast<KvULong>(area.right - area.left) : 0;
}

KvULong Kv2DSurfacePrimary::getHeight() const {
    RECT area{};
    getArea(area);
    return area.bottom > area.top ? static_cast<KvULong>(area.bottom - area.top) : 0;
}

bool Kv2DSurfacePrimary::getImageArea(RECT& area) const {
    if (context == nullptr) {
        return false;
    }
    context->getArea(area);
    return true;
}
