/*
 * Wraps a status bar with a size grip, made with the default font. setParts splits it into parts,
 * setText fills one part, and adjust docks it along the bottom of its context; each needs the
 * window from create or from attaching by id.
 */
#include "kvbase/gui/KvControlStatusbar.h"

#include <vector>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvFont.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

KvControlStatusbar::KvControlStatusbar() = default;

KvControlStatusbar::KvControlStatusbar(KvWindowContext* ctx, const char* controlName,
                                       KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlStatusbar::KvControlStatusbar(KvWindowContext* ctx, const char* controlName, int x,
                                       int y, KvULong width, KvULong height, KvULong exStyle) {
    create(ctx, controlName, x, y, width, height, exStyle);
}

void KvControlStatusbar::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                                KvULong width, KvULong height, KvULong exStyle) {
    if (window != nullptr) {
        return;
    }
    KvControl::create(ctx, controlName,
                      KvWindowStyle(STATUSCLASSNAMEA, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                    exStyle),
                      x, y, width, height);
    sendFont(KvSystem::getSystemInfo().getDefaultFont());
}

void KvControlStatusbar::setParts(KvULong count, const KvULong* rightEdges) {
    // Refused before anything is copied: the bar takes at most 256.
    if (rightEdges == nullptr || count == 0 || count > 256) {
        return;
    }
    // The edges are copied into int, the element type the part message takes.
    std::vector<int> edges(rightEdges, rightEdges + count);
    kvw::SendMessageA(window, SB_SETPARTS, count, reinterpret_cast<LPARAM>(edges.data()));
}

void KvControlStatusbar::setText(const char* text, KvULong part) {
    kvw::SendMessageA(window, SB_SETTEXTA, part, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

void KvControlStatusbar::adjust() {
    RECT area{};
    if (context != nullptr) {
        context->getClientArea(area);
    }
    int height = static_cast<int>(getWindowHeight());
    // Bottom-aligned: e.g. a 600-high client area and a 22-high bar put it at y 578. Without a
    // context the area stays zero, so the bar goes to y -22 at width 0.
    kvw::MoveWindow(window, 0, area.bottom - height, area.right, height, TRUE);
}
