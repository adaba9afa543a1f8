#ifndef KVBASE_GRAPHICS_DEMO_DEMOWINDOW_H
#define KVBASE_GRAPHICS_DEMO_DEMOWINDOW_H

#include "kvbase/core/KvString.h"
#include "kvbase/graphics/Kv2DGraphicsWindow.h"
#include "kvbase/graphics/Kv2DObjectButton.h"

// One slide: a background, a title, a button that lights up under the pointer, an animated
// image and a turning sprite. Escape or the time limit ends the program's loop.
class DemoWindow : public Kv2DGraphicsWindow {
public:
    // seconds 0: no limit.
    DemoWindow(const char* assets, unsigned long seconds);
    ~DemoWindow() override;

    // Where the button is, for whoever drives the demo from outside.
    static constexpr int BUTTON_X = 260;
    static constexpr int BUTTON_Y = 300;

protected:
    void onGraphicsWindowSlide(unsigned long) override {}
    void onGraphicsWindowCreate() override;
    void onGraphicsWindowDestroy() override {}
    void onGraphicsWindowKeyPressed(int key) override;
    void onGraphicsWindowTimer(unsigned long id) override;

private:
    KvString path(const char* name) const;

    KvString assets;
    unsigned long seconds;
    Kv2DObjectButton::Cfg buttonLook;
};

#endif
