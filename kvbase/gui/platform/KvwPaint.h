#ifndef KVBASE_GUI_PLATFORM_KVWPAINT_H
#define KVBASE_GUI_PLATFORM_KVWPAINT_H

#include "kvbase/gui/KvWinTypes.h"

// Painting of the widget behind a window. GUI thread.
namespace kvw {

// While the window's WM_PAINT is handled inside its paint event: the rectangle being painted
// (client coordinates, right and bottom exclusive) and true. A procedure that subclasses the
// window can draw after the procedure it wraps, through BeginPaint, into the same frame.
bool paintArea(HWND window, RECT& area);

} // namespace kvw

#endif
