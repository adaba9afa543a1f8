/*
 * Wraps a common-controls track bar. The positioned create picks the window style from a Style
 * value. The other methods each send one trackbar message to the window, so they need it created
 * first.
 */
#include "kvbase/gui/KvControlTrackbar.h"

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwWindow.h"

KvControlTrackbar::KvControlTrackbar() = default;

KvControlTrackbar::KvControlTrackbar(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlTrackbar::KvControlTrackbar(KvWindowContext* ctx, const char* controlName, int x, int y,
                                     KvULong width, KvULong height, KvULong style) {
    create(ctx, controlName, x, y, width, height, style);
}

void KvControlTrackbar::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                               KvULong width, KvULong height, KvULong style) {
    // Only the first create makes a window; later calls keep the existing one and its style.
    if (window != nullptr) {
        return;
    }
    // Only StyleTicks (0) adds automatic ticks and a selection range; 1 or any other value gives a
    // plain bar.
    DWORD extra = style == StyleTicks ? TBS_AUTOTICKS | TBS_ENABLESELRANGE : 0;
    KvControl::create(ctx, controlName,
                      KvWindowStyle(TRACKBAR_CLASSA, WS_CHILD | WS_VISIBLE | extra, 0), x, y,
                      width, height);
}

void KvControlTrackbar::setRange(int min, int max, KvULong ticks) {
    // TRUE redraws at once. The low word carries min and the high word max, e.g. setRange(0, 100,
    // 10) sends 0 and 100.
    kvw::SendMessageA(window, TBM_SETRANGE, TRUE, MAKELPARAM(min, max));
    // ticks 0 leaves the tick frequency and page size as they were; setRange(0, 100, 10) sets both
    // to 10.
    if (ticks != 0) {
        setTickFreq(ticks);
        setPageSize(ticks);
    }
}

void KvControlTrackbar::setPos(int pos) {
    // TRUE redraws the thumb at its new place.
    kvw::SendMessageA(window, TBM_SETPOS, TRUE, pos);
}

int KvControlTrackbar::getPos() const {
    return static_cast<int>(kvw::SendMessageA(window, TBM_GETPOS, 0, 0));
}

void KvControlTrackbar::setTickFreq(KvULong frequency) {
    kvw::SendMessageA(window, TBM_SETTICFREQ, frequency, 0);
}

void KvControlTrackbar::setPageSize(KvULong size) {
    kvw::SendMessageA(window, TBM_SETPAGESIZE, 0, static_cast<LPARAM>(size));
}
