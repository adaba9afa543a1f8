/*
 * Implements KvWindow's ownership rule: the object that creates a window destroys it, while copies
 * and assigned-to objects are views that only forget the handle. create() builds a window through
 * the platform layer and then binds the caller's handler with WM_KV_ATTACH, so the handler sees
 * the window only after its handle is stored. The remaining methods forward to the platform call
 * for the stored handle.
 */
#include "kvbase/gui/KvWindow.h"

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvWindowProc.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

KvWindow::KvWindow() : parent(nullptr), ownsWindow(true) {}

// The base copies the handle, and ownsWindow is false, so this copy never destroys the window.
KvWindow::KvWindow(const KvWindow& other)
    : KvWindowContext(other), parent(nullptr), ownsWindow(false) {}

KvWindow& KvWindow::operator=(const KvWindow& other) {
    if (this == &other) {
        return *this;
    }
    // Left alive, an owned window would stay bound to a handler that may die before it.
    if (ownsWindow && window != nullptr && window != other.window) {
        destroy();
    }
    window = other.window;
    parent = nullptr;
    ownsWindow = false;
    return *this;
}

// The handler is unbound before DestroyWindow, so the destroy messages find no handler to call; a
// view does nothing here.
KvWindow::~KvWindow() {
    if (ownsWindow && window != nullptr) {
        unbindWindowHandler(window);
        kvw::DestroyWindow(window);
    }
}

// Each style maps to its style bits, and popups also get WS_EX_CONTROLPARENT. StyleFramed and any
// unknown value become WS_OVERLAPPEDWINDOW with WS_EX_APPWINDOW.
KvWindowStyle KvWindow::styleOf(Style style) {
    const char* name = KvSystem::getSystemInfo().getProgramName();
    switch (style) {
    case StyleOverlapped: return KvWindowStyle(name, WS_OVERLAPPED, 0);
    case StylePopup: return KvWindowStyle(name, WS_POPUP, WS_EX_CONTROLPARENT);
    case StyleChild: return KvWindowStyle(name, WS_CHILD, 0);
    default: return KvWindowStyle(name, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW);
    }
}

void KvWindow::create(KvWindowContext* parentContext, const char* title, EventHandler* handler,
                      const KvWindowStyle& style, int x, int y, KvULong width, KvULong height) {
    if (window != nullptr) {
        return;
    }
    // Width and height are narrowed to int for the platform call, and a null title is passed as
    // "".
    HWND created = kvw::CreateWindowExA(
        style.getStyleEx(), style.getClassName(), title != nullptr ? title : "", style.getStyle(),
        x, y, static_cast<int>(width), static_cast<int>(height),
        parentContext != nullptr ? parentContext->getWindowHandle() : nullptr, nullptr,
        static_cast<HINSTANCE>(KvSystem::getInstance()), nullptr);
    if (created == nullptr) {
        throw KvSystemException("Cannot create window.", -4);
    }
    // The handle is stored before the attach message is sent, so anything done through this object
    // while the handler is being bound already sees the window. The parent is recorded only after
    // that.
    window = created;
    kvw::SendMessageA(created, WM_KV_ATTACH, 0, reinterpret_cast<LPARAM>(handler));
    parent = parentContext;
}

void KvWindow::create(KvWindowContext* parentContext, const char* title, EventHandler* handler,
                      Style style, int x, int y, KvULong width, KvULong height) {
    create(parentContext, title, handler, styleOf(style), x, y, width, height);
}

// Unlike the destructor, this leaves the handler bound, so it still gets the destroy callbacks. A
// view only forgets the handle.
void KvWindow::destroy() {
    if (ownsWindow && window != nullptr) {
        kvw::DestroyWindow(window);
    }
    window = nullptr;
    parent = nullptr;
}

void KvWindow::setWindowText(const char* text) {
    kvw::SetWindowTextA(window, text);
}

void KvWindow::maximizeWindow() {
    kvw::ShowWindow(window, SW_MAXIMIZE);
}

void KvWindow::minimizeWindow() {
    kvw::ShowWindow(window, SW_SHOWMINIMIZED);
}

void KvWindow::restoreWindow() {
    kvw::ShowWindow(window, SW_RESTORE);
}

void KvWindow::setForegroundWindow(bool topmost) {
    kvw::SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                      SWP_NOSIZE | SWP_NOMOVE);
}

void KvWindow::setBackgroundWindow() {
    kvw::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

void KvWindow::setMenu(HMENU menu) {
    kvw::SetMenu(window, menu);
}

void KvWindow::redrawMenu() {
    kvw::DrawMenuBar(window);
}

// The timer id is always 0, which is why a second call restarts the window's one timer instead of
// adding another.
void KvWindow::setTimer(KvULong milliseconds) {
    kvw::SetTimer(window, 0, milliseconds, nullptr);
}

// The message is posted, not sent, so this returns at once and the handler runs later, on the GUI
// thread.
void KvWindow::createUserMessage(void* first, void* second) {
    kvw::PostMessageA(window, WM_KV_USER, reinterpret_cast<WPARAM>(first),
                      reinterpret_cast<LPARAM>(second));
}

void KvWindow::setIcon(KvULong resourceId) {
    HICON icon = kvw::LoadIconA(static_cast<HINSTANCE>(KvSystem::getInstance()),
                                MAKEINTRESOURCEA(resourceId));
    // The loaded icon is handed over with WM_SETICON as the big icon and released right after the
    // call.
    kvw::SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    kvw::DestroyIcon(icon);
}
