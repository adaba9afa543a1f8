#ifndef KVBASE_GUI_PLATFORM_KVWTRAY_H
#define KVBASE_GUI_PLATFORM_KVWTRAY_H

#include "kvbase/gui/KvWinTypes.h"

// Icons in the desktop's notification area, kept per (window, id). GUI thread; from another
// thread the call runs there and waits.
namespace kvw {

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;

constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[128];
};

// NIM_ADD registers the icon of a live window (again: its icon, tip and message are replaced)
// and is TRUE when a notification area shows it. Without one it is FALSE, yet the icon stays
// registered and appears as soon as an area does. The icon handle is copied, so the caller may
// destroy it right away.
// Clicks on the icon are posted to the window as uCallbackMessage with wParam = uID and lParam
// the mouse message: WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN (on the press) or
// WM_MBUTTONDOWN.
// NIM_MODIFY changes what uFlags names; NIM_DELETE removes the icon. Both FALSE for an icon
// that is not registered. An icon also goes with its window.
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);

// Whether the icon is registered and a notification area is there to show it.
BOOL IsTrayIconShown(HWND window, UINT id);

} // namespace kvw

#endif
