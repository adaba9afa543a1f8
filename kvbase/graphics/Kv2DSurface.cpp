/*
 * Gives every surface kind its shared behaviour: device contexts, blits with clipping and colour
 * key, and recovery from loss, all over one slot of a shared Kv2DSurfaceMemory. getDC locks the
 * memory's mutex through takeDC and keeps it locked until releaseDC, which unlocks it and reports
 * the write so a shown front gets repainted. draw runs blit, which locks one or both memories,
 * applies a pending resize, calls Kv2DBlitter and reports the written rectangle. On SURFACE_LOST,
 * draw restores the destination, has the source reload and blits again. Subclasses supply area and
 * size, and a primary surface's getImageArea shifts coordinates by its context's area.
 */
#include "kvbase/graphics/Kv2DSurface.h"

#include <QImage>
#include <QPainter>

#include <climits>
#include <mutex>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DBlitter.h"
#include "kvbase/graphics/Kv2DContentReloader.h"
#include "kvbase/graphics/Kv2DContext.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/graphics/Kv2DSurfaceMemory.h"
#include "kvbase/graphics/base/Kv2DRegion.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwImage.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace {

// Turns surface coordinates into image coordinates by subtracting dx, dy; for example {110, 60,
// 150, 90} moved by 100, 50 gives {10, 10, 50, 40}.
RECT moved(const RECT& r, LONG dx, LONG dy) {
    return RECT{r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
}

} // namespace

Kv2DSurface::Kv2DSurface()
    : slot(0), clipRegion(nullptr), context(nullptr), deviceContext(nullptr), useColorKey(false),
      colorKey(0), reloader(nullptr) {}

// Exceptions from close are swallowed so that the destructor never throws.
Kv2DSurface::~Kv2DSurface() {
    try {
        close();
    } catch (...) {
    }
}

void Kv2DSurface::reloadContent() {
    if (reloader != nullptr) {
        reloader->reloadContent();
    }
}

bool Kv2DSurface::isLost() const {
    return memory != nullptr && memory->isLost();
}

void Kv2DSurface::restore() {
    if (memory != nullptr) {
        memory->restore();
    }
}

void Kv2DSurface::setColorKey(KvULong color) {
    colorKey = color;
    useColorKey = true;
}

// A base surface's image starts at 0, 0, so area is left as it is; Kv2DSurfacePrimary overrides
// this.
bool Kv2DSurface::getImageArea(RECT&) const {
    return false;
}

