#ifndef KVBASE_GUI_PLATFORM_KVWTOOLBAR_H
#define KVBASE_GUI_PLATFORM_KVWTOOLBAR_H

#include <QList>

#include "kvbase/gui/KvWinTypes.h"

class QToolButton;

// The toolbar class ("ToolbarWindow32"): flat QToolButtons in a row, left to right; a
// separator is a gap of its iBitmap width. A button shows its text beside the icon when it has
// BTNS_SHOWTEXT (or no mixed-buttons style) and a text; the text is always its tooltip. The
// images come from the normal list, the hot list gives the image under the mouse. A click
// sends WM_COMMAND (command id, BN_CLICKED; the toolbar) to the parent. GUI thread only.
namespace kvw {

LRESULT toolbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The buttons in order (separators have no button).
QList<QToolButton*> toolbarButtons(HWND window);

} // namespace kvw

#endif
