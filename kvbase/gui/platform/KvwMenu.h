#ifndef KVBASE_GUI_PLATFORM_KVWMENU_H
#define KVBASE_GUI_PLATFORM_KVWMENU_H

#include "kvbase/gui/KvWinTypes.h"

// Menus: item lists kept here, turned into QMenus only when shown. Items are found by command
// id (MF_BYCOMMAND, submenus included) or by position. GUI thread only.
namespace kvw {

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the submenus the menu still holds; a submenu destroyed before is skipped.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// flags MF_STRING, MF_POPUP (item is an HMENU), MF_SEPARATOR, MF_GRAYED, MF_CHECKED.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);
BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked);
// The previous state (MF_GRAYED / MF_CHECKED bits), -1 for an unknown item.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
int CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Takes the item out; a submenu is not destroyed.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
// Shows the menu at (x, y), or with its right edge there with TPM_RIGHTALIGN, and waits; the chosen item's id is posted to window as WM_COMMAND,
// or returned with TPM_RETURNCMD. 0 when nothing was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window,
                    const RECT* rect);

} // namespace kvw

#endif
