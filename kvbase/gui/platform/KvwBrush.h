#ifndef KVBASE_GUI_PLATFORM_KVWBRUSH_H
#define KVBASE_GUI_PLATFORM_KVWBRUSH_H

#include "kvbase/gui/KvWinTypes.h"

// Solid brushes and filling. Any thread may make and delete brushes; filling happens where the
// context's painter lives (the GUI thread).
namespace kvw {

HBRUSH CreateSolidBrush(COLORREF color);
// Stock brushes are shared and survive DeleteObject.
HBRUSH GetStockObject(int brush);
BOOL DeleteObject(HBRUSH brush);
// Fills rect with the brush on the context's painter; 0 for a stale brush or context.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

} // namespace kvw

#endif
