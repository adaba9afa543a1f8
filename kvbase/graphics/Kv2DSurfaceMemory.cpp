/*
 * Owns the images behind surfaces and the state they share: front index, lost flag, pending size
 * and repaint requests, all guarded by one recursive mutex. create checks the size and allocates
 * the images, and surfaces reach them through image, which counts slots from front. Writers call
 * applyPendingSize before drawing and noteWrite after, which merges dirty rectangles and posts one
 * call that invalidates the bound window. flip rotates front under the lock and reports the whole
 * new front as written. beginPaint and endPaint bracket the GUI thread's paint, so writes inside
 * it ask for no further repaint.
 */
#include "kvbase/graphics/Kv2DSurfaceMemory.h"

#include <cstring>
#include <new>

#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwWindow.h"

using Lock = std::lock_guard<std::recursive_mutex>;

// Limits are checked in 64 bits so width * height * 4 cannot overflow: 8192 x 8192 is exactly 256
// MiB and passes, while 8193 x 8192 fails. If any buffer fails, returning null drops m along with
// the images already made.
std::shared_ptr<Kv2DSurfaceMemory> Kv2DSurfaceMemory::create(uint32_t width, uint32_t height,
                                                             uint32_t buffers, int32_t& result) {
    if (width == 0 || height == 0 || buffers == 0) {
        result = Kv2DResult::INVALID_ARGUMENTS;
        return nullptr;
    }
    if (width > MaxSide || height > MaxSide ||
        static_cast<uint64_t>(width) * height * 4 > MaxBytes) {
        result = Kv2DResult::OUT_OF_MEMORY;
        return nullptr;
    }
    std::shared_ptr<Kv2DSurfaceMemory> m;
    try {
        m.reset(new Kv2DSurfaceMemory());
        m->images.reserve(buffers);
        for (uint32_t i = 0; i < buffers; i++) {
            QImage img(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
            if (img.isNull()) {
                result = Kv2DResult::OUT_OF_MEMORY;
                return nullptr;
            }
            img.fill(0xFF000000u);
            m->images.push_back(std::move(img));
        }
    } catch (const std::bad_alloc&) {
        result = Kv2DResult::OUT_OF_MEMORY;
        return nullptr;
    }
    result = Kv2DResult::OK;
    return m;
}

// Slots count from front: with 3 images and front 2, slot 0 is images[2] and slot 1 is images[0].
QImage& Kv2DSurfaceMemory::image(uint32_t slot) {
    return images[(front + slot) % images.size()];
}

bool Kv2DSurfaceMemory::isLost() const {
    Lock lock(mutex);
    return lost;
}

// Every call is counted, including failed ones. While failingRestores is positive, each call uses
// one up and fails without touching lost.
int32_t Kv2DSurfaceMemory::restore() {
    Lock lock(mutex);
    restores++;
    if (failingRestores > 0) {
        failingRestores--;
        return Kv2DResult::FAILED;
    }
    if (lost) {
        // What a lost surface held is gone; its owner paints it again.
        for (QImage& img : images) {
            img.fill(0xFF000000u);
        }
        lost = false;
    }
    return Kv2DResult::OK;
}

void Kv2DSurfaceMemory::markLost() {
    Lock lock(mutex);
    lost = true;
}

void Kv2DSurfaceMemory::failRestores(uint32_t count) {
    Lock lock(mutex);
    failingRestores = count;
}

uint32_t Kv2DSurfaceMemory::getRestoreCount() const {
    Lock lock(mutex);
    return restores;
}

// With 3 images, front runs 0, 1, 2, 0. noteWrite runs after the lock, with slot 0, so the whole
// new front gets repainted.
int32_t Kv2DSurfaceMemory::flip() {
    QRect all;
    {
        Lock lock(mutex);
        if (lost) {
            return Kv2DResult::SURFACE_LOST;
        }
        if (images.size() < 2) {
            return Kv2DResult::NO_BACK_BUFFER;
        }
        applyPendingSize();
        // The old front becomes the last back buffer, as the chain rotates.
        front = (front + 1) % static_cast<uint32_t>(images.size());
        all = images[front].rect();
    }
    noteWrite(0, all);
    return Kv2DResult::OK;
}

int32_t Kv2DSurfaceMemory::backBuffer() const {
    Lock lock(mutex);
    if (lost) {
        return Kv2DResult::SURFACE_LOST;
    }
    return images.size() < 2 ? Kv2DResult::NO_BACK_BUFFER : Kv2DResult::OK;
}

void Kv2DSurfaceMemory::bindWindow(HWND w) {
    Lock lock(mutex);
    window = w;
    shown = w != nullptr;
}

HWND Kv2DSurfaceMemory::getWindow() const {
    Lock lock(mutex);
    return window;
}

void Kv2DSurfaceMemory::setPendingSize(const QSize& size) {
    Lock lock(mutex);
    pendingSize = size;
}

// The pending size is cleared before any image changes, so a size that cannot be allocated is
// dropped, not retried at the next write. Rows and the narrower width are copied: growing 640 x
// 480 to 800 x 600 copies 480 rows of 2560 bytes.
void Kv2DSurfaceMemory::applyPendingSize() {
    if (!pendingSize.isValid() || pendingSize.isEmpty()) {
        return;
    }
    QSize size = pendingSize.boundedTo(QSize(MaxSide, MaxSide));
    pendingSize = QSize();
    if (images.empty() || images.front().size() == size) {
        return;
    }
    for (QImage& img : images) {
        QImage grown(size, QImage::Format_RGB32);
        if (grown.isNull()) {
            // Out of memory: the old size stays, and so does every pixel.
            return;
        }
        grown.fill(0xFF000000u);
        const int rows = std::min(size.height(), img.height());
        const size_t bytes = static_cast<size_t>(std::min(size.width(), img.width())) * 4;
        for (int y = 0; y < rows; y++) {
            std::memcpy(grown.scanLine(y), img.constScanLine(y), bytes);
        }
        img = std::move(grown);
    }
}

// shown is atomic, so writes into unshown memory return without locking. The first write after a
// request has run posts a call, and later writes only widen dirty. If posting fails, the flag is
// cleared so a later write can post again, and dirty keeps its area.
void Kv2DSurfaceMemory::noteWrite(uint32_t slot, const QRect& rect) {
    if (slot != 0 || rect.isEmpty() || !shown) {
        return;
    }
    bool post = false;
    {
        Lock lock(mutex);
        if (window == nullptr) {
            return;
        }
        // The paint under way shows this part anyway; asking again would paint for ever.
        if (kvw::isGuiThread() && !painting.isNull() && painting.contains(rect)) {
            return;
        }
        dirty = dirty.united(rect);
        if (!updatePosted) {
            updatePosted = true;
            post = true;
        }
    }
    if (post) {
        std::weak_ptr<Kv2DSurfaceMemory> weak = weak_from_this();
        // The call holds a weak pointer and does nothing once the memory is gone. It takes and
        // clears dirty under the lock, then invalidates outside it.
        bool queued = kvw::postCall([weak] {
            std::shared_ptr<Kv2DSurfaceMemory> m = weak.lock();
            if (!m) {
                return;
            }
            QRect area;
            HWND target;
            {
                Lock lock(m->mutex);
                area = m->dirty;
                m->dirty = QRect();
                m->updatePosted = false;
                target = m->window;
            }
            // QRect's right and bottom are inclusive and RECT's are exclusive: (10, 10) to (49,
            // 39) becomes {10, 10, 50, 40}.
            RECT r{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
            kvw::InvalidateRect(target, &r, FALSE);
        });
        if (!queued) {
            Lock lock(mutex);
            updatePosted = false;
        }
    }
}

void Kv2DSurfaceMemory::beginPaint(const QRect& area) {
    Lock lock(mutex);
    painting = area;
}

void Kv2DSurfaceMemory::endPaint() {
    Lock lock(mutex);
    painting = QRect();
}
