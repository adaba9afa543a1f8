#ifndef KVBASE_GUI_PLATFORM_KVWPROGRESSBAR_H
#define KVBASE_GUI_PLATFORM_KVWPROGRESSBAR_H

#include "kvbase/gui/KvWinTypes.h"

class QProgressBar;

// The progress bar class ("PROGRESS") over a QProgressBar: range 0-100, step 10 at first.
// PBM_SETRANGE takes two unsigned 16-bit halves, PBM_SETRANGE32 full values; positions are
// kept inside the range, except that PBM_STEPIT past an end starts over from the other end.
// GUI thread only.
namespace kvw {

LRESULT progressBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

QProgressBar* progressBarWidget(HWND window);

} // namespace kvw

#endif
