/*
 * Binds a control object to its native window by subclassing. The window's procedure is swapped
 * for controlProc, its user data points at the object, and KvControlManager maps the handle to it,
 * with the map and user data changed under the system mutex. controlProc routes each message: the
 * context is asked first, an arrange handler takes mouse input in the parent's coordinates, a text
 * control's text is reformatted on focus loss, and the rest reaches the previous procedure.
 * destroy ends the window, release only unbinds it, and WM_DESTROY unbinds by itself and puts the
 * previous procedure back.
 */
#include "kvbase/gui/KvControl.h"

#include <cstdio>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/gui/KvControlManager.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

KvControl* objectOf(HWND window) {
    // Null when the user data was never set, or was cleared by release or WM_DESTROY.
    return reinterpret_cast<KvControl*>(kvw::GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Into the parent's client coordinates: by the two window rectangles' origins, each coordinate
// cut to 16 bits as the message carries it.
void toParent(HWND window, LPARAM lParam, int& x, int& y) {
    RECT own{};
    RECT parent{};
    kvw::GetWindowRect(window, &own);
    kvw::GetWindowRect(kvw::GetParent(window), &parent);
    // For example, a control whose rectangle is at 210, 120 inside a parent at 200, 100 turns a
    // message point of 5, 7 into 15, 27.
    x = static_cast<int16_t>(GET_X_LPARAM(lParam) + own.left - parent.left);
    y = static_cast<int16_t>(GET_Y_LPARAM(lParam) + own.top - parent.top);
}

} // namespace

KvControl::KvControl()
    : controlId(0), prevWndProc(nullptr), context(nullptr), arrangeHandler(nullptr) {}

KvControl::~KvControl() {
    // The qualified call runs this class's destroy; a derived override would not run here anyway,
    // because the derived part is already gone.
    KvControl::destroy();
}

void KvControl::destroy() {
    if (window != nullptr) {
        // While the window still runs controlProc, its WM_DESTROY branch does the unbinding before
        // window is cleared here.
        kvw::DestroyWindow(window);
        window = nullptr;
    }
    controlId = 0;
    prevWndProc = nullptr;
    context = nullptr;
    arrangeHandler = nullptr;
}

void KvControl::release() {
    // A handle already destroyed elsewhere is simply forgotten below.
    if (window != nullptr && kvw::IsWindow(window)) {
        KvSystem::enterMutex();
        // Only this object's own entries are cleared; another object that took over the window
        // keeps its binding.
        if (KvControlManager::getControl(window) == this) {
            KvControlManager::setControl(window, nullptr);
        }
        if (objectOf(window) == this) {
            kvw::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            // The previous procedure goes back only while controlProc is still installed; if
            // something subclassed the window later, restoring would cut it out of the chain.
            if (prevWndProc != nullptr && kvw::GetWindowLongPtrA(window, GWLP_WNDPROC) ==
                                              reinterpret_cast<LONG_PTR>(&KvControl::controlProc)) {
                kvw::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prevWndProc));
            }
        }
        KvSystem::leaveMutex();
    }
    window = nullptr;
    controlId = 0;
    prevWndProc = nullptr;
    context = nullptr;
    arrangeHandler = nullptr;
}

// Base controls reformat nothing; text controls override this together with isTextControl.
bool KvControl::formatText(KvString&) const {
    return false;
}

bool KvControl::isTextControl() const {
    return false;
}

void KvControl::getControlArea(RECT& area) {
    getWindowArea(area);
}

KvULong KvControl::getControlWidth() const {
    return getWindowWidth();
}

KvULong KvControl::getControlHeight() const {
    return getWindowHeight();
}

