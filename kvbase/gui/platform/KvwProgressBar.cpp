/*
 * Each PROGRESS window keeps a ProgressBar record with its range, position and step, made at
 * WM_CREATE and dropped at WM_NCDESTROY. The messages change the record, and show copies it into
 * the embedded QProgressBar.
 */
#include "kvbase/gui/platform/KvwProgressBar.h"

#include <QProgressBar>

#include <algorithm>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwControlSupport.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

struct ProgressBar {
    QProgressBar* bar = nullptr;
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
};

ControlStates<ProgressBar>& states() {
    static ControlStates<ProgressBar> s;
    return s;
}

void show(ProgressBar& p) {
    // An empty range would make Qt's bar a busy indicator.
    if (p.high > p.low) {
        p.bar->setRange(p.low, p.high);
        p.bar->setValue(p.pos);
    } else {
        // A 0..1 range at value 0 draws an empty bar instead.
        p.bar->setRange(0, 1);
        p.bar->setValue(0);
    }
}

int setPos(ProgressBar& p, int64_t pos) {
    int old = p.pos;
    // The upper bound is max(low, high), so a reversed range pins the position at low. Example:
    // with range 0..100, a position of 150 is stored as 100, and the old position comes back.
    p.pos = static_cast<int>(std::clamp<int64_t>(pos, p.low, std::max(p.low, p.high)));
    show(p);
    return old;
}

void setRange(ProgressBar& p, int low, int high) {
    p.low = low;
    p.high = high;
    // Re-clamps the current position into the new range.
    setPos(p, p.pos);
}

int stepIt(ProgressBar& p) {
    int old = p.pos;
    int64_t span = static_cast<int64_t>(p.high) - p.low;
    int64_t next = static_cast<int64_t>(p.pos) + p.step;
    // Example: range 0..100, pos 95 and step 10 give next 105, offset 5, new position 5. Step -10
    // from 5 gives next -5, offset -5, new position 95.
    if (span > 0 && (next > p.high || next < p.low)) {
        // Past one end the bar starts over from the other.
        int64_t offset = (next - p.low) % span;
        next = offset < 0 ? p.high + offset : p.low + offset;
    }
    setPos(p, next);
    return old;
}

} // namespace

QProgressBar* progressBarWidget(HWND window) {
    ProgressBar* p = states().get(window);
    return p != nullptr ? p->bar : nullptr;
}

LRESULT progressBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        ProgressBar* p = states().make(window);
        p->bar = new QProgressBar;
        p->bar->setTextVisible(false);
        show(*p);
        embedWidget(window, p->bar);
        return 0;
    }
    ProgressBar* p = states().get(window);
    // Messages before WM_CREATE or after WM_NCDESTROY find no record and go to the default
    // procedure.
    if (p == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_NCDESTROY:
        states().drop(window);
        return 0;
    case WM_SIZE:
        fitWidget(p->bar, lParam);
        return 0;
    case PBM_SETRANGE: {
        // The old range comes back packed as two 16-bit halves.
        LRESULT old = MAKELPARAM(p->low, p->high);
        setRange(*p, LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELPARAM(p->low, p->high);
        setRange(*p, static_cast<int>(wParam), static_cast<int>(lParam));
        return old;
    }
    case PBM_GETRANGE: {
        if (auto* r = reinterpret_cast<PBRANGE*>(lParam)) {
            *r = PBRANGE{p->low, p->high};
        }
        // lParam may be null; the return is low for a nonzero wParam and high otherwise.
        return wParam != 0 ? p->low : p->high;
    }
    case PBM_SETPOS:
        return setPos(*p, static_cast<int>(wParam));
    case PBM_DELTAPOS:
        // The sum is taken in 64 bits, so it cannot overflow before the clamp.
        return setPos(*p, static_cast<int64_t>(p->pos) + static_cast<int>(wParam));
    case PBM_GETPOS:
        return p->pos;
    case PBM_SETSTEP: {
        int old = p->step;
        p->step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT:
        return stepIt(*p);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw
