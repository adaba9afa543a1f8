#ifndef KVBASE_GUI_PLATFORM_KVWLAYOUT_H
#define KVBASE_GUI_PLATFORM_KVWLAYOUT_H

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvWinTypes.h"

// Moving windows between parents and moving several windows at once. GUI thread only.
namespace kvw {

// Moves a child window under another window (same top-left corner in the new parent's client
// area, shown again when it was shown) and gives back its old parent. Only child windows move
// between windows here: a top-level window, a null parent or a parent inside the child fail
// (null).
HWND SetParent(HWND child, HWND parent);

// A batch of window moves that EndDeferWindowPos applies together, in the order given; until
// then nothing moves. DeferWindowPos gives the batch back, or null for a stale window, which
// drops the whole batch as the window system does.
HDWP BeginDeferWindowPos(int expected);
HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width,
                    int height, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);

} // namespace kvw

#endif