void KvControl::create(KvWindowContext* ctx, const char* controlName, const KvWindowStyle& style,
                       int x, int y, KvULong width, KvULong height) {
    // A second create on a held window is ignored, which keeps the first binding.
    if (window != nullptr) {
        return;
    }
    HWND created = kvw::CreateWindowExA(
        style.getStyleEx(), style.getClassName(), "", style.getStyle() | WS_TABSTOP, x, y,
        static_cast<int>(width), static_cast<int>(height),
        ctx != nullptr ? ctx->getWindowHandle() : nullptr, nullptr,
        static_cast<HINSTANCE>(KvSystem::getInstance()), nullptr);
    // Stored even when null, so that registerControl can report the failure by throwing.
    window = created;
    // Created controls get id 0; only attached dialog items keep their item id.
    registerControl(ctx, controlName, 0);
}

void KvControl::create(KvWindowContext* ctx, const char* controlName, KvULong id) {
    if (window != nullptr) {
        return;
    }
    // A null context looks the item up under a null parent; a failed lookup makes registerControl
    // throw.
    window = kvw::GetDlgItem(ctx != nullptr ? ctx->getWindowHandle() : nullptr,
                             static_cast<int>(id));
    registerControl(ctx, controlName, id);
}

KvULong KvControl::getNameId() const {
    // E.g. "#12x" passes the digit check and sscanf stops at x, giving 12, while "#-5" and "12"
    // give 0.
    unsigned id = 0;
    // Digits only: "#%u" alone would also read "#-5" as a huge number.
    if (name.charAt(0) != '#' || name.charAt(1) < '0' || name.charAt(1) > '9' ||
        std::sscanf(name.c_str(), "#%u", &id) != 1) {
        return 0;
    }
    return id;
}

void KvControl::setClientEdge(bool set) {
    if (window != nullptr) {
        setExStyle(WS_EX_CLIENTEDGE, set);
    }
}

