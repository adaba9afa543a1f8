#ifndef KVBASE_GUI_PLATFORM_KVWGDI_H
#define KVBASE_GUI_PLATFORM_KVWGDI_H

#include "kvbase/gui/KvWinTypes.h"
// The drawing state calls (SetTextColor, SetBkMode, ...) that window painting uses.
#include "kvbase/gui/platform/KvwDraw.h"

// Fonts, bitmaps, icons, cursors and device contexts. GUI thread only.
namespace kvw {

// (a * b + c / 2) / c in 64 bits; -1 when c is 0 or the result leaves the int range.
int MulDiv(int a, int b, int c);

// A screen context of its own, for measuring (ReleaseDC frees it); any window's gives the
// same capabilities. Any thread.
HDC GetDC(HWND window);
// LOGPIXELSX / LOGPIXELSY: the primary screen's logical dots per inch.
int GetDeviceCaps(HDC dc, int index);

// "MS Sans Serif" and "MS Shell Dlg" are drawn with "DejaVu Sans". Height < 0: character
// height in pixels; 0: the default height.
HFONT CreateFontIndirectA(const LOGFONTA* font);
BOOL DeleteObject(HFONT font);
BOOL DeleteObject(HBITMAP bitmap);

// Program-registered icons (KvwQt.h) and IDI_APPLICATION; each call gives a new handle.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
// IDC_ARROW, IDC_HAND, IDC_SIZEALL; the handles are shared and never destroyed.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);

} // namespace kvw

#endif
