#ifndef KVBASE_GRAPHICS_KV2DCONTEXTWINDOW_H
#define KVBASE_GRAPHICS_KV2DCONTEXTWINDOW_H

#include "kvbase/graphics/Kv2DContext.h"
#include "kvbase/gui/KvWindow.h"

class KvDisplayDevice;

// A context that shows its primary surface in a window, on the screen of a display device,
// sharing the desktop (window mode) or full screen on that screen (exclusive mode). The
// display mode is stored, never switched. The window is the caller's: the context refers to
// it and never destroys it. Create and change modes on the GUI thread (other threads wait).
class Kv2DContextWindow : public Kv2DContext {
public:
    Kv2DContextWindow();
    ~Kv2DContextWindow() override;

    // Closes, then binds window to device's screen in mode, makes the primary surface with
    // backBuffers back buffers and clips it to the window. Throws KvDirectXException "Cannot
    // create DirectDraw object." without such a screen or GUI, the mode texts below, "Cannot
    // create primary surface."; what was made stays until close.
    void create(const KvWindow& window, const KvDisplayDevice& device, const KvDisplayMode& mode,
                KvULong backBuffers, bool exclusive, int offsetX, int offsetY);
    // Full screen on the device's screen. Throws KvDirectXException "Cannot set exclusive
    // mode." (FAILED) for a closed context or a window that is gone.
    void setExclusiveMode();
    // Back from full screen; a window that was not full screen stays as it is. Throws "Cannot
    // set window mode." as above.
    void setWindowMode();
    void close();

    // The window's rectangle on the screen, moved into the adapter's coordinates (less the
    // monitor's top-left corner).
    void getArea(RECT& area) const override;
    const KvWindow& getWindow() const { return window; }
    bool isExclusiveMode() const { return exclusive; }

    HWND getPresentationWindow() const override;
    POINT getAdapterOrigin() const override;

private:
    // True when the window could be put into the mode.
    bool applyMode(bool fullScreen);

    KvWindow window;
    bool exclusive;
    int monitorTop;
    int monitorLeft;
};

#endif