void KvControl::sendFont(HFONT font) {
    kvw::SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void KvControl::registerControl(KvWindowContext* ctx, const char* controlName, KvULong id) {
    const char* n = controlName != nullptr ? controlName : "";
    if (window == nullptr || !kvw::IsWindow(window)) {
        window = nullptr;
        // The context, name and id stay unchanged when this throws, and window is null again.
        throw KvControlException(KvFormattedString("Cannot create GUI control %s", n), -1);
    }
    context = ctx;
    name = n;
    controlId = id;
    auto current = reinterpret_cast<WNDPROC>(kvw::GetWindowLongPtrA(window, GWLP_WNDPROC));
    if (current == &KvControl::controlProc) {
        // A second object for the same window: it takes over the first one's previous
        // procedure; taking controlProc itself would make every message call itself forever.
        KvControl* before = objectOf(window);
        prevWndProc = before != nullptr ? before->prevWndProc : nullptr;
    } else {
        // The class procedure, or whatever subclassed the window before, becomes the one passOn
        // calls.
        prevWndProc = current;
        kvw::SetWindowLongPtrA(window, GWLP_WNDPROC,
                               reinterpret_cast<LONG_PTR>(&KvControl::controlProc));
    }
    // User data and the manager's map change together under the mutex, matching release and
    // WM_DESTROY.
    KvSystem::enterMutex();
    kvw::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    KvControlManager::setControl(window, this);
    KvSystem::leaveMutex();
}

LRESULT KvControl::controlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null before binding or after WM_DESTROY cleared the user data; every branch then skips the
    // object's hooks.
    KvControl* object = objectOf(window);
    KvWindowContext* ctx = object != nullptr ? object->context : nullptr;
    // The context sees the message first; true ends it with 1, otherwise the previous procedure
    // handles it.
    auto passOn = [&]() -> LRESULT {
        if (ctx != nullptr && ctx->onControlMessage(*object, message, wParam, lParam)) {
            return 1;
        }
        return kvw::CallWindowProcA(object != nullptr ? object->prevWndProc : nullptr, window,
                                    message, wParam, lParam);
    };
    switch (message) {
    case WM_GETDLGCODE: {
        // lParam points at the message being checked, or is null.
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg != nullptr && msg->message == WM_KEYDOWN &&
            (msg->wParam == static_cast<WPARAM>(VK_TAB) ||
             msg->wParam == static_cast<WPARAM>(VK_RETURN)) &&
            ctx != nullptr &&
            ctx->setFocusNextControl(*object, msg->wParam == static_cast<WPARAM>(VK_RETURN))) {
            return DLGC_WANTALLKEYS;
        }
        return passOn();
    }
    case WM_KEYDOWN:
        // A true from the key handler swallows the key before the previous procedure sees it.
        if (ctx != nullptr && ctx->onControlKeyPressed(*object, static_cast<int>(wParam))) {
            return 1;
        }
        return passOn();
    case WM_CHAR:
        // The character that follows a Tab or Return key-down is consumed when the focus moved, so
        // it never reaches the control.
        if ((wParam == static_cast<WPARAM>(VK_TAB) || wParam == static_cast<WPARAM>(VK_RETURN)) &&
            ctx != nullptr && ctx->setFocusNextControl(*object, wParam == VK_RETURN)) {
            return 1;
        }
        return passOn();
    case WM_KILLFOCUS:
        if (object != nullptr && object->isTextControl()) {
            KvString text(1024);
            if (object->formatText(text)) {
                KvString now;
                // The length excludes the terminator, so the buffer is given n + 1 and then cut to
                // the count actually copied.
                LRESULT n = kvw::SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
                now.resize(static_cast<KvULong>(n));
                now.truncate(static_cast<KvULong>(kvw::GetWindowTextA(
                    window, reinterpret_cast<char*>(now.getBuf()), static_cast<int>(n) + 1)));
                // Writing the same text again would only reset the caret and report a change.
                if (!now.equals(text)) {
                    kvw::SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
                }
            }
        }
        return passOn();
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
        // While an arrange handler is set, the control itself gets no mouse moves or left clicks.
        if (object != nullptr && object->arrangeHandler != nullptr) {
            int x;
            int y;
            toParent(window, lParam, x, y);
            if (message == WM_MOUSEMOVE) {
                object->arrangeHandler->onWindowMouseMove(x, y, object);
            } else {
                object->arrangeHandler->onWindowMouseLeftDown(x, y, object);
            }
            return 0;
        }
        return passOn();
    case WM_PAINT:
        if (object != nullptr && object->arrangeHandler != nullptr) {
            // The handler is told before the control paints itself.
            object->arrangeHandler->onWindowUserMessage(reinterpret_cast<void*>(1), nullptr);
        }
        return passOn();
    case WM_SETCURSOR:
        if (object != nullptr && object->arrangeHandler != nullptr) {
            // Returning 0 leaves the cursor unset by the control while an arrange handler is set.
            return 0;
        }
        return passOn();
    case WM_DESTROY: {
        if (object != nullptr) {
            // Unbinding first means messages sent during destruction find no object; object and
            // ctx were captured above, so passOn still reaches the context and the previous
            // procedure.
            KvSystem::enterMutex();
            if (KvControlManager::getControl(window) == object) {
                KvControlManager::setControl(window, nullptr);
            }
            kvw::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            KvSystem::leaveMutex();
        }
        // Read before passOn, which may let the context or the previous procedure act on the
        // object.
        WNDPROC previous = object != nullptr ? object->prevWndProc : nullptr;
        LRESULT r = passOn();
        // What comes after (WM_NCDESTROY) goes straight to the class procedure.
        if (previous != nullptr &&
            kvw::GetWindowLongPtrA(window, GWLP_WNDPROC) ==
                reinterpret_cast<LONG_PTR>(&KvControl::controlProc)) {
            kvw::SetWindowLongPtrA(window, GWLP_WNDPROC,
                                   reinterpret_cast<LONG_PTR>(previous));
        }
        return r;
    }
    default: return passOn();
    }
}
