/*
 * Keeps a clip either as a fixed rectangle list or as a window whose rectangle getRects reads
 * again on each call; each setter clears the other form.
 */
#include "kvbase/graphics/Kv2DClipper.h"

#include "kvbase/gui/platform/KvwWindow.h"

void Kv2DClipper::setList(std::vector<RECT> list) {
    rects = std::move(list);
    window = nullptr;
}

void Kv2DClipper::setWindow(HWND w) {
    rects.clear();
    window = w;
}

std::vector<RECT> Kv2DClipper::getRects() const {
    if (window == nullptr) {
        return rects;
    }
    RECT area;
    if (!kvw::GetWindowRect(window, &area)) {
        return {};
    }
    return {area};
}
