#ifndef KVBASE_GRAPHICS_KV2DPRESENTER_H
#define KVBASE_GRAPHICS_KV2DPRESENTER_H

#include <memory>

#include "kvbase/gui/KvWinTypes.h"

class Kv2DSurfaceMemory;

// Shows a primary surface in its window: subclasses the window's procedure, hands the
// window's client size to the pixels at WM_SIZE, and after the wrapped procedure's WM_PAINT
// draws the front image over the part being painted, in the same frame. The window is never
// destroyed here. Any thread (window calls wait for the GUI thread); painting on the GUI
// thread.
class Kv2DPresenter {
public:
    Kv2DPresenter() = delete;

    // A window shows one memory at a time: attaching another replaces it.
    static void attach(HWND window, const std::shared_ptr<Kv2DSurfaceMemory>& memory);
    // Stops showing memory; the original procedure comes back unless another subclass was
    // put on top meanwhile.
    static void detach(HWND window, const Kv2DSurfaceMemory* memory);
};

#endif
