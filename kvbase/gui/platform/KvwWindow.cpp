/*
 * Keeps every window as a WindowRecord in a handle table whose keys become the HWND values, beside
 * a registry of lowercased class names guarded by its own mutex. CreateWindowExA builds the record
 * and its WindowWidget, links it into the parent's children or the top-level list, and sends
 * WM_CREATE; DestroyWindow takes a whole subtree down in a fixed order of messages and removals.
 * SendMessageA calls the record's procedure directly on the GUI thread, and most other calls
 * either move themselves there through callOnGui, onGui or postCall or fail when made from another
 * thread. Painting, timers, menus, focus and geometry all go through the record's Qt widget.
 */
#include "kvbase/gui/platform/KvwWindow.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwScrollBars.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/platform/KvwWindowWidget.h"

namespace kvw {

namespace {

// What RegisterClassA stores per class and CreateWindowExA copies into each new record.
struct WindowClass {
    UINT style;
    WNDPROC proc;
};

HandleTable<WindowRecord>& windows() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* table = new HandleTable<WindowRecord>(KIND_WINDOW);
    return *table;
}

// Guards the class map, since RegisterClassA may run on any thread; CreateWindowExA copies its
// entry out before releasing the lock.
std::mutex g_classMutex;
std::map<std::string, WindowClass>& classes() {
    static std::map<std::string, WindowClass> map;
    return map;
}

// Lowercasing makes class names match regardless of case: "MyClass" and "MYCLASS" are the same
// class. A null name gives an empty key, which RegisterClassA never stores, so creating a window
// with a null class name fails.
std::string classKey(LPCSTR name) {
    std::string key = name != nullptr ? name : "";
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// Top-level windows in creation order (GUI thread).
std::vector<HWND>& topLevels() {
    // Never freed: a static window object may be destroyed at exit.
    static auto* list = new std::vector<HWND>;
    return *list;
}

uintptr_t value(HWND w) {
    return handleValue(w);
}

// A window the user may not resize keeps that when the program resizes it.
void resizeWidget(QWidget* w, int width, int height) {
    // Negative sizes become 0; a window whose minimum and maximum sizes are equal gets a new fixed
    // size, since a plain resize stays within those bounds.
    const QSize size(std::max(width, 0), std::max(height, 0));
    if (w->isWindow() && w->minimumSize() == w->maximumSize()) {
        w->setFixedSize(size);
    } else {
        w->resize(size);
    }
}

} // namespace

WindowRecord* windowRecord(HWND window) {
    return windows().get(value(window));
}

QWidget* windowWidget(HWND window) {
    WindowRecord* r = windowRecord(window);
    // Null for an unknown handle, and also once the widget itself has been deleted, since the
    // record holds it through a guarded pointer.
    return r != nullptr ? r->widget.data() : nullptr;
}

// The window SetCursor applies its cursor to; DestroyWindow clears it when that window goes.
HWND& cursorWindow() {
    static HWND window = nullptr;
    return window;
}

QWidget* widgetOf(HWND window) {
    return windowWidget(window);
}

HWND widgetWindow(const QWidget* widget) {
    // Walks up from the widget to the nearest WindowWidget; a widget whose window is already
    // destroyed but not yet deleted yields null.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* ww = dynamic_cast<const WindowWidget*>(w)) {
            return IsWindow(ww->getWindow()) ? ww->getWindow() : nullptr;
        }
    }
    return nullptr;
}

