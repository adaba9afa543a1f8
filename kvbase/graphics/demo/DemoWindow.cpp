/*
 * Builds the demo's objects once the graphics window is created, and ends the program on Escape or
 * on timer 1. The constructor sets the button's font and text colour. onGraphicsWindowCreate adds
 * the background, the title, the button, two DemoAnimation objects and the system cursor, and
 * joins every file name to the assets directory through path().
 */
#include "kvbase/graphics/demo/DemoWindow.h"

#include "kvbase/graphics/Kv2DObjectBitmapBackground.h"
#include "kvbase/graphics/Kv2DObjectText.h"
#include "kvbase/graphics/demo/DemoAnimation.h"
#include "kvbase/system/KvSystem.h"

DemoWindow::DemoWindow(const char* assets, unsigned long seconds)
    : Kv2DGraphicsWindow("Graphics demo", TYPE_WINDOW_COMPOSED), assets(assets), seconds(seconds) {
    buttonLook.font.create("MS Sans Serif", 12, 0, 700, 0);
    // The button look is set here, before creation, because onGraphicsWindowCreate passes it to
    // the button.
    buttonLook.shape = 0;
    buttonLook.textColour = RGB(255, 255, 255);
}

DemoWindow::~DemoWindow() {
    close();
}

KvString DemoWindow::path(const char* name) const {
    KvString p(assets);
    p += "/";
    p += name;
    return p;
}

void DemoWindow::onGraphicsWindowCreate() {
    addObject("", "background", new Kv2DObjectBitmapBackground(*this, path("background.png")), true);
    KvFont title("MS Sans Serif", 20, 0, 700, 0);
    addObject("", "title",
              new Kv2DObjectText(*this, RECT{0, 40, 640, 90}, title, "Ostrel graphics",
                                 Kv2DObjectText::ALIGN_CENTER, RGB(255, 255, 255)),
              true);
    // The button's image text is a leading "$", then the normal and hover image paths separated by
    // ", ".
    KvString button("$");
    button += path("button.png");
    button += ", ";
    button += path("button-hover.png");
    addObject("", "button", new Kv2DObjectButton(*this, BUTTON_X, BUTTON_Y, buttonLook, button, 120, 40),
              true);
    // Steps 0 and period 0.0 play the GIF's own frames at their own delays. The sprite instead
    // turns in 36 steps, once every 3 seconds.
    addObject("", "spinner", new DemoAnimation(*this, 120, 180, path("spinner.gif"), 0, 0.0), false);
    addObject("", "sprite", new DemoAnimation(*this, 440, 160, path("sprite.gif"), 36, 3.0), false);
    // The mouse, drawn by the system.
    addCursor(0, "", true, "");
    // With seconds 0, no timer is set, so the window stays open until Escape.
    if (seconds > 0) {
        addTimer(1, seconds);
    }
}

void DemoWindow::onGraphicsWindowKeyPressed(int key) {
    if (key == VK_ESCAPE) {
        KvSystem::exit(0);
    }
}

void DemoWindow::onGraphicsWindowTimer(unsigned long id) {
    // Id 1 is the time-limit timer set in onGraphicsWindowCreate.
    if (id == 1) {
        KvSystem::exit(0);
    }
}
