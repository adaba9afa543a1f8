#ifndef KVBASE_GUI_PLATFORM_KVWBRUSH_H
#define KVBASE_GUI_PLATFORM_KVWBRUSH_H

#include "kvbase/gui/KvWinTypes.h"

class QBrush;

// Solid brushes and filling rectangles through a device context. Any thread: a brush is a
// colour, and a context drawn on by one thread at a time may be filled from that thread.
namespace kvw {

HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HBRUSH brush);
// Fills rect (right and bottom exclusive) with the brush's colour, opaque. Zero for a stale
// context or brush; an empty or inverted rectangle fills nothing.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// The brush's fill, for drawing shapes; false for a stale handle.
bool brushOf(HBRUSH brush, QBrush& out);

} // namespace kvw

#endif