WORD RegisterClassA(const WNDCLASSA* c) {
    if (c == nullptr || c->lpfnWndProc == nullptr || c->lpszClassName == nullptr ||
        *c->lpszClassName == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_classMutex);
    auto& map = classes();
    // A name already registered, in any letter case, fails with 0.
    if (map.count(classKey(c->lpszClassName)) != 0) {
        return 0;
    }
    map[classKey(c->lpszClassName)] = WindowClass{c->style, c->lpfnWndProc};
    // The result is 0xC000 plus the map's size after insertion: the first class gets 0xC001, the
    // second 0xC002.
    return static_cast<WORD>(0xC000 + map.size());
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
    // Windows are made only on the GUI thread; other threads get null.
    if (!isGuiThread()) {
        return nullptr;
    }
    WindowClass windowClass;
    {
        std::lock_guard<std::mutex> lock(g_classMutex);
        auto it = classes().find(classKey(className));
        if (it == classes().end()) {
            return nullptr;
        }
        windowClass = it->second;
    }
    WindowRecord* parentRecord = nullptr;
    if (parent != nullptr) {
        parentRecord = windowRecord(parent);
        // A parent already inside DestroyWindow refuses new children, since its subtree has been
        // collected and a new child would be missed by the teardown.
        if (parentRecord == nullptr || parentRecord->destroying) {
            return nullptr;
        }
    } else if ((style & WS_CHILD) != 0) {
        return nullptr;
    }

    auto owned = std::make_unique<WindowRecord>();
    WindowRecord* r = owned.get();
    r->className = className;
    r->classStyle = windowClass.style;
    r->proc = windowClass.proc;
    r->style = style;
    r->exStyle = exStyle;
    r->parent = parent;
    bool child = (style & WS_CHILD) != 0;
    // For a child the menu argument carries the control id that GWLP_ID returns; a top-level
    // window's menu becomes its menu bar below.
    r->id = child ? static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu)) : 0;
    // The handle exists before the widget, so the record can already be found while the widget is
    // built and WM_CREATE runs.
    HWND self = makeHandle<HWND>(windows().add(std::move(owned)));
    r->self = self;

    Qt::WindowFlags flags;
    if (!child) {
        flags = Qt::Window;
        // The test needs every bit of WS_CAPTION, so a popup with only part of it is still
        // frameless.
        if ((style & WS_POPUP) != 0 && (style & WS_CAPTION) != WS_CAPTION) {
            flags |= Qt::FramelessWindowHint;
        }
        if ((exStyle & WS_EX_TOOLWINDOW) != 0) {
            flags |= Qt::Tool;
        }
        if ((exStyle & WS_EX_TOPMOST) != 0) {
            flags |= Qt::WindowStaysOnTopHint;
        }
    }
    QWidget* parentWidget = parentRecord != nullptr ? parentRecord->widget.data() : nullptr;
    auto* widget = new WindowWidget(self, parentWidget, flags);
    r->widget = widget;
    if (title != nullptr) {
        widget->setWindowTitle(QString::fromUtf8(title));
    }
    // CW_USEDEFAULT gives 640 by 480; an x of CW_USEDEFAULT leaves the position to Qt and y is
    // then ignored.
    int w = width == CW_USEDEFAULT ? 640 : std::max(width, 0);
    int h = height == CW_USEDEFAULT ? 480 : std::max(height, 0);
    if (x == CW_USEDEFAULT) {
        widget->resize(w, h);
    } else {
        widget->move(x, y);
        widget->resize(w, h);
    }
    if ((style & WS_DISABLED) != 0) {
        widget->setEnabled(false);
    }
    if (parentRecord != nullptr) {
        parentRecord->children.push_back(self);
    } else {
        topLevels().push_back(self);
    }
    if (menu != nullptr && !child) {
        SetMenu(self, menu);
    }
    createStyleScrollBars(self, style);

    // Carries the size after the CW_USEDEFAULT and negative-value adjustments, not the raw
    // arguments.
    CREATESTRUCTA cs{param, instance, menu, parent, h, w, y, x, static_cast<LONG>(style),
                     title, className, exStyle};
    // A WM_CREATE result of -1 rejects the window; the handler may also destroy it itself, which
    // is why the later steps check IsWindow.
    if (SendMessageA(self, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(self);
        return nullptr;
    }
    if (IsWindow(self) && (style & WS_VISIBLE) != 0) {
        ShowWindow(self, SW_SHOW);
    }
    return IsWindow(self) ? self : nullptr;
}

