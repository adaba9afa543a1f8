#ifndef KVBASE_GRAPHICS_DEMO_DEMOANIMATION_H
#define KVBASE_GRAPHICS_DEMO_DEMOANIMATION_H

#include "kvbase/graphics/Kv2DObject.h"
#include "kvbase/graphics/Kv2DSurfaceSet.h"
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"

// A surface set shown at a place, drawn anew on every frame: the frames of an animated image at
// their own delays, or an image turning once every `period` seconds.
class DemoAnimation : public Kv2DObject {
public:
    // steps 0: the image's frames; otherwise that many rotation steps.
    DemoAnimation(const Kv2DContext& context, int x, int y, const char* filename,
                  unsigned long steps, double period);

    void drawContent(Kv2DSurface& surface) override;
    bool onNotification(Notify, unsigned long) override { return false; }
    const Kv2DRegion& getRegion() const override { return area; }
    bool isAnimationObject() const override { return true; }
    void calcAnimation(const double& time) override;

private:
    Kv2DSurfaceSet set;
    Kv2DRegionRectangle area;
    double period;
    unsigned long current;
    int x;
    int y;
};

#endif
