#ifndef KVBASE_GUI_PLATFORM_KVWWINDOW_H
#define KVBASE_GUI_PLATFORM_KVWWINDOW_H

#include "kvbase/gui/KvWinTypes.h"

// The window operations of the toolkit, with the window system's names and meaning, over Qt
// widgets. Windows live on the GUI thread (the one that made the QApplication): creating and
// destroying them anywhere else fails; the other operations run there and wait when called from
// another thread. Every call with a null or stale handle fails (0, FALSE or null) and does
// nothing. Texts are UTF-8.
namespace kvw {

// A name, class style and procedure; 0 when the name is taken or a field is missing.
WORD RegisterClassA(const WNDCLASSA* windowClass);

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param);
// WM_DESTROY to the window and then to its children and owned windows, WM_NCDESTROY children
// first; the handles are dead when it returns and the widgets hidden. A widget whose event
// handler is running is deleted once control is back in the event loop.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// From another thread: runs on the GUI thread, this thread waits.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Any thread; delivered in posting order, dropped when the window is gone by then.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The pointer-wide forms: user data and procedures are 64-bit here.
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// No non-client area is drawn by the program here: always null.
HDC GetDCEx(HWND window, HRGN clip, DWORD flags);
int ReleaseDC(HWND window, HDC dc);

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
HWND GetParent(HWND window);
BOOL GetCursorPos(POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
HCURSOR SetCursor(HCURSOR cursor);

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
HWND GetWindow(HWND window, UINT command);
HWND SetFocus(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL ShowWindow(HWND window, int command);
// From another thread: posted, returns at once (TRUE when the window was there to post to).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, char* text, int size);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
BOOL DrawMenuBar(HWND window);
// One timer per window: a second call restarts it with the new period. Periods under 10 ms
// run at 10 ms.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, void* callback);

} // namespace kvw

#endif
