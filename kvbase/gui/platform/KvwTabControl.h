#ifndef KVBASE_GUI_PLATFORM_KVWTABCONTROL_H
#define KVBASE_GUI_PLATFORM_KVWTABCONTROL_H

#include "kvbase/gui/KvWinTypes.h"

class QTabBar;

// The tab control class ("SysTabControl32"): a QTabBar along the top of the window and an empty
// display area below it, framed by 2 pixels; the pages are other windows the program places
// there. The window keeps below its siblings so that pages and other controls lie above it.
// A user's tab change sends TCN_SELCHANGE to the parent; TCM_SETCURSEL and TCM_SETCURFOCUS
// change the tab silently. GUI thread only.
namespace kvw {

LRESULT tabControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

QTabBar* tabControlBar(HWND window);

} // namespace kvw

#endif
