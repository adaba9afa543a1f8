/*
 * Wraps one window handle it does not own and forwards each operation to the kvw window layer, so
 * copies and assignments share the same window. The control hooks answer false in this base,
 * meaning not handled, so a subclass overrides only the ones it needs.
 */
#include "kvbase/gui/KvWindowContext.h"

#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

KvWindowContext::KvWindowContext() : window(nullptr) {}

KvWindowContext::KvWindowContext(const KvWindowContext& other) : window(other.window) {}

KvWindowContext& KvWindowContext::operator=(const KvWindowContext& other) {
    window = other.window;
    return *this;
}

KvWindowContext::~KvWindowContext() = default;

// Base hook: false reports the Tab or Return as not handled by this context.
bool KvWindowContext::setFocusNextControl(KvControl&, bool) {
    return false;
}

bool KvWindowContext::onControlKeyPressed(KvControl&, int) {
    return false;
}

bool KvWindowContext::onControlMessage(KvControl&, UINT, WPARAM, LPARAM) {
    return false;
}

// This is a read-modify-write that leaves other bits as they were. For example, style 0x100 with
// bits 0x8 becomes 0x108 when set is true; with set false, 0x108 goes back to 0x100.
void KvWindowContext::setExStyle(KvULong bits, bool set) {
    LONG_PTR style = kvw::GetWindowLongPtrA(window, GWL_EXSTYLE);
    style = set ? (style | static_cast<LONG_PTR>(bits)) : (style & ~static_cast<LONG_PTR>(bits));
    kvw::SetWindowLongPtrA(window, GWL_EXSTYLE, style);
}

void KvWindowContext::setWindowPos(int x, int y, KvULong width, KvULong height, bool repaint) {
    kvw::MoveWindow(window, x, y, static_cast<int>(width), static_cast<int>(height),
                    repaint ? TRUE : FALSE);
}

// The top-left corner comes from GetWindowRect, and nothing moves if that call fails, as it does
// for a null or stale handle.
void KvWindowContext::resizeWindow(KvULong width, KvULong height, bool repaint) {
    RECT r;
    if (kvw::GetWindowRect(window, &r)) {
        kvw::MoveWindow(window, r.left, r.top, static_cast<int>(width), static_cast<int>(height),
                        repaint ? TRUE : FALSE);
    }
}

KvULong KvWindowContext::getWindowWidth() const {
    // Zero-initialised, so a failed GetWindowRect gives a width of 0 rather than garbage.
    RECT r{};
    kvw::GetWindowRect(window, &r);
    return static_cast<KvULong>(r.right - r.left);
}

KvULong KvWindowContext::getWindowHeight() const {
    RECT r{};
    kvw::GetWindowRect(window, &r);
    return static_cast<KvULong>(r.bottom - r.top);
}

void KvWindowContext::getWindowArea(RECT& area) const {
    kvw::GetWindowRect(window, &area);
}

void KvWindowContext::getClientArea(RECT& area) const {
    kvw::GetClientRect(window, &area);
}

void KvWindowContext::setFocusWindow(bool selectAll, bool next) {
    // With next, the target is the window after this one in z-order. The selection and caret
    // messages below then go to that sibling, not to this window.
    HWND target = next ? kvw::GetWindow(window, GW_HWNDNEXT) : window;
    kvw::SetFocus(target);
    if (selectAll) {
        LRESULT length = kvw::SendMessageA(target, WM_GETTEXTLENGTH, 0, 0);
        // The selection runs from 0 to the text length; a length of 5 selects all five characters.
        kvw::SendMessageA(target, EM_SETSEL, 0, length);
        kvw::SendMessageA(target, EM_SCROLLCARET, 0, 0);
    }
}

void KvWindowContext::enableWindow(bool enable) {
    kvw::EnableWindow(window, enable ? TRUE : FALSE);
}

bool KvWindowContext::isWindowEnabled() const {
    return kvw::IsWindowEnabled(window) == 1;
}

void KvWindowContext::showWindow() {
    kvw::ShowWindow(window, SW_SHOW);
}

void KvWindowContext::hideWindow() {
    kvw::ShowWindow(window, SW_HIDE);
}

void KvWindowContext::invalidateWindow() {
    kvw::InvalidateRect(window, nullptr, FALSE);
}

bool KvWindowContext::isDialogWindow() const {
    return KvSystem::isDialogWindow(window);
}
