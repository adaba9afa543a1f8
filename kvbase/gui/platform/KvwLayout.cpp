/*
 * Moves windows between parents and applies batches of window moves. SetParent first updates the
 * window records (the child's parent and both parents' child lists) and then moves the Qt widget
 * when both windows have one. A batch lives in a handle table of its own kind: BeginDeferWindowPos
 * creates it, DeferWindowPos appends one Move per call, and EndDeferWindowPos takes it out and
 * replays its moves through SetWindowPos while the affected parents are not repainting.
 */
#include "kvbase/gui/platform/KvwLayout.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/platform/KvwWindowWidget.h"

namespace kvw {

namespace {

// The arguments of one DeferWindowPos call, kept unchanged until they are replayed.
struct Move {
    HWND window;
    HWND insertAfter;
    int x;
    int y;
    int width;
    int height;
    UINT flags;
};

struct Batch {
    std::vector<Move> moves;
};

HandleTable<Batch>& batches() {
    static auto* t = new HandleTable<Batch>(KIND_DEFERPOS);
    return *t;
}

// Walks the parent chain from window upward, window itself included, so isInside(w, w) is true.
// SetParent calls it as isInside(parent, child), which is true when the new parent is the child or
// lies below it, a move that would make a loop.
bool isInside(HWND window, HWND ancestor) {
    for (WindowRecord* r = windowRecord(window); r != nullptr; r = windowRecord(r->parent)) {
        if (r->self == ancestor) {
            return true;
        }
    }
    return false;
}

} // namespace

HWND SetParent(HWND child, HWND parent) {
    if (!isGuiThread()) {
        return nullptr;
    }
    WindowRecord* c = windowRecord(child);
    WindowRecord* p = windowRecord(parent);
    if (c == nullptr || p == nullptr || c->parent == nullptr || (c->style & WS_CHILD) == 0 ||
        c->destroying || p->destroying || isInside(parent, child)) {
        return nullptr;
    }
    HWND old = c->parent;
    // Asking for the current parent changes nothing and reports that parent as the old one.
    if (old == parent) {
        return old;
    }
    if (WindowRecord* o = windowRecord(old)) {
        // The child leaves the old parent's list before joining the new one, so it is never listed
        // under two parents.
        o->children.erase(std::remove(o->children.begin(), o->children.end(), child),
                          o->children.end());
    }
    p->children.push_back(child);
    c->parent = parent;
    if (c->widget != nullptr && p->widget != nullptr) {
        QWidget* w = c->widget;
        // The position is read before setParent so the widget can be put back at the same
        // coordinates in its new parent.
        QPoint at = w->pos();
        bool visible = (c->style & WS_VISIBLE) != 0;
        w->setParent(p->widget);
        w->move(at);
        // Qt hides a widget that changes parents.
        w->setVisible(visible);
    }
    return old;
}

HDWP BeginDeferWindowPos(int expected) {
    if (expected < 0) {
        return nullptr;
    }
    auto b = std::make_unique<Batch>();
    // expected only sizes the reservation, which is capped at 1024; a batch may still hold more
    // moves than that.
    b->moves.reserve(static_cast<size_t>(std::min(expected, 1024)));
    return makeHandle<HDWP>(batches().add(std::move(b)));
}

HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width,
                    int height, UINT flags) {
    Batch* b = batches().get(handleValue(batch));
    if (b == nullptr) {
        return nullptr;
    }
    // A stale window removes the batch, so later DeferWindowPos or EndDeferWindowPos calls with
    // that handle fail.
    if (!IsWindow(window)) {
        batches().remove(handleValue(batch));
        return nullptr;
    }
    b->moves.push_back(Move{window, insertAfter, x, y, width, height, flags});
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
    // The batch leaves the table before any move runs, so its handle is already dead while the
    // moves are made.
    std::unique_ptr<Batch> b = batches().remove(handleValue(batch));
    if (b == nullptr) {
        return FALSE;
    }
    // Painting waits until every window is in place, so no half-moved state is shown.
    std::vector<QPointer<QWidget>> held;
    for (const Move& m : b->moves) {
        WindowRecord* r = windowRecord(m.window);
        QWidget* parent = r != nullptr && r->widget != nullptr ? r->widget->parentWidget() : nullptr;
        // Each parent is switched off once; one whose updates were already off is skipped, so the
        // loop at the end does not switch it back on.
        if (parent != nullptr && parent->updatesEnabled() &&
            std::find(held.begin(), held.end(), parent) == held.end()) {
            parent->setUpdatesEnabled(false);
            held.push_back(parent);
        }
    }
    for (const Move& m : b->moves) {
        SetWindowPos(m.window, m.insertAfter, m.x, m.y, m.width, m.height, m.flags);
    }
    for (const QPointer<QWidget>& w : held) {
        if (w != nullptr) {
            w->setUpdatesEnabled(true);
        }
    }
    return TRUE;
}

} // namespace kvw
