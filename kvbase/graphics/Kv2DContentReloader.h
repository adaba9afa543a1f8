#ifndef KVBASE_GRAPHICS_KV2DCONTENTRELOADER_H
#define KVBASE_GRAPHICS_KV2DCONTENTRELOADER_H

// Paints a surface's content again after the surface was lost and restored. A surface calls
// its reloader from the thread that drew on it.
class Kv2DContentReloader {
public:
    Kv2DContentReloader() = default;
    Kv2DContentReloader(const Kv2DContentReloader&) = default;
    Kv2DContentReloader& operator=(const Kv2DContentReloader&) = default;
    virtual ~Kv2DContentReloader();

    // Does nothing.
    virtual void reloadContent();
};

#endif
