#include "kvbase/gui/KvPanel.h"

#include "kvbase/gui/KvControl.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/KvControlManager.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwWindow.h"

KvPanel::KvPanel() : brush(nullptr), textColor(0), eraseBackground(true) {}

KvPanel::~KvPanel() {
    if (brush != nullptr) {
        kvw::DeleteObject(brush);
    }
}

void KvPanel::setColor(COLORREF text, COLORREF back) {
    if (brush != nullptr) {
        kvw::DeleteObject(brush);
    }
    brush = kvw::CreateSolidBrush(back);
    textColor = text;
    eraseBackground = true;
}

void KvPanel::onPanelCommand(KvULong, KvULong, KvControl*) {}

long KvPanel::onPanelNotify(KvULong, KvULong, KvControl*, const NMHDR*) {
    return 0;
}

LRESULT KvPanel::onWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        KvControl* control = KvControlManager::getControl(reinterpret_cast<HWND>(lParam));
        KvULong id = LOWORD(wParam);
        if (id == 0 && control != nullptr) {
            id = control->getNameId();
        }
        onPanelCommand(id, HIWORD(wParam), control);
        return 1;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr) {
            return 0;
        }
        KvControl* control = KvControlManager::getControl(header->hwndFrom);
        KvULong id = static_cast<KvULong>(header->idFrom);
        if (id == 0 && control != nullptr) {
            id = control->getNameId();
        }
        // Links and tab pages are followed by the controls that raise them.
        if (header->code == EN_LINK || header->code == TCN_SELCHANGE) {
            return 0;
        }
        return onPanelNotify(id, header->code, control, header);
    }
    case WM_ERASEBKGND: {
        if (!eraseBackground) {
            return 0;
        }
        RECT area;
        kvw::GetClientRect(hwnd, &area);
        kvw::FillRect(reinterpret_cast<HDC>(wParam), &area,
                      brush != nullptr ? brush : kvw::GetStockObject(LTGRAY_BRUSH));
        return 1;
    }
    case WM_CTLCOLORDLG: return reinterpret_cast<LRESULT>(brush);
    case WM_CTLCOLORSTATIC:
        if (brush == nullptr) {
            return 0;
        }
        kvw::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        kvw::SetTextColor(reinterpret_cast<HDC>(wParam), textColor);
        return reinterpret_cast<LRESULT>(brush);
    case WM_CTLCOLOREDIT: {
        // The map, not the window's user data: it only holds what registration put there.
        KvControl* control = KvControlManager::getControl(reinterpret_cast<HWND>(lParam));
        auto* edit = dynamic_cast<KvControlEdit*>(control);
        if (edit == nullptr || !edit->isTextControl() || edit->getBackColorBrush() == nullptr) {
            return 0;
        }
        kvw::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        kvw::SetTextColor(reinterpret_cast<HDC>(wParam), edit->getTextColor());
        return reinterpret_cast<LRESULT>(edit->getBackColorBrush());
    }
    default: return 0;
    }
}
