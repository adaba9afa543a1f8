#ifndef KVBASE_GRAPHICS_KV2DCLIPPER_H
#define KVBASE_GRAPHICS_KV2DCLIPPER_H

#include <vector>

#include "kvbase/gui/KvWinTypes.h"

// What a surface's blits are clipped to: a list of rectangles, or a window's rectangle read at
// each blit. Whichever was set last holds. Owned by one surface.
class Kv2DClipper {
public:
    void setList(std::vector<RECT> rects);
    void setWindow(HWND window);

    // The rectangles as of now, in screen coordinates for a window. A window that is gone
    // clips everything away.
    std::vector<RECT> getRects() const;
    bool isWindow() const { return window != nullptr; }

private:
    std::vector<RECT> rects;
    HWND window = nullptr;
};

#endif
