#ifndef KVBASE_GUI_PLATFORM_KVWTRACKBAR_H
#define KVBASE_GUI_PLATFORM_KVWTRACKBAR_H

#include "kvbase/gui/KvWinTypes.h"

class QSlider;

// The track bar class ("msctls_trackbar32") over a QSlider, vertical with TBS_VERT. TBM_SETRANGE
// takes two signed 16-bit halves; TBM_SETRANGEMIN/MAX full values. Ticks are drawn with
// TBS_AUTOTICKS at the tick frequency; the selection range (TBS_ENABLESELRANGE) is kept and
// reported but not drawn. A user's move sets the position and then sends WM_HSCROLL (WM_VSCROLL
// when vertical) with the TB_ code, the position for TB_THUMBTRACK/TB_THUMBPOSITION, and the
// track bar as lParam; each action ends with TB_ENDTRACK. GUI thread only.
namespace kvw {

LRESULT trackBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

QSlider* trackBarSlider(HWND window);

} // namespace kvw

#endif
