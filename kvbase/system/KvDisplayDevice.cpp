/*
 * Builds descriptions of display adapters, attaches monitor rectangles to them, and defines the
 * primary display used as a default.
 */
#include "kvbase/system/KvDisplayDevice.h"

KvDisplayDevice::KvDisplayDevice()
    : adapterIdSet(false), primary(false), monitorInfo(false), screen(), work(), adapterId() {}

KvDisplayDevice::KvDisplayDevice(const char* name, const char* description, bool primary,
                                 const KvGUID* adapterId)
    : name(name != nullptr ? name : ""), description(description != nullptr ? description : ""),
      adapterIdSet(adapterId != nullptr), primary(primary), monitorInfo(false), screen(), work(),
      adapterId(adapterId != nullptr ? *adapterId : KvGUID()) {}

void KvDisplayDevice::setMonitorInfo(const KvRect& screen, const KvRect& work, bool primary) {
    this->screen = screen;
    this->work = work;
    // The monitor's primary flag replaces the one given at construction.
    this->primary = primary;
    monitorInfo = true;
}

const KvDisplayDevice KVBASE_DISPLAY_DEVICE_PRIMARY("display", "", true);