BOOL IsWindow(HWND window) {
    return windows().contains(value(window)) ? TRUE : FALSE;
}

namespace {

// Gathers the subtree depth-first with each parent before its children. Example: A with children B
// and D, and C under B, gives A, B, C, D.
void collect(HWND window, std::vector<HWND>& order) {
    WindowRecord* r = windowRecord(window);
    if (r == nullptr) {
        return;
    }
    order.push_back(window);
    for (HWND c : r->children) {
        collect(c, order);
    }
}

void unlink(HWND window, HWND parent) {
    // Only the root is unlinked from its parent's list or the top-level list; its descendants'
    // records are removed outright afterwards.
    std::vector<HWND>* list = &topLevels();
    if (parent != nullptr) {
        WindowRecord* p = windowRecord(parent);
        if (p == nullptr) {
            return;
        }
        list = &p->children;
    }
    list->erase(std::remove(list->begin(), list->end(), window), list->end());
}

} // namespace

BOOL DestroyWindow(HWND window) {
    if (!isGuiThread()) {
        return FALSE;
    }
    WindowRecord* root = windowRecord(window);
    if (root == nullptr || root->destroying) {
        return FALSE;
    }
    std::vector<HWND> order;
    collect(window, order);
    // Every window in the subtree is flagged first, so a nested DestroyWindow on any of them
    // returns FALSE and CreateWindowExA, ShowWindow and SetTimer refuse them; stopping timers
    // keeps WM_TIMER out of the teardown.
    for (HWND h : order) {
        WindowRecord* r = windowRecord(h);
        r->destroying = true;
        if (r->timer != nullptr) {
            r->timer->stop();
        }
    }
    // Only the root widget is deleted at the end; child windows' widgets were made as its Qt
    // children and go with it.
    QPointer<WindowWidget> widget = root->widget;
    if (widget != nullptr) {
        widget->hide();
    }
    // Parents hear of their end before their children, as the handlers expect.
    for (HWND h : order) {
        // The procedure is looked up per message because a handler may replace it with
        // SetWindowLongPtrA. With the example order, WM_DESTROY reaches A, B, C, D and
        // WM_NCDESTROY then reaches D, C, B, A.
        WNDPROC proc = windowRecord(h)->proc;
        proc(h, WM_DESTROY, 0, 0);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        WNDPROC proc = windowRecord(*it)->proc;
        proc(*it, WM_NCDESTROY, 0, 0);
    }
    // Records stay in the table through both message rounds, so handlers can still query any
    // window of the subtree.
    HWND parent = root->parent;
    unlink(window, parent);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (cursorWindow() == *it) {
            cursorWindow() = nullptr;
        }
        windows().remove(value(*it));
    }
    if (widget != nullptr) {
        // Deleting a widget inside one of its own event handlers crashes Qt.
        if (dispatchDepth() > 0) {
            widget->deleteLater();
        } else {
            delete widget.data();
        }
    }
    return TRUE;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (proc == nullptr) {
        return 0;
    }
    return proc(window, message, wParam, lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // From another thread the call waits for the GUI thread to run it and returns its result.
    if (!isGuiThread()) {
        LRESULT result = 0;
        callOnGui([&] { result = SendMessageA(window, message, wParam, lParam); });
        return result;
    }
    WNDPROC proc;
    {
        auto& table = windows();
        std::lock_guard<std::mutex> lock(table.getMutex());
        WindowRecord* r = table.findLocked(value(window));
        if (r == nullptr) {
            return 0;
        }
        // The procedure is copied under the table's lock and called after releasing it, so the
        // handler can send further messages and query windows without meeting a held lock.
        proc = r->proc;
    }
    return proc(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the window's existence at posting time is checked here.
    if (!IsWindow(window)) {
        return FALSE;
    }
    return postMessageEvent(window, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Procedures run on the GUI thread; anywhere else there is nothing to default to.
    WindowRecord* r = isGuiThread() ? windowRecord(window) : nullptr;
    if (r == nullptr) {
        return 0;
    }
    switch (message) {
    // WM_CLOSE destroys the window unless the procedure handles it itself.
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SETTEXT:
        if (r->widget != nullptr) {
            r->widget->setWindowTitle(
                QString::fromUtf8(lParam != 0 ? reinterpret_cast<const char*>(lParam) : ""));
        }
        return TRUE;
    case WM_GETTEXTLENGTH:
        // Lengths are in UTF-8 bytes, the same unit WM_GETTEXT copies.
        return r->widget != nullptr ? r->widget->windowTitle().toUtf8().size() : 0;
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0 || r->widget == nullptr) {
            return 0;
        }
        QByteArray t = r->widget->windowTitle().toUtf8();
        // wParam is the buffer size including the terminator. Example: title "Hello" with wParam 4
        // copies "Hel", writes a 0 after it and returns 3.
        size_t n = std::min(static_cast<size_t>(t.size()), static_cast<size_t>(wParam - 1));
        std::memcpy(reinterpret_cast<char*>(lParam), t.constData(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_SETICON: {
        QIcon icon;
        if (r->widget != nullptr && iconOf(reinterpret_cast<HICON>(lParam), icon)) {
            r->widget->setWindowIcon(icon);
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // A procedure that does not paint still gets the paint DC opened and closed, which also
        // sends WM_ERASEBKGND when it is due.
        if (BeginPaint(window, &ps) != nullptr) {
            EndPaint(window, &ps);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_KEYDOWN:
    case WM_CHAR:
        // The widget gives the event to Qt's own handling.
        if (r->inputMessage == message) {
            r->inputDefault = true;
        }
        return 0;
    default:
        return 0;
    }
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    // The record's fields belong to the GUI thread.
    if (!isGuiThread()) {
        // From another thread the read waits for the GUI thread; an unknown window or index
        // returns 0, the same as a stored 0.
        return onGui<LONG_PTR>(0, [&] { return GetWindowLongPtrA(window, index); });
    }
    auto& table = windows();
    std::lock_guard<std::mutex> lock(table.getMutex());
    WindowRecord* r = table.findLocked(value(window));
    if (r == nullptr) {
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(r->proc);
    case GWLP_USERDATA: return r->userData;
    case GWLP_ID: return r->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(r->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(r->exStyle);
    default: return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR v) {
    if (!isGuiThread()) {
        return onGui<LONG_PTR>(0, [&] { return SetWindowLongPtrA(window, index, v); });
    }
    auto& table = windows();
    std::lock_guard<std::mutex> lock(table.getMutex());
    WindowRecord* r = table.findLocked(value(window));
    if (r == nullptr) {
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is refused and 0 returned, so the record is not left without one to
        // call.
        if (v == 0) {
            return 0;
        }
        // The old value returned lets a caller chain to it with CallWindowProcA.
        old = reinterpret_cast<LONG_PTR>(r->proc);
        r->proc = reinterpret_cast<WNDPROC>(v);
        break;
    case GWLP_USERDATA:
        old = r->userData;
        r->userData = v;
        break;
    case GWLP_ID:
        old = r->id;
        r->id = v;
        break;
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(r->style);
        r->style = static_cast<DWORD>(v);
        break;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(r->exStyle);
        r->exStyle = static_cast<DWORD>(v);
        break;
    default:
        return 0;
    }
    return old;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!isGuiThread() || paint == nullptr) {
        return nullptr;
    }
    WindowRecord* r = windowRecord(window);
    if (r == nullptr) {
        return nullptr;
    }
    HDC dc;
    QRect area;
    // Inside a paint event the record's painter and paint area are used.
    if (r->painter != nullptr) {
        dc = createPainterDC(r->painter);
        area = r->paintRect;
    } else {
        // Outside a paint event the drawing reaches no screen, as for a window with nothing
        // left to validate.
        QSize size = r->widget != nullptr ? r->widget->size() : QSize(1, 1);
        dc = createImageDC(size.isEmpty() ? QSize(1, 1) : size);
        area = QRect(QPoint(0, 0), size);
    }
    paint->hdc = dc;
    // QRect's right and bottom are inclusive, RECT's exclusive: a 100 by 50 area at the origin has
    // right 99 and bottom 49, which become 100 and 50.
    paint->rcPaint = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    paint->fErase = FALSE;
    // Qt keeps no pixels between paint events: a real paint always starts from the background.
    if (r->erasePending || r->painter != nullptr) {
        r->erasePending = false;
        // fErase ends TRUE when WM_ERASEBKGND returned 0, meaning the handler did not erase the
        // background.
        paint->fErase = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        return FALSE;
    }
    // Deletes the DC that BeginPaint created; the window argument is not used.
    deleteDC(paint->hdc);
    return TRUE;
}

HDC GetDCEx(HWND, HRGN, DWORD) {
    return nullptr;
}

int ReleaseDC(HWND, HDC dc) {
    return deleteDC(dc) ? 1 : 0;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (track == nullptr || !isGuiThread()) {
        return FALSE;
    }
    WindowRecord* r = windowRecord(track->hwndTrack);
    if (r == nullptr) {
        return FALSE;
    }
    if ((track->dwFlags & TME_LEAVE) != 0) {
        // Only TME_LEAVE is honoured: it switches leave tracking on, or off with TME_CANCEL; other
        // flags succeed with no effect.
        r->trackLeave = (track->dwFlags & TME_CANCEL) == 0;
    }
    return TRUE;
}

HWND GetParent(HWND window) {
    return onGui<HWND>(nullptr, [&]() -> HWND {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->parent == nullptr) {
            return nullptr;
        }
        // Overlapped windows have no parent to ask; popups name their owner.
        return (r->style & (WS_CHILD | WS_POPUP)) != 0 ? r->parent : nullptr;
    });
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) {
        return FALSE;
    }
    return onGui<BOOL>(FALSE, [&] {
        QPoint p = QCursor::pos();
        point->x = p.x();
        point->y = p.y();
        return TRUE;
    });
}

BOOL ScreenToClient(HWND window, POINT* point) {
    if (point == nullptr) {
        return FALSE;
    }
    return onGui<BOOL>(FALSE, [&] {
        QWidget* w = windowWidget(window);
        if (w == nullptr) {
            return FALSE;
        }
        QPoint p = w->mapFromGlobal(QPoint(point->x, point->y));
        point->x = p.x();
        point->y = p.y();
        return TRUE;
    });
}

HCURSOR SetCursor(HCURSOR cursor) {
    if (!isGuiThread()) {
        return nullptr;
    }
    // The last cursor set, shared by all windows and kept only for the return value.
    static HCURSOR current = nullptr;
    HCURSOR previous = current;
    Qt::CursorShape shape;
    // A handle with no known shape is refused, leaving the current cursor in place and returning
    // it.
    if (cursor != nullptr && !cursorShape(cursor, shape)) {
        return previous;
    }
    current = cursor;
    // The cursor goes to the window held in cursorWindow, or failing that to the widget under the
    // pointer; a null cursor blanks it.
    QWidget* w = windowWidget(cursorWindow());
    if (w == nullptr) {
        w = QApplication::widgetAt(QCursor::pos());
    }
    if (w != nullptr) {
        if (cursor == nullptr) {
            w->setCursor(Qt::BlankCursor);
        } else {
            w->setCursor(shape);
        }
    }
    return previous;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return onGui<BOOL>(FALSE, [&] {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->widget == nullptr) {
            return FALSE;
        }
        r->widget->move(x, y);
        resizeWidget(r->widget, width, height);
        if (repaint) {
            // Marking the erase makes the next BeginPaint send WM_ERASEBKGND.
            r->erasePending = true;
            r->widget->update();
        }
        return TRUE;
    });
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    return onGui<BOOL>(FALSE, [&] {
        QWidget* w = windowWidget(window);
        if (w == nullptr) {
            return FALSE;
        }
        // A top-level window's rectangle includes its frame; a child's is its widget mapped to
        // screen coordinates. Right and bottom are exclusive.
        QRect g = w->isWindow() ? w->frameGeometry()
                                : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        return TRUE;
    });
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    return onGui<BOOL>(FALSE, [&] {
        QWidget* w = windowWidget(window);
        if (w == nullptr) {
            return FALSE;
        }
        // Scroll bars lie outside the client area.
        int right = 0;
        int bottom = 0;
        // Example: if scrollBarInsets reports 16 on the right and 0 below, a 200 by 100 widget
        // gives a client rectangle of 184 by 100; sizes never drop below 0.
        scrollBarInsets(window, right, bottom);
        *rect = RECT{0, 0, std::max(w->width() - right, 0), std::max(w->height() - bottom, 0)};
        return TRUE;
    });
}

HWND GetWindow(HWND window, UINT command) {
    return onGui<HWND>(nullptr, [&]() -> HWND {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr) {
            return nullptr;
        }
        // GW_CHILD gives the first child in creation order.
        if (command == GW_CHILD) {
            return r->children.empty() ? nullptr : r->children.front();
        }
        WindowRecord* p = r->parent != nullptr ? windowRecord(r->parent) : nullptr;
        // Siblings come from the parent's children or, for top-level windows, the top-level list,
        // both in creation order; no stacking order is kept, so raising a window does not change
        // what these return.
        const std::vector<HWND>& list = p != nullptr ? p->children : topLevels();
        auto it = std::find(list.begin(), list.end(), window);
        if (it == list.end()) {
            return nullptr;
        }
        switch (command) {
        case GW_HWNDFIRST: return list.front();
        case GW_HWNDNEXT: return it + 1 != list.end() ? *(it + 1) : nullptr;
        case GW_HWNDPREV: return it != list.begin() ? *(it - 1) : nullptr;
        default: return nullptr;
        }
    });
}

HWND SetFocus(HWND window) {
    return onGui<HWND>(nullptr, [&]() -> HWND {
        QWidget* w = windowWidget(window);
        if (w == nullptr) {
            return nullptr;
        }
        // Returns the window of the widget that had focus before, or null when that widget belongs
        // to no live window.
        HWND previous = widgetWindow(QApplication::focusWidget());
        if (w->isWindow()) {
            w->activateWindow();
        }
        w->setFocus(Qt::OtherFocusReason);
        return previous;
    });
}

BOOL EnableWindow(HWND window, BOOL enable) {
    return onGui<BOOL>(FALSE, [&] {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->widget == nullptr) {
            return FALSE;
        }
        // Returns TRUE when the window was disabled before the call, taken from the stored style.
        BOOL wasDisabled = (r->style & WS_DISABLED) != 0 ? TRUE : FALSE;
        if (enable) {
            r->style &= ~WS_DISABLED;
        } else {
            r->style |= WS_DISABLED;
        }
        r->widget->setEnabled(enable != FALSE);
        return wasDisabled;
    });
}

BOOL IsWindowEnabled(HWND window) {
    return onGui<BOOL>(FALSE, [&] {
        WindowRecord* r = windowRecord(window);
        // Reads only this window's own flag; a child of a disabled parent still reports enabled.
        return r != nullptr && (r->style & WS_DISABLED) == 0 ? TRUE : FALSE;
    });
}

BOOL IsWindowVisible(HWND window) {
    return onGui<BOOL>(FALSE, [&] {
        QWidget* w = windowWidget(window);
        return w != nullptr && w->isVisible() ? TRUE : FALSE;
    });
}

BOOL ShowWindow(HWND window, int command) {
    return onGui<BOOL>(FALSE, [&] {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->widget == nullptr || r->destroying) {
            return FALSE;
        }
        QWidget* w = r->widget;
        // Returns whether the widget was visible before the call, which also counts its ancestors.
        BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
        switch (command) {
        case SW_HIDE: w->hide(); break;
        case SW_MAXIMIZE: w->showMaximized(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE: w->showMinimized(); break;
        case SW_RESTORE:
        case SW_SHOWNORMAL: w->showNormal(); break;
        // Every other command, SW_SHOW included, just shows the widget.
        default: w->show(); break;
        }
        // The window's own flag: a child shown inside a hidden dialog keeps it.
        if (!w->isHidden()) {
            r->style |= WS_VISIBLE;
        } else {
            r->style &= ~WS_VISIBLE;
        }
        return wasVisible;
    });
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!isGuiThread()) {
        // Drawing threads ask for repaints without waiting for the GUI thread.
        if (!IsWindow(window)) {
            return FALSE;
        }
        bool whole = rect == nullptr;
        // The rectangle is copied into the posted call, since the caller's may not outlive it; the
        // posted call then takes the GUI-thread path below.
        RECT area = whole ? RECT{} : *rect;
        return postCall([=] { InvalidateRect(window, whole ? nullptr : &area, erase); }) ? TRUE
                                                                                        : FALSE;
    }
    return onGui<BOOL>(FALSE, [&] {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->widget == nullptr) {
            return FALSE;
        }
        if (erase) {
            r->erasePending = true;
        }
        if (rect != nullptr) {
            // RECT's exclusive edges become QRect's inclusive corners: left 10, top 10, right 20,
            // bottom 20 updates the 10 by 10 square from (10,10) to (19,19).
            r->widget->update(QRect(QPoint(rect->left, rect->top),
                                    QPoint(rect->right - 1, rect->bottom - 1)));
        } else {
            r->widget->update();
        }
        return TRUE;
    });
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (!IsWindow(window)) {
        return FALSE;
    }
    // A null text sets an empty title; the result is whatever the procedure returns for
    // WM_SETTEXT.
    return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""))
               ? TRUE
               : FALSE;
}

