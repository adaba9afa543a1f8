#ifndef KVBASE_GUI_PLATFORM_KVWDRAW_H
#define KVBASE_GUI_PLATFORM_KVWDRAW_H

#include <cstddef>

#include "kvbase/gui/KvWinDrawTypes.h"

class QRegion;

// Drawing through a device context: the objects selected into it, its colours, text and
// shapes. A device context is used by one thread at a time (whichever holds it); the calls
// may come from any thread. A context without a painter (the screen's, for measuring) keeps
// its selections and measures, and draws nothing. Texts are UTF-8; a length of -1 reads up
// to the terminating zero. Every call with a null or stale handle fails and does nothing.
namespace kvw {

// style PS_SOLID, PS_DASH, PS_DOT or PS_NULL (no outline); width 0 is one pixel.
HPEN CreatePen(int style, int width, COLORREF colour);
BOOL DeleteObject(HPEN pen);

// Each returns the object selected before (null for the context's default: the default font,
// a white brush, a black one-pixel pen), or null on failure. Selecting null brings the
// default back.
HFONT SelectObject(HDC dc, HFONT font);
HBRUSH SelectObject(HDC dc, HBRUSH brush);
HPEN SelectObject(HDC dc, HPEN pen);

// Each returns the previous value; CLR_INVALID or 0 on failure.
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
// TRANSPARENT or OPAQUE (the default).
int SetBkMode(HDC dc, int mode);

// Drawing is clipped to region (device coordinates) from now on; nullptr lifts the clip.
// Gives the region's type, RGN_ERROR on failure.
int SelectClipRgn(HDC dc, const QRegion& region);
int SelectClipRgn(HDC dc, std::nullptr_t);

// Text in rect: DT_LEFT, DT_CENTER or DT_RIGHT; DT_VCENTER or DT_BOTTOM with DT_SINGLELINE;
// DT_WORDBREAK wraps at word boundaries; the text is clipped to rect unless DT_NOCLIP. With
// DT_CALCRECT nothing is drawn: rect's bottom (and without DT_WORDBREAK its right) is moved
// to fit the text. Gives the text's height, 0 on failure.
int DrawText(HDC dc, LPCSTR text, int length, RECT* rect, UINT format);
// The text's cell starts at (x, y).
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length);
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, SIZE* size);
// tmOverhang is 0: no font here is drawn wider than its advance.
BOOL GetTextMetrics(HDC dc, TEXTMETRICA* metrics);

// Outline with the pen, inside with the brush; right and bottom are outside.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Corners are quarters of a width x height ellipse.
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);

// Any thread. Off the GUI thread the update is posted and TRUE means the window existed.
BOOL InvalidateRgn(HWND window, const QRegion& region, BOOL erase);

} // namespace kvw

#endif
