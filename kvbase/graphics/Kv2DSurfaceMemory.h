#ifndef KVBASE_GRAPHICS_KV2DSURFACEMEMORY_H
#define KVBASE_GRAPHICS_KV2DSURFACEMEMORY_H

#include <QImage>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kvbase/gui/KvWinTypes.h"

// The pixels behind surfaces: one Format_RGB32 image for an offscreen surface; for a primary
// surface one image per buffer, rotated by flip. Surfaces name a slot: 0 is the front, 1 the
// first back buffer; which image a slot shows changes with every flip.
//
// Threads: any. Every access to the images holds getMutex(), which is recursive because a
// device context keeps it from getDC to releaseDC on the thread that took it. Shared by the
// surfaces that refer to it (a primary surface and the back buffers fetched from it).
class Kv2DSurfaceMemory : public std::enable_shared_from_this<Kv2DSurfaceMemory> {
public:
    // Largest side and image the layer makes.
    static constexpr uint32_t MaxSide = 32767;
    static constexpr uint64_t MaxBytes = 256ull * 1024 * 1024;

    // buffers images of width x height, black. Null with result INVALID_ARGUMENTS for an empty
    // side, OUT_OF_MEMORY over the limits (nothing allocated) or when allocation fails.
    static std::shared_ptr<Kv2DSurfaceMemory> create(uint32_t width, uint32_t height,
                                                     uint32_t buffers, int32_t& result);

    Kv2DSurfaceMemory(const Kv2DSurfaceMemory&) = delete;
    Kv2DSurfaceMemory& operator=(const Kv2DSurfaceMemory&) = delete;

    std::recursive_mutex& getMutex() const { return mutex; }
    // Under the mutex.
    QImage& image(uint32_t slot);
    uint32_t getBufferCount() const { return static_cast<uint32_t>(images.size()); }

    // Under the mutex or not: the lost state and the test hook's counters.
    bool isLost() const;
    // OK, or FAILED while the hook makes restores fail. A restored memory is black.
    int32_t restore();
    void markLost();
    void failRestores(uint32_t count);
    uint32_t getRestoreCount() const;

    // OK; SURFACE_LOST; NO_BACK_BUFFER without one. Rotates the images and shows the new front.
    int32_t flip();
    // OK when slot 1 exists; SURFACE_LOST or NO_BACK_BUFFER otherwise.
    int32_t backBuffer() const;

    // The window that shows the front image (presenting and updates); null for none.
    void bindWindow(HWND window);
    HWND getWindow() const;
    // The window's new client size, taken over by the next write (applyPendingSize).
    void setPendingSize(const QSize& size);
    // Under the mutex, before a write: resizes every image to the pending size, keeping the
    // old pixels at the top left; the new part is black.
    void applyPendingSize();

    // After a write into slot's image (rectangle in image coordinates): a write into the front
    // of a shown memory asks its window for one repaint of the written part. Requests coalesce
    // until the GUI thread takes them; nothing is asked for a part inside the paint under way.
    void noteWrite(uint32_t slot, const QRect& rect);
    // GUI thread, around the window procedure's WM_PAINT: the rectangle being painted.
    void beginPaint(const QRect& area);
    void endPaint();

private:
    Kv2DSurfaceMemory() = default;

    mutable std::recursive_mutex mutex;
    std::vector<QImage> images;
    uint32_t front = 0;
    bool lost = false;
    uint32_t failingRestores = 0;
    uint32_t restores = 0;
    HWND window = nullptr;
    // Whether a window shows the front: writes into unshown memory skip the lock.
    std::atomic<bool> shown{false};
    QSize pendingSize;
    // Coalesced repaint: the area asked for, and whether a request is on its way.
    QRect dirty;
    bool updatePosted = false;
    QRect painting;
};

#endif