// The lock ends on return while the pointer lives on, so a caller must hold the memory's mutex
// itself while using the image.
QImage* Kv2DSurface::getImage() const {
    if (memory == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(memory->getMutex());
    return &memory->image(slot);
}

// close comes first so a held device context and its lock are dropped before memory changes; with
// null memory the context stays null and the surface stays closed.
void Kv2DSurface::init(const Kv2DContext& c, std::shared_ptr<Kv2DSurfaceMemory> m, KvULong s) {
    close();
    memory = std::move(m);
    slot = s;
    context = memory != nullptr ? &c : nullptr;
}

// releaseDC must run before memory.reset, because it still reads the memory's image and unlocks
// its mutex.
void Kv2DSurface::close() {
    releaseDC();
    memory.reset();
    clipper.reset();
    context = nullptr;
}

void Kv2DSurface::setClipRegion(const Kv2DRegion& region) {
    if (memory == nullptr) {
        throw KvDirectXException("Cannot create clipper object.", Kv2DResult::FAILED);
    }
    if (clipper == nullptr) {
        clipper = std::make_unique<Kv2DClipper>();
    }
    // The region converts to RGNDATA whose Buffer holds rdh.nCount RECTs; they are copied into the
    // clipper, and only the pointer kept in clipRegion refers back to region.
    const RGNDATA* data = region;
    const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
    clipper->setList(std::vector<RECT>(rects, rects + data->rdh.nCount));
    clipRegion = &region;
}

void Kv2DSurface::setClipWindow(const KvWindow& window) {
    if (memory == nullptr) {
        throw KvDirectXException("Cannot create clipper object.", Kv2DResult::FAILED);
    }
    if (!kvw::IsWindow(window.getWindowHandle())) {
        throw KvDirectXException("Cannot assign clipper to window.", Kv2DResult::INVALID_ARGUMENTS);
    }
    if (clipper == nullptr) {
        clipper = std::make_unique<Kv2DClipper>();
    }
    clipper->setWindow(window.getWindowHandle());
}

// The image area is read before the mutex is taken, as blit does. On success the unique_lock is
// released without unlocking, so this thread holds the mutex until releaseDC; on loss or failure
// it unlocks on return and deviceContext is left untouched.
int32_t Kv2DSurface::takeDC() {
    RECT area{};
    const bool shifted = getImageArea(area);
    std::unique_lock<std::recursive_mutex> lock(memory->getMutex());
    if (memory->isLost()) {
        return Kv2DResult::SURFACE_LOST;
    }
    memory->applyPendingSize();
    HDC dc = kvw::createImageDC(memory->image(slot));
    QPainter* painter = kvw::painterOf(dc);
    if (painter == nullptr) {
        kvw::DeleteDC(dc);
        return Kv2DResult::FAILED;
    }
    // For an area of {100, 50, 740, 530} the clip becomes 0, 0, 640 x 480, and drawing at surface
    // point 100, 50 lands on image pixel 0, 0.
    if (shifted) {
        painter->setClipRect(QRect(0, 0, area.right - area.left, area.bottom - area.top));
        painter->translate(-area.left, -area.top);
    }
    deviceContext = dc;
    // Held until releaseDC: nothing flips or presents the pixels while they are drawn on.
    lock.release();
    return Kv2DResult::OK;
}

// There is a single retry. If the restore or the second take fails, deviceContext is still null,
// so null is returned. A restored surface is black, and getDC does not ask the reloader to repaint
// it.
HDC Kv2DSurface::getDC() {
    releaseDC();
    if (memory == nullptr) {
        return nullptr;
    }
    if (takeDC() == Kv2DResult::SURFACE_LOST) {
        memory->restore();
        takeDC();
    }
    return deviceContext;
}

// deviceContext is non-null only while takeDC's lock is held, which this unlock matches. The whole
// image is reported as written because drawing through a device context is not tracked.
void Kv2DSurface::releaseDC() {
    if (deviceContext == nullptr) {
        return;
    }
    kvw::DeleteDC(deviceContext);
    deviceContext = nullptr;
    QRect all = memory->image(slot).rect();
    memory->getMutex().unlock();
    memory->noteWrite(slot, all);
}

// getArea's rectangle is in surface coordinates; for a primary surface, takeDC's translation maps
// it onto the image.
void Kv2DSurface::erase(const KvULong& color) {
    HDC dc = getDC();
    if (dc == nullptr) {
        return;
    }
    RECT area{};
    getArea(area);
    HBRUSH brush = kvw::CreateSolidBrush(color);
    kvw::FillRect(dc, &area, brush);
    kvw::DeleteObject(brush);
    releaseDC();
}

int32_t Kv2DSurface::blit(const Kv2DSurface& source, const RECT& sourceArea,
                          const RECT& destinationArea) const {
    // The window and screen geometry comes from the GUI thread: read it before any pixels are
    // locked, so that a paint waiting for them cannot wait for us in turn.
    RECT dstArea{}, srcArea{};
    const bool dstShifted = getImageArea(dstArea);
    const bool srcShifted = source.getImageArea(srcArea);
    const LONG dx = dstShifted ? dstArea.left : 0;
    const LONG dy = dstShifted ? dstArea.top : 0;
    const LONG sx = srcShifted ? srcArea.left : 0;
    const LONG sy = srcShifted ? srcArea.top : 0;
    std::vector<RECT> clip;
    if (clipper != nullptr) {
        clip = clipper->getRects();
        POINT origin{0, 0};
        if (clipper->isWindow() && context != nullptr) {
            origin = context->getAdapterOrigin();
        }
        for (RECT& r : clip) {
            r = moved(r, origin.x + dx, origin.y + dy);
        }
    }
    // An unshifted surface is limited only by its image; a shifted one is limited to the image's
    // extent after the shift.
    const RECT bounds = dstShifted
                            ? RECT{0, 0, dstArea.right - dstArea.left, dstArea.bottom - dstArea.top}
                            : RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    const RECT to = moved(destinationArea, dx, dy);
    const RECT from = moved(sourceArea, sx, sy);

    QRect written;
    {
        // Both locks start deferred. std::lock takes two different mutexes without deadlock,
        // whatever order another thread uses. Surfaces that share one memory, such as a primary
        // and its back buffer, lock it once.
        std::unique_lock<std::recursive_mutex> own(memory->getMutex(), std::defer_lock);
        std::unique_lock<std::recursive_mutex> other(source.memory->getMutex(), std::defer_lock);
        if (source.memory == memory) {
            own.lock();
        } else {
            std::lock(own, other);
        }
        if (memory->isLost() || source.memory->isLost()) {
            return Kv2DResult::SURFACE_LOST;
        }
        memory->applyPendingSize();
        source.memory->applyPendingSize();
        QImage& target = memory->image(slot);
        Kv2DBlitter::blit(target, to, source.memory->image(source.slot), from, bounds,
                          clipper != nullptr ? clip.data() : nullptr, clip.size(),
                          source.useColorKey, source.colorKey);
        // Bounds the written rectangle by destination, bounds and image; the minus one gives
        // QRect's inclusive corner. For example, to {10, 10, 50, 40} on 640 x 480 gives (10, 10)
        // to (49, 39). Clip rectangles are not subtracted.
        QRect reach(QPoint(std::max({to.left, bounds.left, 0}), std::max({to.top, bounds.top, 0})),
                    QPoint(std::min({to.right, bounds.right, target.width()}) - 1,
                           std::min({to.bottom, bounds.bottom, target.height()}) - 1));
        written = reach.isValid() ? reach : QRect();
    }
    // Runs after the lock is released, as in releaseDC, so a repaint request never holds the
    // pixels.
    memory->noteWrite(slot, written);
    return Kv2DResult::OK;
}

// Only a SURFACE_LOST result starts recovery, and only the destination memory is restored; the
// result of the second blit is not reported.
void Kv2DSurface::draw(const Kv2DSurface& source, const RECT& sourceArea,
                       const RECT& destinationArea) const {
    if (memory == nullptr || source.memory == nullptr) {
        return;
    }
    if (blit(source, sourceArea, destinationArea) != Kv2DResult::SURFACE_LOST) {
        return;
    }
    if (memory->restore() != Kv2DResult::OK) {
        return;
    }
    // The source paints itself again (a bitmap from its file, a set's surface through its
    // set); reloading changes the source's pixels, not the surface object the caller holds.
    const_cast<Kv2DSurface&>(source).reloadContent();
    blit(source, sourceArea, destinationArea);
}

// The destination has the source's size, so nothing is stretched; for example, a 32 x 16 source at
// 5, 7 goes to {5, 7, 37, 23}.
void Kv2DSurface::draw(const Kv2DSurface& source, int x, int y) const {
    RECT area{};
    source.getArea(area);
    RECT to{x, y, x + static_cast<LONG>(source.getWidth()),
            y + static_cast<LONG>(source.getHeight())};
    draw(source, area, to);
}
