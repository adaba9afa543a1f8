/*
 * Implements the status bar control. A StatusBar for each window holds the parts' right edges and
 * one sunken QLabel per part, and partRect derives each part's rectangle from the edges and the
 * host's current size. WM_CREATE builds the first label and an optional size grip, SB_SETPARTS
 * grows or shrinks the label list to the part count, and WM_SIZE lays them out again. Text
 * messages act on the label of the part named in the low byte of wParam.
 */
#include "kvbase/gui/platform/KvwStatusBar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSizeGrip>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwControlSupport.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

const int MaxParts = 256;
const int Gap = 2;

struct StatusBar {
    // A single edge of -1: one part across the whole window.
    std::vector<int> edges{-1};
    std::vector<QLabel*> labels;
    QSizeGrip* grip = nullptr;
    HFONT font = nullptr;
};

ControlStates<StatusBar>& states() {
    static ControlStates<StatusBar> s;
    return s;
}

// Walks the parts from the left, each starting Gap pixels after the previous right edge. -1 means
// the window's width, and an edge left of the start gives an empty part. With width 300 and edges
// {100, -1}, part 0 spans x 0..99 and part 1 spans 102..299, both from y 2 down.
QRect partRect(HWND window, const StatusBar& s, size_t part) {
    QWidget* host = widgetOf(window);
    int width = host != nullptr ? host->width() : 0;
    int height = host != nullptr ? host->height() : 0;
    int left = 0;
    for (size_t i = 0; i <= part; i++) {
        int right = s.edges[i] < 0 ? width : s.edges[i];
        if (i == part) {
            return QRect(QPoint(left, Gap), QPoint(std::max(right, left) - 1, height - 1));
        }
        left = std::max(right, left) + Gap;
    }
    return QRect();
}

void layout(HWND window, StatusBar& s) {
    for (size_t i = 0; i < s.labels.size(); i++) {
        s.labels[i]->setGeometry(partRect(window, s, i));
    }
    QWidget* host = widgetOf(window);
    if (s.grip != nullptr && host != nullptr) {
        // The grip takes its hint size in the bottom-right corner and is raised above the labels.
        QSize g = s.grip->sizeHint();
        s.grip->setGeometry(host->width() - g.width(), host->height() - g.height(), g.width(),
                            g.height());
        s.grip->raise();
    }
}

QLabel* makeLabel(QWidget* host, const StatusBar& s) {
    auto* label = new QLabel(host);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setIndent(2);
    // New labels copy the first label's font, so parts added after WM_SETFONT match the others.
    if (!s.labels.empty()) {
        label->setFont(s.labels.front()->font());
    }
    label->show();
    return label;
}

void build(HWND window, DWORD style) {
    StatusBar* s = states().make(window);
    QWidget* host = widgetOf(window);
    s->labels.push_back(makeLabel(host, *s));
    if ((style & SBARS_SIZEGRIP) != 0) {
        s->grip = new QSizeGrip(host);
        s->grip->show();
    }
    if (host->height() == 0) {
        host->resize(host->width(), QFontMetrics(s->labels.front()->font()).height() + 8);
    }
    layout(window, *s);
}

bool setParts(HWND window, StatusBar& s, int count, const int* edges) {
    QWidget* host = widgetOf(window);
    if (count < 1 || count > MaxParts || edges == nullptr || host == nullptr) {
        return false;
    }
    // Surplus labels are deleted from the end, so the remaining parts keep their texts; new parts
    // start empty.
    s.edges.assign(edges, edges + count);
    while (static_cast<int>(s.labels.size()) > count) {
        delete s.labels.back();
        s.labels.pop_back();
    }
    while (static_cast<int>(s.labels.size()) < count) {
        s.labels.push_back(makeLabel(host, s));
    }
    layout(window, s);
    return true;
}

} // namespace

QLabel* statusBarPart(HWND window, int part) {
    StatusBar* s = states().get(window);
    if (s == nullptr || part < 0 || static_cast<size_t>(part) >= s->labels.size()) {
        return nullptr;
    }
    return s->labels[static_cast<size_t>(part)];
}

LRESULT statusBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        build(window, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)));
        return 0;
    }
    StatusBar* s = states().get(window);
    if (s == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // The part index is the low byte; the rest are drawing flags.
    const size_t part = static_cast<size_t>(wParam & 0xFF);
    switch (message) {
    case WM_NCDESTROY:
        // The state goes with the window; later messages fall through to DefWindowProcA.
        states().drop(window);
        return 0;
    case WM_SIZE:
        layout(window, *s);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        for (QLabel* l : s->labels) {
            applyFont(l, wParam);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case SB_SETPARTS:
        return setParts(window, *s, static_cast<int>(wParam), reinterpret_cast<const int*>(lParam))
                   ? TRUE
                   : FALSE;
    case SB_GETPARTS: {
        auto* out = reinterpret_cast<int*>(lParam);
        // Copies at most wParam edges into the caller's array but always returns the full part
        // count.
        size_t n = std::min(static_cast<size_t>(wParam), s->edges.size());
        if (out != nullptr) {
            std::copy(s->edges.begin(), s->edges.begin() + static_cast<long>(n), out);
        }
        return static_cast<LRESULT>(s->edges.size());
    }
    case SB_GETRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r == nullptr || wParam >= s->edges.size()) {
            return FALSE;
        }
        QRect g = partRect(window, *s, static_cast<size_t>(wParam));
        *r = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        return TRUE;
    }
    case SB_SETTEXTA:
        if (part >= s->labels.size()) {
            return FALSE;
        }
        s->labels[part]->setText(
            QString::fromUtf8(lParam != 0 ? reinterpret_cast<const char*>(lParam) : ""));
        return TRUE;
    case SB_GETTEXTLENGTHA:
        // Lengths are UTF-8 byte counts, the same bytes SB_GETTEXTA copies before its terminator.
        return part < s->labels.size() ? s->labels[part]->text().toUtf8().size() : 0;
    case SB_GETTEXTA: {
        if (part >= s->labels.size()) {
            return 0;
        }
        // The caller's buffer holds the whole text, as the length message tells.
        QByteArray t = s->labels[part]->text().toUtf8();
        if (lParam != 0) {
            std::memcpy(reinterpret_cast<char*>(lParam), t.constData(),
                        static_cast<size_t>(t.size()) + 1);
        }
        return t.size();
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw
