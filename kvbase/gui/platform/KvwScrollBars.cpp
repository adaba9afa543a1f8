/*
 * Emulates a window's own scroll bars with QScrollBar children of the window's widget. The
 * program's range, page and position for each window are kept in a ScrollState, looked up by
 * handle. That state is made on first need and dropped when the host widget is destroyed. User
 * actions on a bar become WM_HSCROLL/WM_VSCROLL messages, and the bar is then put back to the
 * stored position, so only SetScrollInfo moves it. place lays the bars along the right and bottom
 * edges on every resize, and ShowScrollBar reports a changed client area with WM_SIZE.
 */
#include "kvbase/gui/platform/KvwScrollBars.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/platform/KvwWindowWidget.h"

namespace kvw {

namespace {

// One bar's program-side settings. The defaults (range 0 to 100, page 0, position 0) are also what
// GetScrollInfo reports for a window without state.
struct Bar {
    QPointer<QScrollBar> widget;
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    bool shown = false;
};

// A QObject only so it can filter the host's events; the map, not a Qt parent, owns it.
class ScrollState : public QObject {
public:
    explicit ScrollState(HWND window) : window(window) {}
    HWND window;
    Bar horizontal;
    Bar vertical;

    bool eventFilter(QObject*, QEvent* e) override;
};

std::unordered_map<uintptr_t, std::unique_ptr<ScrollState>>& states() {
    static std::unordered_map<uintptr_t, std::unique_ptr<ScrollState>> map;
    return map;
}

ScrollState* find(HWND window) {
    auto it = states().find(reinterpret_cast<uintptr_t>(window));
    return it != states().end() ? it->second.get() : nullptr;
}

int extent(const QWidget* w) {
    return w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
}

// The highest reachable position, max - page + 1, never below min. Range 0..99 with page 10 gives
// 90; page 0 counts as 1 and gives 99.
int maxPos(const Bar& b) {
    return std::max(b.min, b.max - std::max(static_cast<int>(b.page) - 1, 0));
}

// Each bar is shortened by the other's extent when the other is shown, so the two do not overlap
// in the corner. Both are raised above child windows.
void place(ScrollState& s) {
    QWidget* host = windowWidget(s.window);
    if (host == nullptr) {
        return;
    }
    int e = extent(host);
    bool h = s.horizontal.shown;
    bool v = s.vertical.shown;
    if (QScrollBar* bar = s.vertical.widget) {
        bar->setGeometry(host->width() - e, 0, e, std::max(host->height() - (h ? e : 0), 0));
        bar->setVisible(v);
        bar->raise();
    }
    if (QScrollBar* bar = s.horizontal.widget) {
        bar->setGeometry(0, host->height() - e, std::max(host->width() - (v ? e : 0), 0), e);
        bar->setVisible(h);
        bar->raise();
    }
}

bool ScrollState::eventFilter(QObject*, QEvent* e) {
    // Before the window's own resize handling, so that WM_SIZE sees the bars in place.
    if (e->type() == QEvent::Resize) {
        place(*this);
    }
    return false;
}

// Signals are blocked so the program's own update sends nothing to the window; for example,
// setSliderPosition during a drag would otherwise emit sliderMoved and a SB_THUMBTRACK. Qt's range
// ends at maxPos, and the page step is at least 1.
void sync(Bar& b) {
    if (b.widget == nullptr) {
        return;
    }
    QSignalBlocker block(b.widget);
    b.widget->setRange(b.min, maxPos(b));
    b.widget->setPageStep(std::max(static_cast<int>(b.page), 1));
    b.widget->setSingleStep(1);
    b.widget->setSliderPosition(b.pos);
    b.widget->setValue(b.pos);
}

// The position travels in the high word of wParam, cut to 16 bits: 70000 arrives as 4464.
// dispatchDepth is raised for the duration of the send.
void send(HWND window, bool vertical, WORD code, int pos) {
    int& depth = dispatchDepth();
    depth++;
    SendMessageA(window, vertical ? WM_VSCROLL : WM_HSCROLL,
                 MAKEWPARAM(code, static_cast<int>(static_cast<uint16_t>(pos))), 0);
    depth--;
}

Bar* barOf(ScrollState& s, bool vertical) {
    return vertical ? &s.vertical : &s.horizontal;
}

// Made at most once per bar. Without tracking, a drag moves the thumb but not the value. The bar
// stays hidden until place shows it.
void makeWidget(ScrollState& s, bool vertical) {
    Bar& b = *barOf(s, vertical);
    QWidget* host = windowWidget(s.window);
    if (b.widget != nullptr || host == nullptr) {
        return;
    }
    auto* bar = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, host);
    bar->setTracking(false);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    b.widget = bar;
    HWND window = s.window;
    // Each handler looks the state up again by handle, because a message it sends may destroy the
    // window.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [window, vertical, bar](int a) {
        ScrollState* st = find(window);
        if (st == nullptr) {
            return;
        }
        // The stored position against which a wheel move is judged: stored 5 and slider at 8 give
        // one SB_LINEDOWN.
        int program = barOf(*st, vertical)->pos;
        WORD code;
        // Line, page and end actions carry no position.
        const int pos = 0;
        switch (a) {
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
        case QAbstractSlider::SliderMove:
            // Drags arrive through sliderMoved; what moves the thumb without a drag is the
            // wheel, which scrolls by lines.
            if (bar->isSliderDown() || bar->sliderPosition() == program) {
                return;
            }
            code = bar->sliderPosition() > program ? SB_LINEDOWN : SB_LINEUP;
            break;
        default: return;
        }
        // The bar moves only when the program says so: back to its position before the
        // program hears of the action.
        bar->setSliderPosition(program);
        send(window, vertical, code, pos);
        // The window may be destroyed while it handles the first message; SB_ENDSCROLL follows
        // only if its state is still there.
        if (find(window) != nullptr) {
            send(window, vertical, SB_ENDSCROLL, 0);
        }
    });
    QObject::connect(bar, &QAbstractSlider::sliderMoved, bar, [window, vertical, bar](int pos) {
        if (bar->isSliderDown() && find(window) != nullptr) {
            send(window, vertical, SB_THUMBTRACK, pos);
        }
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [window, vertical, bar] {
        ScrollState* st = find(window);
        if (st == nullptr) {
            return;
        }
        // The drag's end position is sent as SB_THUMBPOSITION after the thumb has been put back,
        // so the bar stays there unless the program calls SetScrollInfo.
        int pos = bar->sliderPosition();
        bar->setSliderPosition(barOf(*st, vertical)->pos);
        send(window, vertical, SB_THUMBPOSITION, pos);
        if (find(window) != nullptr) {
            send(window, vertical, SB_ENDSCROLL, 0);
        }
    });
    sync(b);
}

// Returns null when the window has no widget, so the public calls fail for such windows.
ScrollState* state(HWND window) {
    if (ScrollState* s = find(window)) {
        return s;
    }
    QWidget* host = windowWidget(window);
    if (host == nullptr) {
        return nullptr;
    }
    auto owned = std::make_unique<ScrollState>(window);
    ScrollState* s = owned.get();
    host->installEventFilter(s);
    uintptr_t key = reinterpret_cast<uintptr_t>(window);
    QObject::connect(host, &QObject::destroyed, [key] { states().erase(key); });
    states()[key] = std::move(owned);
    return s;
}

// A changed client area is told to the window as the window system does.
void clientChanged(HWND window) {
    WindowRecord* r = windowRecord(window);
    if (r == nullptr || r->widget == nullptr || r->destroying) {
        return;
    }
    // Nothing is sent for a record being destroyed or one without a widget. The size is compared
    // with the last one sent, so an unchanged size sends nothing.
    RECT c{};
    GetClientRect(window, &c);
    LPARAM size = MAKELPARAM(c.right, c.bottom);
    if (size == r->lastSize) {
        return;
    }
    r->lastSize = size;
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, size);
}

} // namespace

// Both insets are 0 for a window without state. A shown bar takes the style's scroll bar extent.
void scrollBarInsets(HWND window, int& right, int& bottom) {
    right = 0;
    bottom = 0;
    ScrollState* s = find(window);
    QWidget* host = windowWidget(window);
    if (s == nullptr || host == nullptr) {
        return;
    }
    right = s->vertical.shown ? extent(host) : 0;
    bottom = s->horizontal.shown ? extent(host) : 0;
}

// Shows the bars named by the style at creation, without WM_SIZE.
void createStyleScrollBars(HWND window, DWORD style) {
    if ((style & (WS_HSCROLL | WS_VSCROLL)) == 0) {
        return;
    }
    ScrollState* s = state(window);
    if (s == nullptr) {
        return;
    }
    for (bool vertical : {false, true}) {
        if ((style & (vertical ? WS_VSCROLL : WS_HSCROLL)) != 0) {
            makeWidget(*s, vertical);
            barOf(*s, vertical)->shown = true;
        }
    }
    place(*s);
}

