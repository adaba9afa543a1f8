/*
 * Builds a rebar whose bands hold other controls' windows. create makes the window and sends the
 * bar info; if that is refused it destroys the window and throws. addControl appends one band per
 * control and gives it the bitmap stored by setBackgroundImage, which also pushes that bitmap to
 * the bands already there. adjust lays the bar across its context, and setFocusNextControl cycles
 * the focus among the rebar's child windows.
 */
#include "kvbase/gui/KvControlRebar.h"

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwWindow.h"

KvControlRebar::KvControlRebar() = default;

KvControlRebar::KvControlRebar(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlRebar::KvControlRebar(KvWindowContext* ctx, const char* controlName, int x, int y,
                               KvULong width, KvULong height, KvULong exStyle) {
    create(ctx, controlName, x, y, width, height, exStyle);
}

void KvControlRebar::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                            KvULong width, KvULong height, KvULong exStyle) {
    if (window != nullptr) {
        return;
    }
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER |
                  RBS_VARHEIGHT | RBS_BANDBORDERS | RBS_REGISTERDROP | RBS_DBLCLKTOGGLE |
                  CCS_NODIVIDER | CCS_NOPARENTALIGN;
    KvControl::create(ctx, controlName,
                      KvWindowStyle(REBARCLASSNAMEA, style, exStyle | WS_EX_TOOLWINDOW), x, y,
                      width, height);
    REBARINFO info{sizeof(REBARINFO), 0, nullptr};
    // A FALSE reply counts as failure; destroy runs before the throw so no window is kept.
    if (kvw::SendMessageA(window, RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info)) == FALSE) {
        destroy();
        throw KvControlException("Cannot create Rebar control.", -1);
    }
}

void KvControlRebar::addControl(const KvControl& control, const char* text, KvULong width,
                                KvULong height) {
    RECT client{};
    kvw::GetClientRect(control.getWindowHandle(), &client);
    REBARBANDINFOA band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE;
    band.fStyle = RBBS_CHILDEDGE;
    band.hwndChild = control.getWindowHandle();
    band.cxMinChild = width != 0 ? width : static_cast<UINT>(client.right);
    band.cyMinChild = height != 0 ? height : control.getWindowHeight();
    if (text != nullptr && *text != 0) {
        band.fMask |= RBBIM_TEXT;
        band.lpText = const_cast<char*>(text);
    }
    if (background != nullptr) {
        band.fMask |= RBBIM_BACKGROUND;
        band.hbmBack = background;
    }
    // Index -1 adds the band after the last one.
    kvw::SendMessageA(window, RB_INSERTBANDA, static_cast<WPARAM>(-1),
                      reinterpret_cast<LPARAM>(&band));
}

void KvControlRebar::setColor(COLORREF text, COLORREF back) {
    kvw::SendMessageA(window, RB_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
    kvw::SendMessageA(window, RB_SETBKCOLOR, 0, static_cast<LPARAM>(back));
}

void KvControlRebar::setBackgroundImage(HBITMAP bitmap) {
    background = bitmap;
    REBARBANDINFOA band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_BACKGROUND;
    band.hbmBack = bitmap;
    // Existing bands get the bitmap by index here; bands added later get it from background in
    // addControl.
    LRESULT count = kvw::SendMessageA(window, RB_GETBANDCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        kvw::SendMessageA(window, RB_SETBANDINFOA, static_cast<WPARAM>(i),
                          reinterpret_cast<LPARAM>(&band));
    }
}

void KvControlRebar::adjust(int y) {
    RECT area{};
    // Without a context the area stays zero and the bar is moved to width 0.
    if (context != nullptr) {
        context->getClientArea(area);
    }
    int height = static_cast<int>(kvw::SendMessageA(window, RB_GETBARHEIGHT, 0, 0));
    kvw::MoveWindow(window, 0, y, area.right, height, TRUE);
}

bool KvControlRebar::setFocusNextControl(KvControl& control, bool returnKey) {
    if (returnKey) {
        return false;
    }
    // The next visible, enabled tab stop among the rebar's windows after control, wrapping.
    HWND from = control.getWindowHandle();
    HWND first = kvw::GetWindow(window, GW_CHILD);
    HWND start = kvw::GetWindow(from, GW_HWNDNEXT);
    // Two passes make the wrap: pass 0 walks from the window after control to the last child, pass
    // 1 from the first child up to where pass 0 began. E.g. children A, B, C with control B: C is
    // tried, then A and B.
    for (int pass = 0; pass < 2; pass++) {
        for (HWND w = pass == 0 ? start : first; w != nullptr; w = kvw::GetWindow(w, GW_HWNDNEXT)) {
            if (pass == 1 && w == start) {
                break;
            }
            DWORD style = static_cast<DWORD>(kvw::GetWindowLongPtrA(w, GWL_STYLE));
            if ((style & WS_TABSTOP) != 0 && kvw::IsWindowVisible(w) && kvw::IsWindowEnabled(w)) {
                kvw::SetFocus(w);
                return true;
            }
        }
    }
    // Tab counts as handled even when no child qualifies and the focus stays where it is.
    return true;
}

void KvControlRebar::destroy() {
    // Forgetting the bitmap keeps it off the bands of a window created later.
    background = nullptr;
    KvControl::destroy();
}