int GetWindowTextA(HWND window, char* text, int size) {
    if (text == nullptr || size <= 0) {
        return 0;
    }
    // The buffer starts empty, so an unknown window, for which SendMessageA returns 0, leaves a
    // valid empty string.
    text[0] = 0;
    return static_cast<int>(
        SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    return onGui<BOOL>(FALSE, [&] {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->widget == nullptr) {
            return FALSE;
        }
        QWidget* w = r->widget;
        if ((flags & SWP_NOMOVE) == 0) {
            w->move(x, y);
        }
        if ((flags & SWP_NOSIZE) == 0) {
            resizeWidget(w, width, height);
        }
        // Stacking applies only to top-level widgets; HWND_TOPMOST also raises, HWND_NOTOPMOST
        // only clears the flag, and any handle other than these and HWND_TOP or HWND_BOTTOM is
        // ignored.
        if ((flags & SWP_NOZORDER) == 0 && w->isWindow()) {
            bool top = insertAfter == HWND_TOPMOST;
            bool noTop = insertAfter == HWND_NOTOPMOST;
            if (top || noTop) {
                bool visible = w->isVisible();
                // Qt hides a window whose flags change: show it again.
                w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
                if (top) {
                    r->exStyle |= WS_EX_TOPMOST;
                } else {
                    r->exStyle &= ~WS_EX_TOPMOST;
                }
                if (visible) {
                    w->show();
                }
            }
            if (insertAfter == HWND_TOP || top) {
                w->raise();
            } else if (insertAfter == HWND_BOTTOM) {
                w->lower();
            }
        }
        if ((flags & SWP_SHOWWINDOW) != 0) {
            // Visibility goes through ShowWindow so the WS_VISIBLE bit stays in step.
            ShowWindow(window, SW_SHOW);
        } else if ((flags & SWP_HIDEWINDOW) != 0) {
            ShowWindow(window, SW_HIDE);
        }
        return TRUE;
    });
}

