#ifndef KVBASE_GRAPHICS_KV2DDEVICE_H
#define KVBASE_GRAPHICS_KV2DDEVICE_H

#include <QPointer>
#include <QScreen>

#include <cstdint>
#include <memory>

class KvDisplayDevice;

// The drawing device of a context: the screen a display device stands for. Made and used by
// the context's owner; the screen is read on the GUI thread.
class Kv2DDevice {
public:
    // The screen named as the device; the primary screen for the primary device or a device
    // without a name. Null with result FAILED without such a screen or without a GUI thread.
    static std::unique_ptr<Kv2DDevice> create(const KvDisplayDevice& device, int32_t& result);

    Kv2DDevice(const Kv2DDevice&) = delete;
    Kv2DDevice& operator=(const Kv2DDevice&) = delete;

    // Null once the screen is gone (unplugged).
    QScreen* getScreen() const { return screen.data(); }

private:
    explicit Kv2DDevice(QScreen* screen) : screen(screen) {}

    QPointer<QScreen> screen;
};

#endif
