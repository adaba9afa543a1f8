/*
 * Base context behaviour: no presentation window, an origin of 0, 0, and a teardown order.
 */
#include "kvbase/graphics/Kv2DContext.h"

Kv2DContext::Kv2DContext() : offsetX(0), offsetY(0) {}

Kv2DContext::~Kv2DContext() {
    try {
        // Any exception from close is dropped so that destruction never throws.
        close();
    } catch (...) {
    }
}

HWND Kv2DContext::getPresentationWindow() const {
    return nullptr;
}

POINT Kv2DContext::getAdapterOrigin() const {
    return POINT{0, 0};
}

void Kv2DContext::close() {
    // The primary surface is closed while the device it was made on still exists.
    primary.close();
    device.reset();
}
