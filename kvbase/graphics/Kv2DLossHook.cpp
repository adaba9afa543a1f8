/*
 * Forwards each test hook to the surface's memory object when it has one; a surface without memory
 * ignores marks and failures and reports zero restores.
 */
#include "kvbase/graphics/Kv2DLossHook.h"

#include "kvbase/graphics/Kv2DSurface.h"
#include "kvbase/graphics/Kv2DSurfaceMemory.h"

void Kv2DLossHook::markLost(const Kv2DSurface& surface) {
    if (surface.getMemory() != nullptr) {
        surface.getMemory()->markLost();
    }
}

void Kv2DLossHook::failRestores(const Kv2DSurface& surface, KvULong count) {
    if (surface.getMemory() != nullptr) {
        surface.getMemory()->failRestores(count);
    }
}

KvULong Kv2DLossHook::getRestoreCount(const Kv2DSurface& surface) {
    return surface.getMemory() != nullptr ? surface.getMemory()->getRestoreCount() : 0;
}
