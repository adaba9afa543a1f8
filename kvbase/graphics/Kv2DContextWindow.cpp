/*
 * Binds a caller's window to a screen. create resets the context, records the offsets and the
 * monitor's corner, obtains the device, and puts the window into full screen or normal mode. It
 * then makes the primary surface and clips it to the window. Mode changes run through
 * kvw::callOnGui and report success through a flag set inside the callback. getArea and
 * getAdapterOrigin both use the corner recorded by create.
 */
#include "kvbase/graphics/Kv2DContextWindow.h"

#include <QScreen>
#include <QWidget>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvDisplayDevice.h"

Kv2DContextWindow::Kv2DContextWindow() : exclusive(false), monitorTop(0), monitorLeft(0) {}

Kv2DContextWindow::~Kv2DContextWindow() {
    try {
        close();
    } catch (...) {
    }
}

void Kv2DContextWindow::create(const KvWindow& w, const KvDisplayDevice& d,
                               const KvDisplayMode& mode, KvULong backBuffers, bool exclusiveMode,
                               int x, int y) {
    close();
    offsetX = x;
    offsetY = y;
    // A view of the caller's window: it never destroys it.
    window = w;
    displayMode = mode;
    // Without monitor information the corner is 0, 0, and areas stay in screen coordinates.
    monitorLeft = d.isMonitorInfo() ? d.getScreenRect().left : 0;
    monitorTop = d.isMonitorInfo() ? d.getScreenRect().top : 0;
    int32_t result = Kv2DResult::FAILED;
    device = Kv2DDevice::create(d, result);
    // The result from Kv2DDevice::create is carried into the exception.
    if (device == nullptr) {
        throw KvDirectXException("Cannot create DirectDraw object.", result);
    }
    if (exclusiveMode) {
        setExclusiveMode();
    } else {
        setWindowMode();
    }
    primary.create(*this, backBuffers);
    primary.setClipWindow(window);
}

bool Kv2DContextWindow::applyMode(bool fullScreen) {
    if (device == nullptr) {
        return false;
    }
    bool done = false;
    HWND handle = window.getWindowHandle();
    QScreen* screen = device->getScreen();
    // Everything is captured by reference, and done is read after the call; this relies on the
    // caller waiting while the GUI thread runs the callback.
    kvw::callOnGui([&] {
        QWidget* widget = kvw::widgetOf(handle);
        // A handle with no widget leaves done false, which the mode setters turn into an
        // exception.
        if (widget == nullptr) {
            return;
        }
        if (fullScreen) {
            // Once the screen is gone, getScreen gives null and the widget goes full screen
            // wherever it is.
            if (screen != nullptr) {
                widget->setScreen(screen);
                widget->setGeometry(screen->geometry());
            }
            widget->showFullScreen();
        } else if (widget->isFullScreen()) {
            widget->showNormal();
        }
        done = true;
    });
    return done;
}

void Kv2DContextWindow::setExclusiveMode() {
    if (!applyMode(true)) {
        throw KvDirectXException("Cannot set exclusive mode.", Kv2DResult::FAILED);
    }
    // The flag changes only after the window is in the mode.
    exclusive = true;
}

void Kv2DContextWindow::setWindowMode() {
    if (!applyMode(false)) {
        throw KvDirectXException("Cannot set window mode.", Kv2DResult::FAILED);
    }
    exclusive = false;
}

void Kv2DContextWindow::close() {
    Kv2DContext::close();
}

void Kv2DContextWindow::getArea(RECT& area) const {
    window.getWindowArea(area);
    // A window at 1930, 40 on a monitor whose corner is 1920, 0 gives left 10 and top 40.
    area.left -= monitorLeft;
    area.right -= monitorLeft;
    area.top -= monitorTop;
    area.bottom -= monitorTop;
}

HWND Kv2DContextWindow::getPresentationWindow() const {
    return window.getWindowHandle();
}

POINT Kv2DContextWindow::getAdapterOrigin() const {
    return POINT{monitorLeft, monitorTop};
}
