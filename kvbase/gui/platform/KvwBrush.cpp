#include "kvbase/gui/platform/KvwBrush.h"

#include <QBrush>
#include <QColor>
#include <QPainter>

#include <memory>

#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace kvw {

namespace {

struct BrushObject {
    QColor color;
};

HandleTable<BrushObject>& brushes() {
    // Never freed, as the other handle tables: static owners may delete their brushes at exit.
    static auto* t = new HandleTable<BrushObject>(KIND_BRUSH);
    return *t;
}

} // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
    auto o = std::make_unique<BrushObject>();
    o->color = QColor(GetRValue(color), GetGValue(color), GetBValue(color));
    return makeHandle<HBRUSH>(brushes().add(std::move(o)));
}

BOOL DeleteObject(HBRUSH brush) {
    return brushes().remove(handleValue(brush)) ? TRUE : FALSE;
}

bool brushOf(HBRUSH brush, QBrush& out) {
    BrushObject* b = brushes().get(handleValue(brush));
    if (b == nullptr) {
        return false;
    }
    out = QBrush(b->color);
    return true;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr) {
        return 0;
    }
    BrushObject* b = brushes().get(handleValue(brush));
    QPainter* p = painterOf(dc);
    if (b == nullptr || p == nullptr) {
        return 0;
    }
    if (rect->right > rect->left && rect->bottom > rect->top) {
        QPainter::CompositionMode mode = p->compositionMode();
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->fillRect(
            QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
            b->color);
        p->setCompositionMode(mode);
    }
    return 1;
}

} // namespace kvw
