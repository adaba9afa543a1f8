/*
 * Keeps a tab control and a map from tab index to the content window that tab shows. addPage and
 * removePage renumber the map to follow the control's own renumbering, so an index finds the
 * window of the tab now at it. setFocusPage hides the window of page and places the chosen one on
 * the display area, sized by the autoFit and offset set through setAutoFit. destroy empties the
 * map and resets page before the window goes.
 */
#include "kvbase/gui/KvControlTab.h"

#include <algorithm>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvFont.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

KvControlTab::KvControlTab() = default;

KvControlTab::KvControlTab(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlTab::KvControlTab(KvWindowContext*, const char*, Style) {}

void KvControlTab::create(KvWindowContext* ctx, const char* controlName, Style style) {
    if (window != nullptr) {
        return;
    }
    // Without a context the control is created 0 by 0.
    RECT area{0, 0, 0, 0};
    if (ctx != nullptr) {
        ctx->getClientArea(area);
    }
    KvControl::create(ctx, controlName,
                      KvWindowStyle(WC_TABCONTROLA, style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                    0),
                      0, 0, static_cast<KvULong>(area.right), static_cast<KvULong>(area.bottom));
    sendFont(KvSystem::getSystemInfo().getDefaultFont());
}

KvULong KvControlTab::addPage(KvULong index, const char* title, HWND content) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(title != nullptr ? title : "");
    LRESULT at = kvw::SendMessageA(window, TCM_INSERTITEMA, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(&item));
    if (at < 0 || window == nullptr) {
        return static_cast<KvULong>(-1);
    }
    // The tabs after the new one moved up: their windows go with them.
    std::map<KvULong, HWND> moved;
    for (const auto& [i, w] : pages) {
        // E.g. pages {0: A, 1: B} with a tab inserted at 1 become {0: A, 2: B}, then 1 maps to
        // content.
        moved[i >= static_cast<KvULong>(at) ? i + 1 : i] = w;
    }
    pages.swap(moved);
    pages[static_cast<KvULong>(at)] = content;
    return static_cast<KvULong>(at);
}

void KvControlTab::removePage(KvULong index) {
    if (kvw::SendMessageA(window, TCM_DELETEITEM, static_cast<WPARAM>(index), 0) == FALSE) {
        return;
    }
    std::map<KvULong, HWND> moved;
    for (const auto& [i, w] : pages) {
        if (i != index) {
            // E.g. removing 1 from {0: A, 1: B, 2: C} leaves {0: A, 1: C}.
            moved[i > index ? i - 1 : i] = w;
        }
    }
    pages.swap(moved);
}

HWND KvControlTab::getContentWindow(KvULong index) const {
    auto it = pages.find(index);
    return it != pages.end() ? it->second : nullptr;
}

void KvControlTab::setFocusPage(KvULong index) {
    if (HWND current = getContentWindow(page)) {
        kvw::ShowWindow(current, SW_HIDE);
    }
    if (HWND next = getContentWindow(index)) {
        RECT area{};
        kvw::GetClientRect(window, &area);
        // FALSE turns the client rectangle into the display area below the tabs.
        kvw::SendMessageA(window, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        int x = area.left;
        int y = area.top;
        int width = area.right - area.left;
        int height = area.bottom - area.top;
        if (!autoFit) {
            RECT own{};
            kvw::GetWindowRect(next, &own);
            width = own.right - own.left;
            height = own.bottom - own.top;
            y += static_cast<int>(offset);
        }
        // The page sits 2 pixels lower and 2 shorter, never below 0 high; e.g. display area top
        // 24, height 200 gives y 26, height 198.
        y += 2;
        height = std::max(height - 2, 0);
        kvw::MoveWindow(next, x, y, width, height, TRUE);
        kvw::ShowWindow(next, SW_SHOW);
        kvw::SendMessageA(window, TCM_SETCURFOCUS, static_cast<WPARAM>(index), 0);
        kvw::SendMessageA(window, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    page = index;
}

void KvControlTab::setAutoFit(bool fit, KvULong top) {
    autoFit = fit;
    offset = top;
}

void KvControlTab::calcWindowRect(KvULong width, KvULong height, RECT& rect) const {
    rect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    kvw::SendMessageA(window, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
    // TRUE grows the rectangle into the window that would hold it, which starts left of and above
    // 0; shifting by that offset puts it at (0, 0) with the same size, e.g. {-4, -26, 204, 104}
    // becomes {0, 0, 208, 130}.
    LONG dx = -rect.left;
    LONG dy = -rect.top;
    rect = RECT{0, 0, rect.right + dx, rect.bottom + dy};
}

void KvControlTab::destroy() {
    pages.clear();
    page = 0;
    KvControl::destroy();
}
