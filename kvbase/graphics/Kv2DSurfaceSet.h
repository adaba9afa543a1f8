#ifndef KVBASE_GRAPHICS_KV2DSURFACESET_H
#define KVBASE_GRAPHICS_KV2DSURFACESET_H

#include <memory>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/graphics/Kv2DContentReloader.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/graphics/base/Kv2DRegionPolygon.h"
#include "kvbase/gui/KvWinTypes.h"

class Kv2DContext;
class KvBitmap;

// The surfaces of one image file: one per frame of an animation, or the image turned in a
// number of equal rotation steps, each with the polygon of the turned image rectangle and a
// turned copy of a caller's outline (for hit tests). The set is its surfaces' reloader: a lost
// surface met by draw rebuilds the whole set. Owns its surfaces, delays, regions and outline
// rows; not copyable. Threads: as Kv2DSurface.
//
// Failures: an unreadable image throws KvBitmapException and leaves the set closed; a set over
// 1 GiB of pixels (or outline rows) throws KvDirectXException "Cannot create offscreen
// surface." (OUT_OF_MEMORY) before its first surface is made.
class Kv2DSurfaceSet : public Kv2DContentReloader {
public:
    Kv2DSurfaceSet();
    // The frames of filename.
    Kv2DSurfaceSet(const Kv2DContext& context, const char* filename);
    Kv2DSurfaceSet(const Kv2DSurfaceSet&) = delete;
    Kv2DSurfaceSet& operator=(const Kv2DSurfaceSet&) = delete;
    ~Kv2DSurfaceSet() override;

    // steps 0: the frames; otherwise steps surfaces of the image turned by 2 pi / steps each
    // (side: the image's diagonal, rounded), frames of an animation taken in turn. outline:
    // outlineCount points in image coordinates (y down), turned about the image's centre with
    // each step.
    void load(const Kv2DContext& context, const char* filename, KvULong steps, const POINT* outline,
              KvULong outlineCount);
    // Drops surfaces, delays, regions and outline rows; the filename stays.
    void close();

    KvULong getFrameCount() const { return count; }
    KvULong getWidth() const { return width; }
    KvULong getHeight() const { return height; }
    // The unturned image's diagonal.
    double getCalibre() const { return calibre; }
    const KvString& getFilename() const { return filename; }

    // Null past the last surface.
    const Kv2DSurfaceOffscreen* getSurface(KvULong index) const;
    // Milliseconds; 0 past the last surface.
    KvULong getFrameDelay(KvULong index) const;
    // The step's turned image rectangle (null without rotation, or past the last surface);
    // copies up to maxPoints points of the step's turned outline into points.
    const Kv2DRegionPolygon* getRegion(KvULong step, POINT* points, KvULong maxPoints) const;

protected:
    // Rebuilds every surface in place.
    void reloadContent() override;

private:
    void build(bool reload);
    void buildFrames(KvBitmap& image, bool reload);
    void buildTurns(KvBitmap& image, bool reload);
    // Refuses a set whose pixels would pass the limit.
    static void checkSize(KvULong surfaces, KvULong width, KvULong height);

    KvULong count;
    std::unique_ptr<KvULong[]> delays;
    KvULong steps;
    KvULong width;
    KvULong height;
    KvString filename;
    std::unique_ptr<Kv2DSurfaceOffscreen[]> surfaces;
    std::unique_ptr<Kv2DRegionPolygon[]> regions;
    const Kv2DContext* context;
    double calibre;
    std::unique_ptr<POINT[]> outlines;
    KvULong outlineCount;
};

#endif
