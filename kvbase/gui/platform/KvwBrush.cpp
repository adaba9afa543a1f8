#include "kvbase/gui/platform/KvwBrush.h"

#include <QColor>
#include <QPainter>

#include <memory>

#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace kvw {

namespace {

struct BrushObject {
    COLORREF color;
    bool stock;
};

HandleTable<BrushObject>& brushes() {
    // Never freed: static owners of brushes close them at exit.
    static auto* t = new HandleTable<BrushObject>(KIND_BRUSH);
    return *t;
}

HBRUSH stock(COLORREF color) {
    return makeHandle<HBRUSH>(brushes().add(std::make_unique<BrushObject>(BrushObject{color, true})));
}

} // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
    return makeHandle<HBRUSH>(
        brushes().add(std::make_unique<BrushObject>(BrushObject{color & 0xFFFFFF, false})));
}

HBRUSH GetStockObject(int brush) {
    static const HBRUSH white = stock(RGB(255, 255, 255));
    static const HBRUSH light = stock(RGB(192, 192, 192));
    static const HBRUSH gray = stock(RGB(128, 128, 128));
    static const HBRUSH black = stock(RGB(0, 0, 0));
    switch (brush) {
    case WHITE_BRUSH: return white;
    case LTGRAY_BRUSH: return light;
    case GRAY_BRUSH: return gray;
    case BLACK_BRUSH: return black;
    default: return nullptr;
    }
}

BOOL DeleteObject(HBRUSH brush) {
    BrushObject* o = brushes().get(handleValue(brush));
    if (o == nullptr) {
        return FALSE;
    }
    if (!o->stock) {
        brushes().remove(handleValue(brush));
    }
    return TRUE;
}

bool brushColor(HBRUSH brush, COLORREF& out) {
    BrushObject* o = brushes().get(handleValue(brush));
    if (o == nullptr) {
        return false;
    }
    out = o->color;
    return true;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    COLORREF c;
    QPainter* p = painterOf(dc);
    if (rect == nullptr || p == nullptr || !brushColor(brush, c)) {
        return 0;
    }
    p->fillRect(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)),
                QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    return 1;
}

} // namespace kvw
