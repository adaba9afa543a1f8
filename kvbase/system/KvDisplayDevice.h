#ifndef KVBASE_SYSTEM_KVDISPLAYDEVICE_H
#define KVBASE_SYSTEM_KVDISPLAYDEVICE_H

#include <cstdint>

#include "kvbase/core/KvString.h"

// Identifier of a display adapter.
struct KvGUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// A rectangle in screen coordinates; right and bottom are exclusive.
struct KvRect {
    int left;
    int top;
    int right;
    int bottom;
};

// A display adapter: name (selects the adapter), description, primary flag, and when known the
// monitor's screen and work rectangles and the adapter identifier.
class KvDisplayDevice {
public:
    // No name, not primary.
    KvDisplayDevice();
    KvDisplayDevice(const char* name, const char* description, bool primary,
                    const KvGUID* adapterId = nullptr);
    KvDisplayDevice(const KvDisplayDevice& other) = default;
    KvDisplayDevice& operator=(const KvDisplayDevice& other) = default;

    const KvString& getName() const { return name; }
    const KvString& getDescription() const { return description; }
    bool isPrimary() const { return primary; }
    bool isMonitorInfo() const { return monitorInfo; }
    bool hasAdapterId() const { return adapterIdSet; }
    // Valid when isMonitorInfo().
    const KvRect& getScreenRect() const { return screen; }
    const KvRect& getWorkRect() const { return work; }
    // The adapter identifier, null when absent.
    operator const KvGUID*() const { return adapterIdSet ? &adapterId : nullptr; }

    void setMonitorInfo(const KvRect& screen, const KvRect& work, bool primary);

private:
    KvString name;
    KvString description;
    bool adapterIdSet;
    bool primary;
    bool monitorInfo;
    KvRect screen;
    KvRect work;
    KvGUID adapterId;
};

// The primary display: name "display", no description, primary, no adapter identifier.
extern const KvDisplayDevice KVBASE_DISPLAY_DEVICE_PRIMARY;

#endif
