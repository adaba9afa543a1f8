#include "kvbase/gui/platform/KvwTrackBar.h"

#include <QSlider>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwControlSupport.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

// Per-window state: the selection ends and the font are only stored and handed back, never applied
// to the slider.
struct TrackBar {
    QSlider* slider = nullptr;
    DWORD style = 0;
    int selStart = 0;
    int selEnd = 0;
    HFONT font = nullptr;
};

ControlStates<TrackBar>& states() {
    static ControlStates<TrackBar> s;
    return s;
}

void notify(HWND window, const TrackBar& t, WORD code, int pos) {
    // The style saved at creation picks the message, so a later GWL_STYLE change does not switch
    // it; the code goes in the low word of wParam and the position in the high word.
    UINT message = (t.style & TBS_VERT) != 0 ? WM_VSCROLL : WM_HSCROLL;
    sendToParent(window, message, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(window));
}

void build(HWND window, DWORD style) {
    TrackBar* t = states().make(window);
    t->style = style;
    t->slider = new QSlider((style & TBS_VERT) != 0 ? Qt::Vertical : Qt::Horizontal);
    t->slider->setRange(0, 100);
    t->slider->setPageStep(20);
    t->slider->setSingleStep(1);
    t->slider->setTickInterval(1);
    t->slider->setTickPosition((style & TBS_AUTOTICKS) != 0 ? QSlider::TicksBelow
                                                            : QSlider::NoTicks);
    QSlider* slider = t->slider;
    // Qt emits actionTriggered after sliderPosition has moved but before value follows, so the
    // handler copies the position into the value before notifying. Example: PageDown at 40 gives
    // SliderPageStepAdd, position 60, and TB_PAGEDOWN sent with 0 as its position.
    QObject::connect(slider, &QSlider::actionTriggered, slider, [window, slider](int action) {
        TrackBar* tb = states().get(window);
        if (tb == nullptr || action == QAbstractSlider::SliderNoAction) {
            return;
        }
        WORD code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
        // Any other action, such as a drag, is TB_THUMBTRACK while the thumb is held and
        // TB_THUMBPOSITION otherwise.
        default: code = slider->isSliderDown() ? TB_THUMBTRACK : TB_THUMBPOSITION; break;
        }
        // The parent reads the new position while it handles the message.
        int pos = slider->sliderPosition();
        slider->setValue(pos);
        bool thumb = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
        notify(window, *tb, code, thumb ? pos : 0);
        // The parent's handler may destroy the track bar, which drops its record, so the state is
        // looked up again instead of reusing tb. A held drag sends no TB_ENDTRACK here; the
        // release handler below sends it.
        if (code != TB_THUMBTRACK && (tb = states().get(window)) != nullptr) {
            notify(window, *tb, TB_ENDTRACK, 0);
        }
    });
    // On release the final value goes out as TB_THUMBPOSITION, then TB_ENDTRACK, with the record
    // checked again between the two sends.
    QObject::connect(slider, &QSlider::sliderReleased, slider, [window, slider] {
        if (TrackBar* tb = states().get(window)) {
            notify(window, *tb, TB_THUMBPOSITION, slider->value());
            if ((tb = states().get(window)) != nullptr) {
                notify(window, *tb, TB_ENDTRACK, 0);
            }
        }
    });
    embedWidget(window, t->slider);
}

} // namespace

QSlider* trackBarSlider(HWND window) {
    TrackBar* t = states().get(window);
    return t != nullptr ? t->slider : nullptr;
}

LRESULT trackBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        build(window, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)));
        return 0;
    }
    TrackBar* t = states().get(window);
    if (t == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    QSlider* s = t->slider;
    switch (message) {
    case WM_NCDESTROY:
        states().drop(window);
        return 0;
    case WM_SIZE:
        fitWidget(s, lParam);
        return 0;
    case WM_SETFONT:
        t->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(t->font);
    case TBM_GETPOS:
        return s->value();
    case TBM_SETPOS:
        s->setValue(static_cast<int>(lParam));
        return 0;
    case TBM_GETRANGEMIN:
        return s->minimum();
    case TBM_GETRANGEMAX:
        return s->maximum();
    case TBM_SETRANGE:
        // Example: an lParam with 10 in the low half and 200 in the high half sets the range 10 to
        // 200.
        s->setRange(lowSigned(lParam), highSigned(lParam));
        return 0;
    case TBM_SETRANGEMIN:
        s->setMinimum(static_cast<int>(lParam));
        return 0;
    case TBM_SETRANGEMAX:
        s->setMaximum(static_cast<int>(lParam));
        return 0;
    case TBM_SETTICFREQ:
        s->setTickInterval(static_cast<int>(wParam));
        return 0;
    // Returns the previous page size; TBM_SETLINESIZE below does the same for the line size.
    case TBM_SETPAGESIZE: {
        int old = s->pageStep();
        s->setPageStep(static_cast<int>(lParam));
        return old;
    }
    case TBM_GETPAGESIZE:
        return s->pageStep();
    case TBM_SETLINESIZE: {
        int old = s->singleStep();
        s->setSingleStep(static_cast<int>(lParam));
        return old;
    }
    case TBM_GETLINESIZE:
        return s->singleStep();
    case TBM_SETSEL:
        t->selStart = lowSigned(lParam);
        t->selEnd = highSigned(lParam);
        return 0;
    case TBM_SETSELSTART:
        t->selStart = static_cast<int>(lParam);
        return 0;
    case TBM_SETSELEND:
        t->selEnd = static_cast<int>(lParam);
        return 0;
    case TBM_GETSELSTART:
        return t->selStart;
    case TBM_GETSELEND:
        return t->selEnd;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw
