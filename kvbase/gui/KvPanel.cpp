/*
 * Handles a panel's messages and background. onWindowMessage sends control commands and
 * notifications to the overridable onPanelCommand and onPanelNotify, opens rich-text links through
 * KvLinkOpener, switches tab pages, and answers erase and colour requests. setColor and
 * setBackgroundImage set the brush, textColor, eraseBackground and background image that these
 * paths and onWindowRestore read. onWindowResize keeps a tab control and its current page the
 * panel's size.
 */
#include "kvbase/gui/KvPanel.h"

#include <algorithm>

#include "kvbase/gui/KvControl.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvControlManager.h"
#include "kvbase/gui/KvControlTab.h"
#include "kvbase/gui/platform/KvwLayout.h"
#include "kvbase/gui/KvControlRichText.h"
#include "kvbase/gui/KvLinkOpener.h"
#include "kvbase/gui/KvRichEditTypes.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwWindow.h"

// Without a brush, erasing fills light grey and the static and dialog colour requests return no
// brush.
KvPanel::KvPanel()
    : brush(nullptr), textColor(0), eraseBackground(true), backgroundImage(nullptr),
      backgroundMode(BkModeCentered) {}

KvPanel::~KvPanel() {
    if (brush != nullptr) {
        kvw::DeleteObject(brush);
    }
}

// The old brush is deleted first so that only one is ever owned; setting a colour turns erasing
// back on.
void KvPanel::setColor(COLORREF text, COLORREF back) {
    if (brush != nullptr) {
        kvw::DeleteObject(brush);
    }
    brush = kvw::CreateSolidBrush(back);
    textColor = text;
    eraseBackground = true;
}

// Tiled mode turns the image into a pattern brush that replaces the colour brush and is used when
// erasing; the other modes keep only a pointer to bitmap, so it must stay alive while it is set.
void KvPanel::setBackgroundImage(const KvBitmap& bitmap, BkMode mode, bool erase) {
    backgroundMode = mode;
    eraseBackground = erase;
    if (mode == BkModeTiled) {
        if (brush != nullptr) {
            kvw::DeleteObject(brush);
        }
        brush = kvw::CreatePatternBrush(bitmap.getBitmapHandle());
        backgroundImage = nullptr;
    } else {
        backgroundImage = &bitmap;
    }
}

// Tiled mode leaves backgroundImage null, so only the normal and centred modes paint here.
void KvPanel::onWindowRestore(HDC dc, const RECT& area) {
    if (backgroundImage == nullptr) {
        return;
    }
    const LONG width = static_cast<LONG>(backgroundImage->getWidth());
    const LONG height = static_cast<LONG>(backgroundImage->getHeight());
    if (backgroundMode == BkModeNormal) {
        // Only what the image covers: a stretch from outside it would smear its edge.
        const RECT part{area.left, area.top, std::min(area.right, width),
                        std::min(area.bottom, height)};
        if (part.left < part.right && part.top < part.bottom) {
            backgroundImage->toDevice(dc, part, part);
        }
    } else if (backgroundMode == BkModeCentered) {
        RECT client;
        kvw::GetClientRect(getWindowHandle(), &client);
        // Rounded down also when the image is the larger one.
        auto half = [](LONG d) { return d >= 0 ? d / 2 : -((-d + 1) / 2); };
        // Example: a 100-pixel client and a 300-pixel image give x = half(-200) = -100, so the
        // image spans -100 to 200 and its middle shows.
        const LONG x = half(client.right - width);
        const LONG y = half(client.bottom - height);
        backgroundImage->toDevice(dc, RECT{x, y, x + width, y + height}, RECT{0, 0, width, height});
    }
}

void KvPanel::onPanelCommand(KvULong, KvULong, KvControl*) {}

long KvPanel::onPanelNotify(KvULong, KvULong, KvControl*, const NMHDR*) {
    return 0;
}

LRESULT KvPanel::onWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        // lParam is the control's window; getControl returns null for windows no control object
        // registered.
        KvControl* control = KvControlManager::getControl(reinterpret_cast<HWND>(lParam));
        KvULong id = LOWORD(wParam);
        // A low word of 0 falls back to the control's own name id.
        if (id == 0 && control != nullptr) {
            id = control->getNameId();
        }
        onPanelCommand(id, HIWORD(wParam), control);
        return 1;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // A null header cannot be read, so the notification is dropped.
        if (header == nullptr) {
            return 0;
        }
        KvControl* control = KvControlManager::getControl(header->hwndFrom);
        KvULong id = static_cast<KvULong>(header->idFrom);
        if (id == 0 && control != nullptr) {
            id = control->getNameId();
        }
        if (header->code == EN_LINK) {
            // The document decides what a link says: only web and mail addresses are opened.
            const auto* link = reinterpret_cast<const ENLINK*>(lParam);
            // Only rich-text controls and only a left button press open a link; every other link
            // event is swallowed with 0.
            auto* rich = dynamic_cast<KvControlRichText*>(control);
            if (rich != nullptr && link->msg == WM_LBUTTONDOWN) {
                KvString text;
                rich->getTextRange(text, static_cast<KvULong>(link->chrg.cpMin),
                                   static_cast<KvULong>(link->chrg.cpMax));
                KvLinkOpener::open(text.c_str());
            }
            return 0;
        }
        if (header->code == TCN_SELCHANGE) {
            if (tabControl != nullptr) {
                // TCN_SELCHANGE is handled here and never reaches onPanelNotify: the tab's current
                // index picks the page to show.
                LRESULT selected = kvw::SendMessageA(tabControl->getWindowHandle(), TCM_GETCURSEL,
                                                     0, 0);
                tabControl->setFocusPage(static_cast<KvULong>(selected));
            }
            return 0;
        }
        return onPanelNotify(id, header->code, control, header);
    }
    case WM_ERASEBKGND: {
        // With erasing off, 0 leaves the background as it is, so a painted image is not wiped
        // first.
        if (!eraseBackground) {
            return 0;
        }
        RECT area;
        kvw::GetClientRect(hwnd, &area);
        kvw::FillRect(reinterpret_cast<HDC>(wParam), &area,
                      brush != nullptr ? brush : kvw::GetStockObject(LTGRAY_BRUSH));
        return 1;
    }
    // Null when no colour is set, which leaves the dialog's default background.
    case WM_CTLCOLORDLG: return reinterpret_cast<LRESULT>(brush);
    case WM_CTLCOLORSTATIC:
        // No brush means the static text keeps its default colours.
        if (brush == nullptr) {
            return 0;
        }
        kvw::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        kvw::SetTextColor(reinterpret_cast<HDC>(wParam), textColor);
        return reinterpret_cast<LRESULT>(brush);
    case WM_CTLCOLOREDIT:
        // Edit fields answer from their own brush, if they have one.
        return KvControlEdit::answerColorRequest(reinterpret_cast<HDC>(wParam),
                                                 reinterpret_cast<HWND>(lParam));
    default: return 0;
    }
}

void KvPanel::onWindowResize(KvULong width, KvULong height) {
    if (tabControl == nullptr) {
        return;
    }
    RECT display{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    HWND tab = tabControl->getWindowHandle();
    // FALSE converts the full panel rectangle into the tab's display area, where the page belongs.
    kvw::SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    // The tab and its page move together; a page without a window leaves the tab's move alone
    // (a missing window would drop the whole batch).
    HDWP batch = kvw::BeginDeferWindowPos(2);
    // SWP_NOMOVE keeps the tab where it is and changes only its size.
    batch = kvw::DeferWindowPos(batch, tab, nullptr, 0, 0, static_cast<int>(width),
                                static_cast<int>(height), SWP_NOMOVE | SWP_NOZORDER);
    HWND page = tabControl->getContentWindow(tabControl->getPage());
    // A page whose window is gone is left out, so the tab still resizes.
    if (kvw::IsWindow(page)) {
        batch = kvw::DeferWindowPos(batch, page, nullptr, display.left, display.top,
                                    display.right - display.left, display.bottom - display.top,
                                    SWP_NOZORDER);
    }
    kvw::EndDeferWindowPos(batch);
}
