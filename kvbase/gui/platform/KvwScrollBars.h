#ifndef KVBASE_GUI_PLATFORM_KVWSCROLLBARS_H
#define KVBASE_GUI_PLATFORM_KVWSCROLLBARS_H

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvWinTypes.h"

class QScrollBar;

// A window's own scroll bars: QScrollBars along its right and bottom edges, outside its client
// area (shown bars make the client area smaller, and the window hears WM_SIZE). A user's action
// sends WM_HSCROLL/WM_VSCROLL to the window (SB_LINE…, SB_PAGE…, SB_THUMBTRACK with the track
// position while dragging, SB_THUMBPOSITION and SB_ENDSCROLL at the end, SB_TOP/SB_BOTTOM);
// the bar itself stays where SetScrollInfo put it. Bars show and hide only through
// ShowScrollBar (or the window's WS_HSCROLL/WS_VSCROLL at creation). Only SB_HORZ, SB_VERT and
// (ShowScrollBar) SB_BOTH; SB_CTL fails. GUI thread only.
namespace kvw {

BOOL ShowScrollBar(HWND window, int bar, BOOL show);
// The position after clamping to [min, max - page + 1].
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
// Moves the child windows by (dx, dy) and scrolls what the window painted; the uncovered strip
// is painted afresh. A scroll rectangle limits the painted part and leaves the children.
BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip);

// For the window layer: the room shown bars take at the right and at the bottom.
void scrollBarInsets(HWND window, int& right, int& bottom);
// For CreateWindowExA: bars of a window made with WS_HSCROLL / WS_VSCROLL.
void createStyleScrollBars(HWND window, DWORD style);
// The bar widget, or null when the window never had that bar.
QScrollBar* windowScrollBar(HWND window, int bar);

} // namespace kvw

#endif