BOOL SetMenu(HWND window, HMENU menu) {
    return onGui<BOOL>(FALSE, [&] {
        WindowRecord* r = windowRecord(window);
        // Child windows cannot carry a menu bar; the bar is rebuilt at once from the new menu, and
        // a null menu removes it.
        if (r == nullptr || (r->style & WS_CHILD) != 0) {
            return FALSE;
        }
        r->menu = menu;
        return DrawMenuBar(window);
    });
}

HMENU GetMenu(HWND window) {
    return onGui<HMENU>(nullptr, [&]() -> HMENU {
        WindowRecord* r = windowRecord(window);
        return r != nullptr ? r->menu : nullptr;
    });
}

BOOL DrawMenuBar(HWND window) {
    return onGui<BOOL>(FALSE, [&] {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->widget == nullptr) {
            return FALSE;
        }
        QWidget* w = r->widget;
        // Any existing bar is deleted first, so repeated calls do not stack bars.
        QMenuBar* bar = w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
        delete bar;
        if (r->menu == nullptr) {
            return TRUE;
        }
        bar = new QMenuBar(w);
        // The items' menu stays as the bar's child: it owns the submenus.
        QMenu* items = buildMenu(r->menu, bar);
        // A menu that buildMenu cannot build leaves the window without a bar, yet the call still
        // succeeds.
        if (items == nullptr) {
            delete bar;
            return TRUE;
        }
        items->hide();
        bar->addActions(items->actions());
        HWND self = window;
        QObject::connect(bar, &QMenuBar::triggered, bar, [self](QAction* a) {
            // Only actions carrying data post; the data becomes the command id in the low word of
            // WM_COMMAND's wParam.
            if (a->data().isValid()) {
                PostMessageA(self, WM_COMMAND, MAKEWPARAM(a->data().toInt(), 0), 0);
            }
        });
        // The bar is placed at the top with the widget's width at this moment.
        bar->setGeometry(0, 0, w->width(), bar->sizeHint().height());
        bar->show();
        return TRUE;
    });
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, void*) {
    return onGui<UINT_PTR>(0, [&]() -> UINT_PTR {
        WindowRecord* r = windowRecord(window);
        if (r == nullptr || r->widget == nullptr || r->destroying) {
            return 0;
        }
        // Each window has one QTimer, so a second SetTimer replaces the id and interval. Example:
        // id 1 at 100 ms, then id 2 at 50 ms, leaves only WM_TIMER with wParam 2 every 50 ms.
        if (r->timer == nullptr) {
            r->timer = new QTimer(r->widget);
            HWND self = window;
            QObject::connect(r->timer, &QTimer::timeout, r->timer, [self] {
                WindowRecord* t = windowRecord(self);
                if (t == nullptr) {
                    return;
                }
                // Raising the dispatch depth makes a DestroyWindow from the WM_TIMER handler defer
                // the widget's deletion, which would otherwise delete this timer inside its own
                // signal.
                int& depth = dispatchDepth();
                depth++;
                SendMessageA(self, WM_TIMER, t->timerId, 0);
                depth--;
            });
        }
        r->timerId = id;
        // A 0 ms QTimer would spin; the window system's floor is 10 ms.
        r->timer->start(static_cast<int>(std::clamp<UINT>(milliseconds, 10, 0x7FFFFFFF)));
        return id != 0 ? id : 1;
    });
}

} // namespace kvw