QScrollBar* windowScrollBar(HWND window, int bar) {
    ScrollState* s = find(window);
    if (s == nullptr || (bar != SB_HORZ && bar != SB_VERT)) {
        return nullptr;
    }
    return barOf(*s, bar == SB_VERT)->widget;
}

// SB_BOTH covers both bars. The record's WS_HSCROLL/WS_VSCROLL bits follow each bar's visibility,
// and WM_SIZE goes out only when some bar's visibility actually changed.
BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
    if (!isGuiThread() || (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH)) {
        return FALSE;
    }
    ScrollState* s = state(window);
    if (s == nullptr) {
        return FALSE;
    }
    bool changed = false;
    for (bool vertical : {false, true}) {
        if (bar != SB_BOTH && (bar == SB_VERT) != vertical) {
            continue;
        }
        makeWidget(*s, vertical);
        Bar& b = *barOf(*s, vertical);
        changed = changed || b.shown != (show != FALSE);
        b.shown = show != FALSE;
        if (WindowRecord* r = windowRecord(window)) {
            DWORD bit = vertical ? WS_VSCROLL : WS_HSCROLL;
            r->style = b.shown ? (r->style | bit) : (r->style & ~bit);
        }
    }
    place(*s);
    if (changed) {
        clientChanged(window);
    }
    return TRUE;
}

// Fields outside fMask keep their stored values, and an nMax below nMin becomes nMin.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL) {
    if (!isGuiThread() || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) {
        return 0;
    }
    ScrollState* s = state(window);
    if (s == nullptr) {
        return 0;
    }
    Bar& b = *barOf(*s, bar == SB_VERT);
    if ((info->fMask & SIF_RANGE) != 0) {
        b.min = info->nMin;
        b.max = std::max(info->nMin, info->nMax);
    }
    if ((info->fMask & SIF_PAGE) != 0) {
        b.page = info->nPage;
    }
    // The page never exceeds the range.
    int64_t span = static_cast<int64_t>(b.max) - b.min + 1;
    if (static_cast<int64_t>(b.page) > span) {
        b.page = static_cast<UINT>(span);
    }
    if ((info->fMask & SIF_POS) != 0) {
        b.pos = info->nPos;
    }
    // The position is clamped even without SIF_POS, since a new range or page may put it out of
    // reach. Range 0..99 with page 100 leaves position 0.
    b.pos = std::clamp(b.pos, b.min, maxPos(b));
    sync(b);
    return b.pos;
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
    if (!isGuiThread() || info == nullptr || (bar != SB_HORZ && bar != SB_VERT) ||
        !IsWindow(window)) {
        return FALSE;
    }
    // Only reads; it creates no state.
    ScrollState* s = find(window);
    Bar fresh;
    const Bar& b = s != nullptr ? *barOf(*s, bar == SB_VERT) : fresh;
    if ((info->fMask & SIF_RANGE) != 0) {
        info->nMin = b.min;
        info->nMax = b.max;
    }
    if ((info->fMask & SIF_PAGE) != 0) {
        info->nPage = b.page;
    }
    if ((info->fMask & SIF_POS) != 0) {
        info->nPos = b.pos;
    }
    if ((info->fMask & SIF_TRACKPOS) != 0) {
        // While the thumb is held, this is where it is dragged; otherwise it is the stored
        // position.
        info->nTrackPos = b.widget != nullptr && b.widget->isSliderDown()
                              ? b.widget->sliderPosition()
                              : b.pos;
    }
    // Succeeds only if fMask asks for at least one field.
    return (info->fMask & SIF_ALL) != 0 ? TRUE : FALSE;
}

BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT*) {
    if (!isGuiThread()) {
        return FALSE;
    }
    WindowRecord* r = windowRecord(window);
    if (r == nullptr || r->widget == nullptr) {
        return FALSE;
    }
    RECT client{};
    GetClientRect(window, &client);
    QRect area(client.left, client.top, client.right - client.left, client.bottom - client.top);
    if (scroll != nullptr) {
        // The scroll rectangle has exclusive right and bottom edges and is turned into inclusive
        // corners: {0,0,100,50} covers (0,0) to (99,49).
        area &= QRect(QPoint(scroll->left, scroll->top),
                      QPoint(scroll->right - 1, scroll->bottom - 1));
    } else {
        for (HWND child : r->children) {
            if (QWidget* w = windowWidget(child)) {
                w->move(w->pos() + QPoint(dx, dy));
            }
        }
    }
    // QWidget::scroll moves the painted pixels within area and repaints the uncovered strip.
    r->widget->scroll(dx, dy, area);
    return TRUE;
}

} // namespace kvw
