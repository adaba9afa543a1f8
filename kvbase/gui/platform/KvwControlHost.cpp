/*
 * Hosts a Qt widget inside a control window's own widget and turns that widget's events into the
 * window's messages. hostControl parents the widget and keeps it at full size through FitFilter.
 * It also installs ControlFilter, which sends key, left-click, move and focus messages to the
 * window and lets Qt handle an event only when the procedure passed it on. Before each paint the
 * parent is asked for colours with the stored colour message. Each window's ControlState sits in a
 * handle-keyed map from hostControl until dropControl, and every control procedure begins with
 * startControlMessage.
 */
#include "kvbase/gui/platform/KvwControlHost.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/platform/KvwWindowWidget.h"

namespace kvw {

namespace {

// Keyed by handleValue of the window, one state per handle; hostControl for a handle already
// present replaces, and so frees, the earlier state.
std::unordered_map<uintptr_t, std::unique_ptr<ControlState>>& states() {
    // Never freed: windows of static objects may go at exit.
    static auto* map = new std::unordered_map<uintptr_t, std::unique_ptr<ControlState>>;
    return *map;
}

// Handlers below may destroy the window: its widgets then go once Qt is back in its loop.
class DepthGuard {
public:
    // Increments a shared counter around each send, and the destructor lowers it again on every
    // return path, including the early returns of the handlers below.
    DepthGuard() { dispatchDepth()++; }
    ~DepthGuard() { dispatchDepth()--; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Sends an input message; true when the procedure asked for Qt's own handling.
bool sendInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowWidget::sendInputTo(window, message, wParam, lParam, false);
}

// COLORREF carries red, green and blue channels of 0 to 255 each, as QColor takes them; the result
// is fully opaque.
QColor qColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Keeps the control's widget on the whole of its window's widget.
class FitFilter : public QObject {
public:
    // Parented to inner, so the filter is deleted with the hosted widget; it is installed on the
    // outer widget, whose events it watches and never consumes.
    explicit FitFilter(QWidget* inner) : QObject(inner), inner(inner) {}

    bool eventFilter(QObject* target, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
            // target is the outer widget, so a resize of it to 120x24 puts inner at 0,0 with size
            // 120x24.
            inner->setGeometry(QRect(QPoint(0, 0), static_cast<QWidget*>(target)->size()));
        }
        return false;
    }

private:
    QWidget* const inner;
};

class ControlFilter : public QObject {
public:
    // One filter per routed widget, owned by it; window is the control whose procedure receives
    // the translated messages.
    ControlFilter(HWND window, QObject* parent) : QObject(parent), window(window) {}

