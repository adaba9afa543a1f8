/*
 * Routes window messages to the EventHandler bound to each window, through a heap KvWindowBinding
 * kept in the window's user data. The binding is created when WM_KV_ATTACH (ordinary windows) or
 * WM_INITDIALOG (dialogs) arrives, and deleted at WM_DESTROY. Each message goes first to
 * onWindowMessage; a non-zero answer ends it there. Otherwise the switch turns the message into a
 * specific handler call and falls through to defaultResult. Handlers may unbind or destroy their
 * window, so the handler is read again from user data after calls.
 */
#include "kvbase/gui/KvWindowProc.h"

#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

// Read afresh after every handler call: a handler may destroy its window.
KvWindowBinding* bindingOf(HWND window) {
    return reinterpret_cast<KvWindowBinding*>(kvw::GetWindowLongPtrA(window, GWLP_USERDATA));
}

KvWindow::EventHandler* handlerOf(HWND window) {
    KvWindowBinding* b = bindingOf(window);
    return b != nullptr ? b->handler : nullptr;
}

LRESULT defaultResult(HWND window, bool dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The dialog manager does its own processing of what a dialog leaves.
    return dialog ? 0 : kvw::DefWindowProcA(window, message, wParam, lParam);
}

// Deletes any earlier record first, so binding the same window twice does not leak. The new record
// starts with mouseTracking false.
void bind(HWND window, KvWindow::EventHandler* handler, bool dialog) {
    delete bindingOf(window);
    kvw::SetWindowLongPtrA(window, GWLP_USERDATA,
                           reinterpret_cast<LONG_PTR>(new KvWindowBinding{handler, false, dialog}));
}

} // namespace

