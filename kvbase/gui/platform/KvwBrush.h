#ifndef KVBASE_GUI_PLATFORM_KVWBRUSH_H
#define KVBASE_GUI_PLATFORM_KVWBRUSH_H

#include "kvbase/gui/KvWinTypes.h"

class QBrush;

// Solid brushes and filling. Any thread may make and delete brushes; filling happens where the
// context's painter lives (the GUI thread).
namespace kvw {

HBRUSH CreateSolidBrush(COLORREF color);
// Tiles a copy of the bitmap from the window's top-left corner; null for a dead bitmap.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
// Stock brushes are shared and survive DeleteObject.
HBRUSH GetStockObject(int brush);
BOOL DeleteObject(HBRUSH brush);
// Fills rect (right and bottom exclusive) with the brush's colour, opaque. Zero for a stale
// context or brush; an empty or inverted rectangle fills nothing.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// The brush's fill, for drawing shapes; false for a stale handle.
bool brushOf(HBRUSH brush, QBrush& out);

} // namespace kvw

#endif
