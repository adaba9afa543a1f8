/*
 * Implements the tab control as a QTabBar across the top of the window's widget, with TabControl
 * state made at WM_CREATE and dropped at WM_NCDESTROY. Tab messages map onto QTabBar calls, and
 * each item's lParam is kept as tab data. Messages that add, remove or select tabs run under a
 * Programmatic guard, so the currentChanged handler tells the parent with TCN_SELCHANGE only about
 * changes the user makes. The bar's height is measured for each font and also drives
 * TCM_ADJUSTRECT.
 */
#include "kvbase/gui/platform/KvwTabControl.h"

#include <QTabBar>
#include <QWidget>

#include <algorithm>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwControlSupport.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

const int Frame = 2;

struct TabControl {
    QTabBar* bar = nullptr;
    int barHeight = 0;
    HFONT font = nullptr;
    // Set while a message changes the tabs: Qt's change signal is then no user's choice.
    int programmatic = 0;
};

ControlStates<TabControl>& states() {
    static ControlStates<TabControl> s;
    return s;
}

// The bar's height for the current font, the same with or without tabs, so that the display
// area does not depend on how many pages there are.
int measureBar(const QFont& font) {
    // A throwaway bar with one sample tab; its hint height is used whatever the real tab count.
    QTabBar probe;
    probe.setFont(font);
    probe.addTab(QStringLiteral("Xg"));
    return probe.sizeHint().height();
}

void layout(HWND window, TabControl& s) {
    QWidget* host = widgetOf(window);
    if (host != nullptr) {
        s.bar->setGeometry(0, 0, host->width(), s.barHeight);
    }
}

// Raises the counter for its own lifetime; a counter rather than a flag stays right when guarded
// changes nest.
struct Programmatic {
    explicit Programmatic(TabControl& s) : s(s) { s.programmatic++; }
    ~Programmatic() { s.programmatic--; }
    TabControl& s;
};

void build(HWND window) {
    TabControl* s = states().make(window);
    QWidget* host = widgetOf(window);
    s->bar = new QTabBar(host);
    s->bar->setDrawBase(true);
    s->bar->setExpanding(false);
    s->barHeight = measureBar(s->bar->font());
    layout(window, *s);
    s->bar->show();
    // Focus given to the window goes to the bar. Lowering keeps pages and sibling controls above
    // the window.
    host->setFocusProxy(s->bar);
    host->lower();
    // Qt also emits currentChanged when the first tab is inserted or the current one removed,
    // which is why insertion and deletion run under the guard.
    QObject::connect(s->bar, &QTabBar::currentChanged, s->bar, [window](int) {
        TabControl* t = states().get(window);
        if (t == nullptr || t->programmatic > 0) {
            return;
        }
        NMHDR nm{};
        notifyParent(window, TCN_SELCHANGE, &nm);
    });
}

} // namespace

QTabBar* tabControlBar(HWND window) {
    TabControl* s = states().get(window);
    return s != nullptr ? s->bar : nullptr;
}

LRESULT tabControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        build(window);
        return 0;
    }
    TabControl* s = states().get(window);
    if (s == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // wParam is read as a signed index, so -1 fails the range checks below.
    const int i = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (message) {
    case WM_NCDESTROY:
        states().drop(window);
        return 0;
    case WM_SIZE:
        layout(window, *s);
        return 0;
    case WM_SETFONT: {
        s->font = reinterpret_cast<HFONT>(wParam);
        applyFont(s->bar, wParam);
        s->barHeight = measureBar(s->bar->font());
        layout(window, *s);
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case TCM_GETITEMCOUNT:
        return s->bar->count();
    case TCM_INSERTITEMA: {
        auto* item = reinterpret_cast<const TCITEMA*>(lParam);
        if (item == nullptr || i < 0) {
            return -1;
        }
        Programmatic guard(*s);
        QString text = (item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr
                           ? QString::fromUtf8(item->pszText)
                           : QString();
        // An index past the end appends: with 3 tabs, index 10 inserts at 3, and the index
        // actually used is returned.
        int at = s->bar->insertTab(std::min(i, s->bar->count()), text);
        if ((item->mask & TCIF_PARAM) != 0) {
            s->bar->setTabData(at, static_cast<qlonglong>(item->lParam));
        }
        return at;
    }
    case TCM_SETITEMA: {
        auto* item = reinterpret_cast<const TCITEMA*>(lParam);
        if (item == nullptr || i < 0 || i >= s->bar->count()) {
            return FALSE;
        }
        // No guard is needed here: changing text or data does not change the current tab.
        if ((item->mask & TCIF_TEXT) != 0) {
            s->bar->setTabText(i, QString::fromUtf8(item->pszText != nullptr ? item->pszText : ""));
        }
        if ((item->mask & TCIF_PARAM) != 0) {
            s->bar->setTabData(i, static_cast<qlonglong>(item->lParam));
        }
        return TRUE;
    }
    case TCM_GETITEMA: {
        auto* item = reinterpret_cast<TCITEMA*>(lParam);
        if (item == nullptr || i < 0 || i >= s->bar->count()) {
            return FALSE;
        }
        if ((item->mask & TCIF_TEXT) != 0) {
            copyItemText(s->bar->tabText(i), item->pszText, item->cchTextMax);
        }
        if ((item->mask & TCIF_PARAM) != 0) {
            item->lParam = static_cast<LPARAM>(s->bar->tabData(i).toLongLong());
        }
        return TRUE;
    }
    case TCM_DELETEITEM: {
        if (i < 0 || i >= s->bar->count()) {
            return FALSE;
        }
        Programmatic guard(*s);
        s->bar->removeTab(i);
        return TRUE;
    }
    case TCM_DELETEALLITEMS: {
        Programmatic guard(*s);
        while (s->bar->count() > 0) {
            s->bar->removeTab(0);
        }
        return TRUE;
    }
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS:
        return s->bar->currentIndex();
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
        if (i < 0 || i >= s->bar->count()) {
            // A bad index gives -1 for TCM_SETCURSEL and 0 for TCM_SETCURFOCUS. A good one returns
            // the previous selection or 0.
            return message == TCM_SETCURSEL ? -1 : 0;
        }
        Programmatic guard(*s);
        int old = s->bar->currentIndex();
        s->bar->setCurrentIndex(i);
        return message == TCM_SETCURSEL ? old : 0;
    }
    case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r == nullptr || i < 0 || i >= s->bar->count()) {
            return FALSE;
        }
        // Tab rectangles are in the bar's coordinates; the bar's position moves them into the
        // window's.
        QRect g = s->bar->tabRect(i).translated(s->bar->pos());
        *r = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        return TRUE;
    }
    case TCM_ADJUSTRECT: {
        // Window rectangle to display area (FALSE) and back (TRUE): the bar and a frame.
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r == nullptr) {
            return 0;
        }
        // With a bar height of 24, FALSE turns {0,0,200,150} into {2,26,198,148}, and TRUE turns
        // that back.
        int sign = wParam != 0 ? -1 : 1;
        r->left += sign * Frame;
        r->top += sign * (s->barHeight + Frame);
        r->right -= sign * Frame;
        r->bottom -= sign * Frame;
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw
