#ifndef KVBASE_GUI_PLATFORM_KVWREBAR_H
#define KVBASE_GUI_PLATFORM_KVWREBAR_H

#include "kvbase/gui/KvWinTypes.h"

// The rebar class ("ReBarWindow32"): bands in rows, left to right, each an optional text and
// a child window that RB_INSERTBANDA moves into the rebar; RBBS_BREAK starts a new row and the
// last band of a row reaches to the rebar's end. A row is its tallest child plus 4 pixels; the
// rebar keeps its own height at the rows' sum. Background: the rebar's colour, or a band's
// colour or tiled bitmap. WM_COMMAND, WM_NOTIFY and the scroll messages of the band windows go
// on to the rebar's parent. GUI thread only.
namespace kvw {

LRESULT rebarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace kvw

#endif
