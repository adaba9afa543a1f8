#ifndef KVBASE_GUI_PLATFORM_KVWSTATUSBAR_H
#define KVBASE_GUI_PLATFORM_KVWSTATUSBAR_H

#include "kvbase/gui/KvWinTypes.h"

class QLabel;

// The status bar class ("msctls_statusbar32"): parts ending at right edges given in client
// coordinates (-1: the window's end), 2 pixels apart, one text each, and a size grip in the
// bottom-right corner with SBARS_SIZEGRIP. One to 256 parts; a window made with height 0 takes
// the font's height plus 8. GUI thread only.
namespace kvw {

LRESULT statusBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The label showing part, or null.
QLabel* statusBarPart(HWND window, int part);

} // namespace kvw

#endif