void unbindWindowHandler(HWND window) {
    // Only this procedure's windows keep a binding record in their user data.
    if (kvw::GetWindowLongPtrA(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&windowProc)) {
        return;
    }
    // Only the handler is cleared. The record stays, so WM_DESTROY still deletes it and the dialog
    // flag still picks the default result.
    if (KvWindowBinding* b = bindingOf(window)) {
        b->handler = nullptr;
    }
}

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KvWindowBinding* b = bindingOf(window);
    KvWindow::EventHandler* h = b != nullptr ? b->handler : nullptr;
    // Captured before any handler runs, so the default result keeps the window's kind even if the
    // record is deleted during the call.
    const bool dialog = b != nullptr && b->dialog;
    if (h != nullptr) {
        LRESULT r = h->onWindowMessage(window, message, wParam, lParam);
        // Zero counts as not handled, so a handler cannot end a message with result 0 through this
        // path.
        if (r != 0) {
            return r;
        }
        h = handlerOf(window);
    }
    // Signed decoding, so a point left of or above the window comes out negative. Only the mouse
    // cases use these values.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);

    switch (message) {
    case WM_DESTROY:
        if (h != nullptr) {
            h->onWindowDestroy();
        }
        // User data is cleared before the delete, so any later message finds no binding instead of
        // a freed record. The message then returns 1 without going to the default procedure.
        if (KvWindowBinding* last = bindingOf(window)) {
            kvw::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            delete last;
        }
        return 1;
    case WM_SIZE:
        if (h != nullptr) {
            if (wParam == SIZE_RESTORED) {
                h->onWindowRestore();
                h = handlerOf(window);
            }
            if (h != nullptr) {
                // The width is the low word and the height the high word. For example, lParam
                // 0x01E00280 gives width 640 and height 480.
                h->onWindowResize(LOWORD(static_cast<uintptr_t>(lParam)),
                                  HIWORD(static_cast<uintptr_t>(lParam)));
            }
        }
        break;
    case WM_PAINT:
        if (h != nullptr) {
            PAINTSTRUCT ps;
            HDC dc = kvw::BeginPaint(window, &ps);
            // BeginPaint can send WM_ERASEBKGND, whose handler may unbind the window, so the
            // handler is read again here.
            if (KvWindow::EventHandler* now = handlerOf(window)) {
                now->onWindowRestore(dc, ps.rcPaint);
            }
            kvw::EndPaint(window, &ps);
            // Painted: the default procedure would begin a second paint, and its erase would
            // cover what was just drawn.
            return 0;
        }
        break;
    case WM_CLOSE:
        if (h != nullptr) {
            h->onWindowClose();
            // Returning without the default procedure leaves the closing to the handler; nothing
            // is destroyed here.
            return 1;
        }
        break;
    case WM_ERASEBKGND:
        if (h != nullptr && h->onWindowEraseBackground(reinterpret_cast<HDC>(wParam))) {
            return 1;
        }
        break;
    case WM_SETCURSOR: {
        auto cursor = static_cast<HCURSOR>(KvSystem::getSystemInfo().getCurrentCursorHandle());
        if (cursor != nullptr) {
            kvw::SetCursor(cursor);
            return 0;
        }
        break;
    }
    case WM_NCPAINT:
        if (h != nullptr) {
            // wParam is the update region; DCX_WINDOW gives a context that covers the frame as
            // well. The message still falls through to the default result afterwards.
            HDC dc = kvw::GetDCEx(window, reinterpret_cast<HRGN>(wParam), DCX_WINDOW);
            if (dc != nullptr) {
                h->onWindowRestoreNoClient(dc);
                kvw::ReleaseDC(window, dc);
            }
        }
        break;
    case WM_KEYDOWN:
        if (h != nullptr) {
            h->onWindowKeyPressed(static_cast<int>(wParam));
        }
        break;
    case WM_INITDIALOG:
        // lParam is the dialog's KvDialogInit. The window object gets its handle before
        // onWindowCreate runs, so the handler can already use it.
        if (lParam != 0) {
            const KvDialogInit* init = reinterpret_cast<const KvDialogInit*>(lParam);
            bind(window, init->handler, true);
            if (init->window != nullptr) {
                init->window->setWindowHandle(window);
            }
            if (init->handler != nullptr) {
                init->handler->onWindowCreate();
            }
        }
        // The dialog manager sets the default focus.
        return 1;
    case WM_TIMER:
        if (h != nullptr) {
            h->onWindowTimerTick();
        }
        break;
    case WM_MOUSEMOVE:
        if (KvWindowBinding* now = bindingOf(window); now != nullptr && now->handler != nullptr) {
            // On the first move after entering, TrackMouseEvent requests a single WM_MOUSELEAVE.
            // The flag ensures enter is reported once per visit and is cleared again at leave.
            if (!now->mouseTracking) {
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, HOVER_DEFAULT};
                kvw::TrackMouseEvent(&track);
                now->mouseTracking = true;
                h->onWindowMouseEnter();
                h = handlerOf(window);
            }
            if (h != nullptr) {
                h->onWindowMouseMove(x, y, nullptr);
            }
        }
        break;
    case WM_LBUTTONDOWN:
        if (h != nullptr) {
            h->onWindowMouseLeftDown(x, y, nullptr);
        }
        break;
    case WM_LBUTTONUP:
        if (h != nullptr) {
            h->onWindowMouseLeftUp(x, y, nullptr);
        }
        break;
    case WM_LBUTTONDBLCLK:
        if (h != nullptr) {
            h->onWindowMouseLeftDoubleClick(x, y, nullptr);
        }
        break;
    case WM_RBUTTONDOWN:
        if (h != nullptr) {
            h->onWindowMouseRightDown(x, y, nullptr);
        }
        break;
    case WM_RBUTTONUP:
        if (h != nullptr) {
            h->onWindowMouseRightUp(x, y, nullptr);
        }
        break;
    case WM_MOUSELEAVE:
        if (KvWindowBinding* now = bindingOf(window);
            now != nullptr && now->handler != nullptr && now->mouseTracking) {
            now->mouseTracking = false;
            h->onWindowMouseLeave();
            // The pointer now lies over the parent, so the parent is sent a move at the current
            // cursor position.
            HWND parent = kvw::GetParent(window);
            if (parent != nullptr) {
                // In the parent's client coordinates, as its own mouse moves are.
                POINT p{0, 0};
                kvw::GetCursorPos(&p);
                kvw::ScreenToClient(parent, &p);
                kvw::SendMessageA(parent, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
            }
        }
        break;
    case WM_KV_USER:
        if (h != nullptr) {
            h->onWindowUserMessage(reinterpret_cast<void*>(wParam), reinterpret_cast<void*>(lParam));
        }
        break;
    case WM_KV_ATTACH: {
        auto* handler = reinterpret_cast<KvWindow::EventHandler*>(lParam);
        // Ordinary windows are bound here; the message still reaches the default result.
        bind(window, handler, false);
        if (handler != nullptr) {
            handler->onWindowCreate();
        }
        break;
    }
    default:
        break;
    }
    return defaultResult(window, dialog, message, wParam, lParam);
}
