/*
 * Turns the Qt events of each window's widget into window messages and hands them to the window's
 * procedure through SendMessageA. Input events go through sendInputTo, which marks the message on
 * the window's record. The procedure's answer in inputDefault then decides whether Qt's base
 * handler also runs or the event is accepted. Paint events lend the stack painter and its
 * rectangle to the record for the length of WM_PAINT. Resize and window-state changes share
 * sendSize, which drops repeats of the last WM_SIZE. Any procedure may destroy its window, so each
 * handler looks the record up again after sending.
 */
#include "kvbase/gui/platform/KvwWindowWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwScrollBars.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"

namespace kvw {

namespace {

// Mouse buttons and Shift/Control become MK_ flags; Alt has no flag here. Left button held with
// Shift, for example, gives MK_LBUTTON | MK_SHIFT.
WPARAM keyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM s = 0;
    if (buttons & Qt::LeftButton) {
        s |= MK_LBUTTON;
    }
    if (buttons & Qt::RightButton) {
        s |= MK_RBUTTON;
    }
    if (buttons & Qt::MiddleButton) {
        s |= MK_MBUTTON;
    }
    if (modifiers & Qt::ShiftModifier) {
        s |= MK_SHIFT;
    }
    if (modifiers & Qt::ControlModifier) {
        s |= MK_CONTROL;
    }
    return s;
}

// Client coordinates with x in the low word and y in the high word, so (3, 5) becomes 0x00050003;
// each half keeps only 16 bits.
LPARAM position(const QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    return MAKELPARAM(p.x(), p.y());
}

} // namespace

int virtualKey(int k) {
    // Qt's codes for A–Z and 0–9 are their ASCII values, which are also their virtual-key codes,
    // so they pass through unchanged.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) {
        return k;
    }
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
        // F1–F12 keep their order: F3 is two past F1 in both, giving VK_F1 + 2. F13 and above
        // reach the switch and give 0.
        return VK_F1 + (k - Qt::Key_F1);
    }
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab; it is still the Tab key.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

WindowWidget::WindowWidget(HWND window, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), window(window) {
    // Moves without a pressed button reach mouseMoveEvent too, so the procedure gets WM_SETCURSOR
    // and WM_MOUSEMOVE while hovering.
    setMouseTracking(true);
}

bool WindowWidget::event(QEvent* e) {
    // Counts how deeply event handling is nested around Qt's own dispatch; the count goes back
    // down when that returns.
    int& depth = dispatchDepth();
    depth++;
    bool r = QWidget::event(e);
    depth--;
    return r;
}

bool WindowWidget::sendInput(UINT message, WPARAM wParam, LPARAM lParam) {
    return sendInputTo(window, message, wParam, lParam, true);
}

bool WindowWidget::sendInputTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                               bool whenGone) {
    // A missing or dying window never reaches its procedure: the caller gets whenGone and no
    // message is sent.
    WindowRecord* r = windowRecord(window);
    if (r == nullptr || r->destroying) {
        return whenGone;
    }
    // Saved and restored around the send because the procedure may send another input message to
    // this window, which would overwrite both fields; the outer message still gets its own answer.
    UINT savedMessage = r->inputMessage;
    bool savedDefault = r->inputDefault;
    r->inputMessage = message;
    r->inputDefault = false;
    SendMessageA(window, message, wParam, lParam);
    // The procedure may have destroyed the window; with its record gone, false is returned and the
    // event is accepted rather than passed to Qt.
    r = windowRecord(window);
    if (r == nullptr) {
        return false;
    }
    bool wantsDefault = r->inputDefault;
    r->inputMessage = savedMessage;
    r->inputDefault = savedDefault;
    return wantsDefault;
}

void WindowWidget::paintEvent(QPaintEvent* e) {
    WindowRecord* r = windowRecord(window);
    if (r == nullptr || r->destroying) {
        return;
    }
    // The painter lives only for this call; the record holds its address just while WM_PAINT is
    // handled and is cleared afterwards, so nothing keeps it once it is destroyed.
    QPainter painter(this);
    r->painter = &painter;
    r->paintRect = e->rect();
    SendMessageA(window, WM_PAINT, 0, 0);
    r = windowRecord(window);
    if (r != nullptr) {
        r->painter = nullptr;
    }
}

void WindowWidget::sendSize() {
    WindowRecord* r = windowRecord(window);
    if (r == nullptr || r->destroying) {
        return;
    }
    Qt::WindowStates s = windowState();
    // Minimized wins over maximized when Qt reports both.
    WPARAM kind = (s & Qt::WindowMinimized)   ? SIZE_MINIMIZED
                  : (s & Qt::WindowMaximized) ? SIZE_MAXIMIZED
                                              : SIZE_RESTORED;
    // The client area: what the window's scroll bars leave.
    int right = 0;
    int bottom = 0;
    // A 200×100 widget with a 16-pixel vertical bar reports 184×100; std::max keeps a widget
    // narrower than its bars at 0 instead of going negative.
    scrollBarInsets(window, right, bottom);
    LPARAM size = MAKELPARAM(std::max(width() - right, 0), std::max(height() - bottom, 0));
    // A resize and a state change can both arrive for one change; the same kind and size send
    // WM_SIZE only once.
    if (kind == r->lastSizeKind && size == r->lastSize) {
        return;
    }
    r->lastSizeKind = kind;
    r->lastSize = size;
    r->erasePending = true;
    SendMessageA(window, WM_SIZE, kind, size);
}

void WindowWidget::resizeEvent(QResizeEvent*) {
    sendSize();
}