    bool eventFilter(QObject* target, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress: return keyPress(static_cast<QKeyEvent*>(e));
        case QEvent::FocusIn: {
            DepthGuard depth;
            // The window learns of the focus only after Qt has moved it, and the event still goes
            // on to the widget.
            SendMessageA(window, WM_SETFOCUS, 0, 0);
            return false;
        }
        case QEvent::FocusOut: {
            // A combo box's own list takes the focus for a moment only.
            if (static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason) {
                return false;
            }
            DepthGuard depth;
            // WM_KILLFOCUS carries the window that gains the focus, found from Qt's current focus
            // widget.
            HWND to = widgetWindow(QApplication::focusWidget());
            SendMessageA(window, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
            return false;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove: return mouse(target, static_cast<QMouseEvent*>(e));
        // Colours are asked for on every paint of a routed widget, and the paint itself always
        // proceeds.
        case QEvent::Paint: askColors(); return false;
        default: return false;
        }
    }

private:
    bool keyPress(QKeyEvent* e) {
        DepthGuard depth;
        // A key with no virtual-key code (0) sends no WM_KEYDOWN but may still send WM_CHAR for
        // its text.
        int vk = virtualKey(e->key());
        bool wantsDefault = true;
        if (vk != 0) {
            wantsDefault = sendInput(window, WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
        }
        // One WM_CHAR per UTF-16 unit of the event's text, so a character outside the basic plane
        // arrives as two messages.
        for (QChar c : e->text()) {
            // A handler of an earlier message may have destroyed the window; the remaining
            // characters are then dropped.
            if (c.unicode() == 0 || windowRecord(window) == nullptr) {
                continue;
            }
            // Qt keeps its own handling only if every message sent asked for it; a single consumed
            // message consumes the event.
            wantsDefault = sendInput(window, WM_CHAR, c.unicode(), 1) && wantsDefault;
        }
        if (!wantsDefault) {
            e->accept();
            return true;
        }
        return false;
    }

    bool mouse(QObject* target, QMouseEvent* e) {
        // Events on a non-widget object cannot be mapped to coordinates and are left to Qt.
        if (!target->isWidgetType()) {
            return false;
        }
        UINT message;
        if (e->type() == QEvent::MouseMove) {
            message = WM_MOUSEMOVE;
        } else if (e->button() == Qt::LeftButton) {
            message = WM_LBUTTONDOWN;
        } else {
            return false;
        }
        // Coordinates go to the procedure relative to the window's own widget, since the routed
        // widget may be a child such as a viewport.
        QWidget* outer = windowWidget(window);
        if (outer == nullptr) {
            return false;
        }
        DepthGuard depth;
        QPoint p = static_cast<QWidget*>(target)->mapTo(outer, e->position().toPoint());
        // Only the left-button flag is reported, so a move with the left button held carries
        // MK_LBUTTON.
        WPARAM keys = (e->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0;
        // lParam packs x in the low word and y in the high word, e.g. a click at 5,12 gives
        // 0x000C0005.
        if (!sendInput(window, message, keys, MAKELPARAM(p.x(), p.y()))) {
            e->accept();
            return true;
        }
        return false;
    }

    // The parent chooses the colours before each paint. A brush becomes the background, a
    // text colour set on the context the text; nothing chosen keeps the system's. The palette
    // changes only when the answer does, so that applying it paints once more, not forever.
    void askColors() {
        ControlState* s = controlState(window);
        // A control hosted with colour message 0 never asks.
        if (s == nullptr || s->colorMessage == 0 || s->inner == nullptr) {
            return;
        }
        HWND parent = GetParent(window);
        // A temporary context on which the parent's handler may set a text colour; that colour is
        // read back after the send and the context then deleted.
        HDC dc = createPainterDC(nullptr);
        LRESULT answer;
        {
            DepthGuard depth;
            answer = SendMessageA(parent, s->colorMessage, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(window));
        }
        COLORREF text = 0;
        bool hasText = textColorOf(dc, text);
        deleteDC(dc);
        // Looked up again: the parent's handler may have destroyed the control, dropping its state
        // or its widget.
        s = controlState(window);
        if (s == nullptr || s->inner == nullptr) {
            return;
        }
        QWidget* w = s->inner;
        COLORREF back = 0;
        // A zero answer, or a brush whose colour cannot be read, counts as no choice.
        bool hasBrush = answer != 0 && brushColor(reinterpret_cast<HBRUSH>(answer), back);
        // A control that was coloured and now gets no brush falls through and goes back to the
        // application palette.
        if (!hasBrush && !s->colored) {
            return;
        }
        s->colored = hasBrush;
        // Built from the application's palette for this widget, not the widget's current one, so
        // colours from an earlier answer do not carry over.
        QPalette p = QApplication::palette(w);
        if (hasBrush) {
            p.setColor(QPalette::Base, qColor(back));
            p.setColor(QPalette::Window, qColor(back));
            if (hasText) {
                p.setColor(QPalette::Text, qColor(text));
                p.setColor(QPalette::WindowText, qColor(text));
            }
        }
        // A QLineEdit keeps its own auto-fill setting; other widgets fill their background only
        // while a brush colour is applied.
        if (w->autoFillBackground() != hasBrush && qobject_cast<QLineEdit*>(w) == nullptr) {
            w->setAutoFillBackground(hasBrush);
        }
        if (p != w->palette()) {
            w->setPalette(p);
        }
    }

    const HWND window;
};

} // namespace

// Takes ownership of inner: it is deleted at once when the window has no widget, and otherwise
// becomes a child of that widget. The returned state belongs to the map.
ControlState* hostControl(HWND window, QWidget* inner, UINT colorMessage) {
    QWidget* outer = windowWidget(window);
    if (outer == nullptr) {
        delete inner;
        return nullptr;
    }
    // Kept at the window's size by hand: a layout would ask word-wrapped texts for their
    // heights on every change.
    if (inner->parentWidget() != outer) {
        inner->setParent(outer);
    }
    inner->setGeometry(outer->rect());
    outer->installEventFilter(new FitFilter(inner));
    // Qt's own focus chain would move the focus on Tab behind the dialog manager's back.
    inner->setFocusPolicy(Qt::ClickFocus);
    // Focus given to the window's widget goes on to inner.
    outer->setFocusProxy(inner);
    inner->installEventFilter(new ControlFilter(window, inner));
    auto state = std::make_unique<ControlState>();
    state->inner = inner;
    state->colorMessage = colorMessage;
    ControlState* s = state.get();
    states()[handleValue(window)] = std::move(state);
    return s;
}

// Adds a filter sending to the same window; it is owned by widget and deleted with it.
void routeEvents(HWND window, QWidget* widget) {
    widget->installEventFilter(new ControlFilter(window, widget));
}

ControlState* controlState(HWND window) {
    auto it = states().find(handleValue(window));
    return it != states().end() ? it->second.get() : nullptr;
}

void dropControl(HWND window) {
    states().erase(handleValue(window));
}

void notifyParent(HWND window, WORD code) {
    WindowRecord* r = windowRecord(window);
    // Nothing is sent while the window is being destroyed or when it has no parent.
    if (r == nullptr || r->destroying || r->parent == nullptr) {
        return;
    }
    DepthGuard depth;
    // wParam packs the id in the low word and the notification code in the high word.
    SendMessageA(r->parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(r->id), code),
                 reinterpret_cast<LPARAM>(window));
}

bool handleFontMessage(ControlState& state, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT& result) {
    if (message == WM_GETFONT) {
        // The handle last stored by WM_SETFONT, null until then.
        result = reinterpret_cast<LRESULT>(state.font);
        return true;
    }
    if (message != WM_SETFONT) {
        return false;
    }
    auto font = reinterpret_cast<HFONT>(wParam);
    QFont f;
    if (state.inner != nullptr) {
        // A null or unknown handle resets inner to the application font for its class.
        if (font == nullptr || !fontOf(font, f)) {
            f = QApplication::font(state.inner);
        }
        // Inherited from the dialog already, as a dialog's items mostly are.
        if (!(f == state.inner->font())) {
            state.inner->setFont(f);
        }
        // The low word of lParam is the redraw flag; the font itself is applied either way.
        if (LOWORD(static_cast<uintptr_t>(lParam)) != 0) {
            state.inner->update();
        }
    }
    // The handle is stored even when inner is gone, so WM_GETFONT still returns it.
    state.font = font;
    result = 0;
    return true;
}

QString decodeText(const std::string& bytes) {
    // Invalid UTF-8 sequences become replacement characters, so the result need not convert back
    // to the same bytes.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

int sortedPosition(int count, const QString& text, const std::function<QString(int)>& textAt) {
    // Linear scan in which items equal to text without case stay before it: items a, B, c and text
    // b give 2.
    int at = 0;
    while (at < count && textAt(at).compare(text, Qt::CaseInsensitive) <= 0) {
        at++;
    }
    return at;
}

int findEqualText(int count, int start, const QString& wanted,
                  const std::function<QString(int)>& textAt) {
    // A start out of range, like -1, searches from index 0.
    if (start < -1 || start >= count) {
        start = -1;
    }
    for (int k = 1; k <= count; k++) {
        // With start 2 and count 4 the order is 3, 0, 1, 2; count 0 checks nothing and gives -1.
        const int i = (start + k) % count;
        if (textAt(i).compare(wanted, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

LRESULT copyText(const std::string& text, WPARAM size, LPARAM buffer) {
    // size counts the terminator, so 0 leaves no room even for that.
    if (size == 0 || buffer == 0) {
        return 0;
    }
    // Size 10 and a 15-byte text copy 9 bytes, put the terminator at index 9 and return 9.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(reinterpret_cast<char*>(buffer), text.data(), n);
    reinterpret_cast<char*>(buffer)[n] = 0;
    return static_cast<LRESULT>(n);
}

std::string textArgument(LPARAM text) {
    // Reads up to the terminating zero; the bytes are kept as they are, not decoded.
    return text != 0 ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

DWORD styleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
}

bool startControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         void (*create)(HWND, const CREATESTRUCTA*), ControlState*& s,
                         LRESULT& result) {
    // Every early answer starts at 0, which for WM_CREATE lets creation go on.
    result = 0;
    if (message == WM_CREATE) {
        create(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
        return true;
    }
    if (message == WM_NCDESTROY) {
        // The state goes with its QPointer; the widget itself is not deleted here.
        dropControl(window);
        return true;
    }
    s = controlState(window);
    // Before hostControl has run, or once the widget is deleted and the QPointer reads null,
    // messages get the default procedure.
    if (s == nullptr || s->inner == nullptr) {
        result = DefWindowProcA(window, message, wParam, lParam);
        return true;
    }
    // Only font messages are answered here; otherwise false returns with s set for the caller.
    return handleFontMessage(*s, message, wParam, lParam, result);
}

} // namespace kvw
