#ifndef KVBASE_GRAPHICS_KV2DCONTEXT_H
#define KVBASE_GRAPHICS_KV2DCONTEXT_H

#include <memory>

#include "kvbase/graphics/Kv2DDevice.h"
#include "kvbase/graphics/Kv2DSurfacePrimary.h"
#include "kvbase/gui/KvWinTypes.h"
#include "kvbase/system/KvDisplayMode.h"

// Where surfaces are made: a drawing device (the screen of a display device) and the primary
// surface shown on it. Owns the device and the primary surface; surfaces made on the context
// keep a pointer to it and are closed before it. Not copyable. Threads: as Kv2DSurface.
class Kv2DContext {
public:
    Kv2DContext();
    Kv2DContext(const Kv2DContext&) = delete;
    Kv2DContext& operator=(const Kv2DContext&) = delete;
    virtual ~Kv2DContext();

    virtual void getArea(RECT& area) const = 0;

    Kv2DSurfacePrimary& getSurfacePrimary() { return primary; }
    const KvDisplayMode& getDisplayMode() const { return displayMode; }
    // Stored for the program; the context does not use them.
    int getOffsetX() const { return offsetX; }
    int getOffsetY() const { return offsetY; }
    // The device; null when closed.
    Kv2DDevice* getDevice() const { return device.get(); }

    // The window the primary surface is shown in; null for none.
    virtual HWND getPresentationWindow() const;
    // Where the adapter's coordinates start on the screen.
    virtual POINT getAdapterOrigin() const;

protected:
    // Closes the primary surface, then drops the device.
    void close();

    std::unique_ptr<Kv2DDevice> device;
    KvDisplayMode displayMode;
    Kv2DSurfacePrimary primary;
    int offsetX;
    int offsetY;
};

#endif
