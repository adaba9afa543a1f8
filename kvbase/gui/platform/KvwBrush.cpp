/*
 * Keeps brushes as BrushObject records in a process-wide handle table and hands out handles to
 * them. A solid brush carries a colour, a pattern brush a copied image. The stock brushes are
 * created on the first GetStockObject call and marked so DeleteObject leaves them in place.
 * FillRect and brushOf turn a record into Qt painting.
 */
#include "kvbase/gui/platform/KvwBrush.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <memory>

#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace kvw {

namespace {

struct BrushObject {
    COLORREF color;
    // Marks the four GetStockObject brushes: DeleteObject answers TRUE for them but never removes
    // them.
    bool stock;
    QImage pattern;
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

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    QImage image;
    // A bitmap that cannot be read, or that yields an empty image, gives no brush.
    if (!bitmapImage(bitmap, image) || image.isNull()) {
        return nullptr;
    }
    return makeHandle<HBRUSH>(
        brushes().add(std::make_unique<BrushObject>(BrushObject{0, false, image})));
}

HBRUSH GetStockObject(int brush) {
    // Function statics are built once, on the first call, so every call returns the same four
    // handles.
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
    // A pattern has no one colour: controls on it stay transparent and show it.
    if (o == nullptr || !o->pattern.isNull()) {
        return false;
    }
    out = o->color;
    return true;
}

bool brushOf(HBRUSH brush, QBrush& out) {
    BrushObject* b = brushes().get(handleValue(brush));
    if (b == nullptr) {
        return false;
    }
    out = b->pattern.isNull() ? QBrush(QColor(GetRValue(b->color), GetGValue(b->color), GetBValue(b->color)))
                              : QBrush(b->pattern);
    return true;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    QPainter* p = painterOf(dc);
    const BrushObject* o = brushes().get(handleValue(brush));
    if (rect == nullptr || p == nullptr || o == nullptr) {
        return 0;
    }
    // An empty rectangle still succeeds. For example, left 10 and right 10 draws nothing and
    // returns 1.
    if (rect->right <= rect->left || rect->bottom <= rect->top) {
        return 1;
    }
    // Built from width and height, so right and bottom are exclusive: 0,0,4,3 fills 4 by 3 pixels.
    const QRect area(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    if (!o->pattern.isNull()) {
        p->fillRect(area, QBrush(o->pattern));
    } else {
        // Opaque even on images with alpha, as on a device surface.
        const QPainter::CompositionMode mode = p->compositionMode();
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->fillRect(area, QColor(GetRValue(o->color), GetGValue(o->color), GetBValue(o->color)));
        // The previous mode is restored so that later drawing on the same painter composes as
        // before.
        p->setCompositionMode(mode);
    }
    return 1;
}

} // namespace kvw
