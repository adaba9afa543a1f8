#ifndef KVBASE_GRAPHICS_KV2DLOSSHOOK_H
#define KVBASE_GRAPHICS_KV2DLOSSHOOK_H

#include "kvbase/core/KvTypes.h"

class Kv2DSurface;

// Nothing loses surfaces on this platform. The paths that handle a loss stay, and this hook
// drives them: for tests only. A primary surface and its back buffers are lost together.
class Kv2DLossHook {
public:
    Kv2DLossHook() = delete;

    static void markLost(const Kv2DSurface& surface);
    // The next count restores fail (the surface stays lost).
    static void failRestores(const Kv2DSurface& surface, KvULong count);
    // Restores tried so far.
    static KvULong getRestoreCount(const Kv2DSurface& surface);
};

#endif
