#ifndef KVBASE_GRAPHICS_KV2DSURFACE_H
#define KVBASE_GRAPHICS_KV2DSURFACE_H

#include <memory>

#include "kvbase/core/KvTypes.h"
#include "kvbase/graphics/Kv2DClipper.h"
#include "kvbase/gui/KvWinTypes.h"

class QImage;
class Kv2DContentReloader;
class Kv2DRegion;
class Kv2DContext;
class Kv2DSurfaceMemory;
class KvWindow;

// A surface: pixels made on a context's device, copied onto other surfaces with draw (nearest
// neighbour when stretched, honouring the source's colour key) or painted through a device
// context. A closed surface (before create, after close) ignores every operation and answers
// null or false.
//
// Threads: one at a time per surface, as a rule the GUI thread; the pixels themselves are
// guarded (Kv2DSurfaceMemory), so a primary surface's chain may be drawn on and flipped from
// another thread while the GUI thread presents it. A device context taken with getDC holds
// that guard until releaseDC, which the same thread calls.
//
// Ownership: the surface owns its clipper and its share of the pixels. The context, the clip
// region and the reloader are borrowed and must outlive their use; surfaces are closed before
// their context. Not copyable: a copy would release the same pixels twice.
class Kv2DSurface {
public:
    Kv2DSurface();
    Kv2DSurface(const Kv2DSurface&) = delete;
    Kv2DSurface& operator=(const Kv2DSurface&) = delete;
    virtual ~Kv2DSurface();

    // The reloader's reloadContent(), when one is set.
    virtual void reloadContent();
    virtual void getArea(RECT& area) const = 0;
    virtual KvULong getWidth() const = 0;
    virtual KvULong getHeight() const = 0;

    bool isLost() const;
    // The result is not reported.
    void restore();
    // Key and use flag; blits from this surface skip the key's pixels.
    void setColorKey(KvULong color);
    void setUseColorKey(bool use) { useColorKey = use; }
    const KvULong& getColorKey() const { return colorKey; }
    bool isColorKey() const { return useColorKey; }

    // A device context drawing on this surface (moved and clipped as the surface's blits are);
    // a held one is handed back first. A lost surface is restored once. Null when none can be
    // had; never throws. The pixels stay locked for this thread until releaseDC.
    HDC getDC();
    // Hands the device context back; a write into a shown front asks for a repaint.
    void releaseDC();
    operator HDC() const { return deviceContext; }
    // Fills the surface's area with color (0x00BBGGRR) through a device context.
    void erase(const KvULong& color);

    // Draws sourceArea of source into destinationArea of this surface. A lost destination is
    // restored, the source asked to reload its content, and the blit tried once more.
    void draw(const Kv2DSurface& source, const RECT& sourceArea, const RECT& destinationArea) const;
    // Source's whole area with its top-left corner at (x, y).
    void draw(const Kv2DSurface& source, int x, int y) const;

    // Clips blits into this surface to the region's rectangles (the surface's coordinates).
    // The region is borrowed and must outlive its use. Throws KvDirectXException "Cannot create
    // clipper object." for a closed surface.
    void setClipRegion(const Kv2DRegion& region);
    const Kv2DRegion* getClipRegion() const { return clipRegion; }
    // Clips blits into this surface to window's rectangle, read at each blit (in the
    // context's adapter coordinates). Throws KvDirectXException "Cannot create clipper
    // object." for a closed surface, "Cannot assign clipper to window." for a window that is
    // gone.
    void setClipWindow(const KvWindow& window);

    // Drops what the surface holds (as close) and takes slot of memory on context.
    void init(const Kv2DContext& context, std::shared_ptr<Kv2DSurfaceMemory> memory, KvULong slot);
    void setReloader(Kv2DContentReloader* reloader) { this->reloader = reloader; }

    // The pixels: the image of this surface's slot as of now (a flip changes which image a
    // primary surface's slot shows; hold getMemory()->getMutex() while using it). Null when
    // closed.
    QImage* getImage() const;
    const std::shared_ptr<Kv2DSurfaceMemory>& getMemory() const { return memory; }
    KvULong getSlot() const { return slot; }
    const Kv2DContext* getContext() const { return context; }

protected:
    // Releases the device context, the pixels and the clipper; the context becomes null. Clip
    // region, colour key and reloader stay.
    void close();
    // The part of this surface's coordinates its image covers: a primary surface stands for
    // the screen, so its image starts at its context's area. False: the image starts at 0, 0.
    virtual bool getImageArea(RECT& area) const;

    std::shared_ptr<Kv2DSurfaceMemory> memory;
    KvULong slot;
    std::unique_ptr<Kv2DClipper> clipper;
    const Kv2DRegion* clipRegion;
    const Kv2DContext* context;
    HDC deviceContext;
    bool useColorKey;
    KvULong colorKey;
    Kv2DContentReloader* reloader;

private:
    // Takes a device context; the memory's result code.
    int32_t takeDC();
    // One blit; the memory's result code.
    int32_t blit(const Kv2DSurface& source, const RECT& sourceArea,
                 const RECT& destinationArea) const;
};

#endif
