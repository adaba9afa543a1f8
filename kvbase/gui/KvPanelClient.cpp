/*
 * Adds scrolling to a panel. create sets the virtual content size, onWindowResize lets fit show or
 * hide each bar and keep the offsets in range, and scroll answers the bars by moving the window
 * content. Offsets start at 0 and change only by what the system actually scrolled, so they stay
 * zero or negative.
 */
#include "kvbase/gui/KvPanelClient.h"

#include "kvbase/gui/platform/KvwScrollBars.h"
#include "kvbase/gui/platform/KvwWindow.h"

KvPanelClient::KvPanelClient()
    : scrollInfo{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0}, contentWidth(0), contentHeight(0),
      lastWidth(0), lastHeight(0), horizontalOffset(0), verticalOffset(0) {}

void KvPanelClient::create(KvWindowContext* parentContext, KvWindow::EventHandler* handler) {
    RECT area{0, 0, 0, 0};
    if (parentContext != nullptr) {
        parentContext->getClientArea(area);
    }
    // This variant has no vertical bar and a content size of 0, so fit always hides the bars.
    KvWindowStyle style(KvWindow::styleOf(StyleChild).getClassName(), WS_CHILD | WS_CLIPCHILDREN,
                        WS_EX_CONTROLPARENT | WS_EX_CLIENTEDGE);
    KvWindow::create(parentContext, "", handler, style, area.left, area.top,
                     static_cast<KvULong>(area.right - area.left),
                     static_cast<KvULong>(area.bottom - area.top));
    contentWidth = 0;
    contentHeight = 0;
    // Both variants start with black text on grey.
    setColor(RGB(0, 0, 0), RGB(204, 204, 204));
}

void KvPanelClient::create(KvWindowContext* parentContext, KvWindow::EventHandler* handler,
                           KvULong width, KvULong height) {
    KvWindowStyle style(KvWindow::styleOf(StyleChild).getClassName(),
                        WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL,
                        WS_EX_CONTROLPARENT | WS_EX_CLIENTEDGE);
    KvWindow::create(parentContext, "", handler, style, 0, 0, width, height);
    contentWidth = width;
    contentHeight = height;
    setColor(RGB(0, 0, 0), RGB(204, 204, 204));
}

LRESULT KvPanelClient::onWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HSCROLL || message == WM_VSCROLL) {
        scroll(message == WM_VSCROLL, LOWORD(wParam));
        return 0;
    }
    return KvPanel::onWindowMessage(hwnd, message, wParam, lParam);
}

void KvPanelClient::scroll(bool vertical, WORD request) {
    int bar = vertical ? SB_VERT : SB_HORZ;
    scrollInfo.cbSize = sizeof(SCROLLINFO);
    scrollInfo.fMask = SIF_ALL;
    // The current position, page and range are read first, so line and page steps are relative to
    // them.
    kvw::GetScrollInfo(window, bar, &scrollInfo);
    const int old = scrollInfo.nPos;
    int pos = old;
    switch (request) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= static_cast<int>(scrollInfo.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(scrollInfo.nPage); break;
    // SB_THUMBPOSITION and other requests fall to the default and leave the position unchanged.
    case SB_THUMBTRACK: pos = scrollInfo.nTrackPos; break;
    // The ends: only the vertical bar jumps there.
    case SB_TOP:
        if (vertical) {
            pos = scrollInfo.nMin;
        }
        break;
    case SB_BOTTOM:
        if (vertical) {
            pos = scrollInfo.nMax;
        }
        break;
    default: break;
    }
    scrollInfo.fMask = SIF_POS;
    scrollInfo.nPos = pos;
    kvw::SetScrollInfo(window, bar, &scrollInfo, TRUE);
    // Read back because the system keeps the position within the range; moved is therefore what
    // truly changed, not what was asked for.
    kvw::GetScrollInfo(window, bar, &scrollInfo);
    int moved = old - scrollInfo.nPos;
    if (moved != 0) {
        // Moving down gives a negative moved, which scrolls the content up and lowers the offset
        // by the same amount.
        kvw::ScrollWindow(window, vertical ? 0 : moved, vertical ? moved : 0, nullptr, nullptr);
        (vertical ? verticalOffset : horizontalOffset) += moved;
    }
}

bool KvPanelClient::fit(bool vertical, KvULong size) {
    int bar = vertical ? SB_VERT : SB_HORZ;
    int64_t content = vertical ? contentHeight : contentWidth;
    int& offset = vertical ? verticalOffset : horizontalOffset;
    unsigned before = resizeCount;
    // A bar is needed while the content exceeds both the size and the size plus the hidden part.
    // Example: content 500, size 300, offset -100 gives 300 < 500 and 400 < 500, so the bar shows
    // at position 100; offset -250 gives 550, so the content scrolls back and the bar hides.
    if (static_cast<int64_t>(size) < content && static_cast<int64_t>(size) - offset < content) {
        scrollInfo.cbSize = sizeof(SCROLLINFO);
        scrollInfo.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        scrollInfo.nMin = 0;
        scrollInfo.nMax = static_cast<int>(content);
        scrollInfo.nPage = size;
        // The bar's position is the hidden amount, the negated offset.
        scrollInfo.nPos = -offset;
        kvw::SetScrollInfo(window, bar, &scrollInfo, TRUE);
        kvw::ShowScrollBar(window, bar, TRUE);
    } else {
        if (offset != 0) {
            // Scrolls the content back to its origin before the bar disappears.
            kvw::ScrollWindow(window, vertical ? 0 : -offset, vertical ? -offset : 0, nullptr,
                              nullptr);
            offset = 0;
        }
        kvw::ShowScrollBar(window, bar, FALSE);
    }
    // Showing or hiding a bar can resize the window again, and that nested onWindowResize raises
    // resizeCount.
    return resizeCount != before;
}

void KvPanelClient::onWindowResize(KvULong width, KvULong height) {
    // A bar shown or hidden changes the client area, and the window hears of it at once: that
    // inner call sees the final size and does the rest.
    resizeCount++;
    // Short-circuit: if the horizontal bar caused a nested resize, the vertical fit is left to
    // that inner call too.
    if (fit(false, width) || fit(true, height)) {
        return;
    }
    // Stored only for the size that is final.
    lastWidth = width;
    lastHeight = height;
    KvPanel::onWindowResize(width, height);
}
