/*
 * Wraps a common-controls progress bar: each setter forwards one message to the window made by
 * create or attached by id, so every one of them needs that window first. A second create while a
 * window exists does nothing.
 */
#include "kvbase/gui/KvControlProgressBar.h"

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwWindow.h"

KvControlProgressBar::KvControlProgressBar() = default;

KvControlProgressBar::KvControlProgressBar(KvWindowContext* ctx, const char* controlName,
                                           KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlProgressBar::KvControlProgressBar(KvWindowContext* ctx, const char* controlName, int x,
                                           int y, KvULong width, KvULong height) {
    create(ctx, controlName, x, y, width, height);
}

void KvControlProgressBar::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                                  KvULong width, KvULong height) {
    if (window != nullptr) {
        return;
    }
    KvControl::create(ctx, controlName, KvWindowStyle(PROGRESS_CLASSA, WS_CHILD | WS_VISIBLE, 0),
                      x, y, width, height);
}

// Each bound is masked to its low 16 bits and packed into one LPARAM, min low and max high; e.g. a
// max of 70000 becomes 4464.
void KvControlProgressBar::setRange(KvULong min, KvULong max) {
    kvw::SendMessageA(window, PBM_SETRANGE, 0,
                      MAKELPARAM(static_cast<int>(min & 0xFFFF), static_cast<int>(max & 0xFFFF)));
}

void KvControlProgressBar::setStepSize(int step) {
    kvw::SendMessageA(window, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

void KvControlProgressBar::setPos(int pos) {
    kvw::SendMessageA(window, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

void KvControlProgressBar::nextStep() {
    kvw::SendMessageA(window, PBM_STEPIT, 0, 0);
}
