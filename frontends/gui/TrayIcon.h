#ifndef FRONTENDS_GUI_TRAYICON_H
#define FRONTENDS_GUI_TRAYICON_H

#include <cstddef>

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

// The program's icon in the notification area. Clicks arrive at the window as TRAY_MESSAGE
// with the mouse message in lParam.

constexpr UINT TRAY_MESSAGE = WM_USER + 2;
constexpr size_t TRAY_TIP_SIZE = 128;

// Adds the icon with the tip; the icon handle is destroyed afterwards whatever the result.
// True when a notification area shows it.
bool addTrayIcon(HWND window, KvULong id, HICON icon, const char* tip);
bool setTrayTip(HWND window, KvULong id, const char* tip);
bool removeTrayIcon(HWND window, KvULong id);

// Copies at most TRAY_TIP_SIZE - 1 bytes of text (null: none) into tip and ends it with a zero.
// A cut never splits a UTF-8 sequence: a character that does not fit is left out whole.
void cutTrayTip(const char* text, char (&tip)[TRAY_TIP_SIZE]);

#endif