void WindowWidget::changeEvent(QEvent* e) {
    // Minimizing or maximizing can change the size kind without a resize event, so state changes
    // send WM_SIZE too.
    if (e->type() == QEvent::WindowStateChange) {
        sendSize();
    }
    QWidget::changeEvent(e);
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    // Whether the window goes is the procedure's decision (DefWindowProcA destroys it).
    e->ignore();
    SendMessageA(window, WM_CLOSE, 0, 0);
}

void WindowWidget::showEvent(QShowEvent* e) {
    WindowRecord* r = windowRecord(window);
    if (r != nullptr) {
        // A newly shown widget is marked for erasing, as sendSize does for a new size.
        r->erasePending = true;
    }
    QWidget::showEvent(e);
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
    UINT m = e->button() == Qt::LeftButton    ? WM_LBUTTONDOWN
             : e->button() == Qt::RightButton ? WM_RBUTTONDOWN
             : e->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                               : 0;
    // On a press, buttons() already includes the pressed button, so WM_LBUTTONDOWN carries
    // MK_LBUTTON. Buttons other than left, right and middle skip the procedure and go to Qt.
    if (m == 0 || sendInput(m, keyState(e->buttons(), e->modifiers()), position(e))) {
        QWidget::mousePressEvent(e);
    } else {
        e->accept();
    }
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
    UINT m = e->button() == Qt::LeftButton    ? WM_LBUTTONUP
             : e->button() == Qt::RightButton ? WM_RBUTTONUP
             : e->button() == Qt::MiddleButton ? WM_MBUTTONUP
                                               : 0;
    // On release, buttons() no longer holds the released button, so WM_LBUTTONUP carries no
    // MK_LBUTTON.
    if (m == 0 || sendInput(m, keyState(e->buttons(), e->modifiers()), position(e))) {
        QWidget::mouseReleaseEvent(e);
    } else {
        e->accept();
    }
}

void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    WindowRecord* r = windowRecord(window);
    UINT m = e->button() == Qt::LeftButton    ? WM_LBUTTONDBLCLK
             : e->button() == Qt::RightButton ? WM_RBUTTONDBLCLK
                                              : 0;
    // Without CS_DBLCLKS the second click stays a click.
    if (r != nullptr && (r->classStyle & CS_DBLCLKS) == 0) {
        // The press path sends WM_xBUTTONDOWN, so two quick clicks read as two downs.
        mousePressEvent(e);
        return;
    }
    // With no record, sendInput returns true and Qt handles the click; a middle double-click has
    // no message and goes to Qt as well.
    if (m == 0 || sendInput(m, keyState(e->buttons(), e->modifiers()), position(e))) {
        QWidget::mouseDoubleClickEvent(e);
    } else {
        e->accept();
    }
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
    // cursorWindow is set only for the WM_SETCURSOR send, so SetCursor inside the procedure
    // targets this window. The previous one is restored unless it was destroyed meanwhile.
    HWND savedCursorWindow = cursorWindow();
    cursorWindow() = window;
    // wParam is the window under the mouse; lParam holds HTCLIENT in the low word and the
    // triggering WM_MOUSEMOVE in the high word.
    SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM(static_cast<int>(HTCLIENT), static_cast<int>(WM_MOUSEMOVE)));
    cursorWindow() = IsWindow(savedCursorWindow) ? savedCursorWindow : nullptr;
    if (sendInput(WM_MOUSEMOVE, keyState(e->buttons(), e->modifiers()), position(e))) {
        QWidget::mouseMoveEvent(e);
    } else {
        e->accept();
    }
}

void WindowWidget::leaveEvent(QEvent* e) {
    WindowRecord* r = windowRecord(window);
    // WM_MOUSELEAVE goes out once per TrackMouseEvent request. The flag is cleared before sending,
    // so a procedure that asks again while handling it keeps its new request.
    if (r != nullptr && r->trackLeave) {
        r->trackLeave = false;
        SendMessageA(window, WM_MOUSELEAVE, 0, 0);
    }
    QWidget::leaveEvent(e);
}

void WindowWidget::keyPressEvent(QKeyEvent* e) {
    int vk = virtualKey(e->key());
    bool wantsDefault = true;
    if (vk != 0) {
        // lParam 1 is a repeat count of one.
        wantsDefault = sendInput(WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
    }
    const QString text = e->text();
    // Each UTF-16 unit of the text becomes its own WM_CHAR, so a character outside the BMP arrives
    // as two. Keys with no virtual key, such as accented letters, send only these.
    for (QChar c : text) {
        // A window destroyed by an earlier message in this loop gets no more characters.
        if (c.unicode() == 0 || windowRecord(window) == nullptr) {
            continue;
        }
        // sendInput comes first so every character is sent even after one was kept. Qt handles the
        // key only if every message asked for default handling: a defaulted WM_KEYDOWN with a kept
        // WM_CHAR is accepted.
        wantsDefault = sendInput(WM_CHAR, c.unicode(), 1) && wantsDefault;
    }
    if (wantsDefault) {
        QWidget::keyPressEvent(e);
    } else {
        e->accept();
    }
}

void WindowWidget::focusOutEvent(QFocusEvent* e) {
    QWidget* next = QApplication::focusWidget();
    // wParam names the window gaining focus, null when focus goes nowhere or to a widget that is
    // no window of ours.
    HWND to = next != nullptr ? widgetWindow(next) : nullptr;
    SendMessageA(window, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    QWidget::focusOutEvent(e);
}

} // namespace kvw
