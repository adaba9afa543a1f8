#ifndef KVBASE_SYSTEM_KVDISPLAYMODE_H
#define KVBASE_SYSTEM_KVDISPLAYMODE_H

#include "kvbase/core/KvTypes.h"

// One display mode of an adapter: resolution, colour depth and refresh rate. A value of 0 is
// "not set" (for the refresh rate: the adapter's default).
class KvDisplayMode {
public:
    // Which of the values are set.
    enum Field : KvULong {
        FIELD_XRES = 1,
        FIELD_YRES = 2,
        FIELD_BPP = 4,
        FIELD_FREQUENCY = 8,
    };

    KvDisplayMode() : xRes(0), yRes(0), bpp(0), frequency(0), fields(0) {}
    KvDisplayMode(KvULong xRes, KvULong yRes, KvULong bpp, KvULong frequency)
        : xRes(xRes), yRes(yRes), bpp(bpp), frequency(frequency),
          fields(FIELD_XRES | FIELD_YRES | FIELD_BPP | FIELD_FREQUENCY) {}

    KvULong getXRes() const { return xRes; }
    KvULong getYRes() const { return yRes; }
    KvULong getBPP() const { return bpp; }
    KvULong getFrequency() const { return frequency; }
    KvULong getFields() const { return fields; }

private:
    KvULong xRes;
    KvULong yRes;
    KvULong bpp;
    KvULong frequency;
    KvULong fields;
};

#endif
