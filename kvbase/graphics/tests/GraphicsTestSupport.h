#ifndef KVBASE_GRAPHICS_TESTS_GRAPHICSTESTSUPPORT_H
#define KVBASE_GRAPHICS_TESTS_GRAPHICSTESTSUPPORT_H

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <mutex>

#include "kvbase/graphics/Kv2DBlitter.h"
#include "kvbase/graphics/Kv2DContextWindow.h"
#include "kvbase/graphics/Kv2DSurface.h"
#include "kvbase/graphics/Kv2DSurfaceMemory.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/system/KvDisplayDevice.h"
#include "kvbase/system/KvDisplayMode.h"

namespace graphicstest {

// A shown window with a context on the primary display in window mode. The window is
// destroyed after the context (members go in reverse order).
struct ShownContext {
    KvWindow window;
    Kv2DContextWindow context;

    explicit ShownContext(KvULong backBuffers, int width = 40, int height = 30) {
        window.create(nullptr, "surfaces", nullptr, KvWindow::StyleFramed, 50, 60,
                      static_cast<KvULong>(width), static_cast<KvULong>(height));
        window.showWindow();
        context.create(window, KVBASE_DISPLAY_DEVICE_PRIMARY, KvDisplayMode(), backBuffers, false,
                       0, 0);
    }
};

// The pixel a colour value has on a surface.
inline uint32_t pixelOf(COLORREF c) {
    return 0xFF000000u | Kv2DBlitter::toPixel(c);
}

// Sets every pixel of a surface, as a program would with a device context.
inline void fill(const Kv2DSurface& s, COLORREF c) {
    std::lock_guard<std::recursive_mutex> lock(s.getMemory()->getMutex());
    s.getImage()->fill(pixelOf(c));
}

inline uint32_t pixelAt(const Kv2DSurface& s, int x, int y) {
    std::lock_guard<std::recursive_mutex> lock(s.getMemory()->getMutex());
    return s.getImage()->pixel(x, y);
}

// What the window shows now: its widget painted into an image, as a paint event paints it.
inline QImage shown(const KvWindow& w) {
    return kvw::widgetOf(w.getWindowHandle())
        ->grab()
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace graphicstest

#endif
