#ifndef KVBASE_GUI_PLATFORM_KVWDIALOGMANAGER_H
#define KVBASE_GUI_PLATFORM_KVWDIALOGMANAGER_H

#include "kvbase/gui/KvWinTypes.h"

// Dialogs made from registered templates (KvwDialogTemplate.h), their default procedure and
// their keyboard navigation. A dialog is a top-level window of the class "#32770" whose
// procedure, DefDlgProcA, asks the dialog procedure first and does the default handling of
// what it leaves (a zero answer). GUI thread only.
//
// Navigation keys (IsDialogMessageA, offered by the message loop): the window the key is for
// (the focus control, or the dialog itself) is asked WM_GETDLGCODE with the key's MSG; unless
// it wants the key, Tab and Shift+Tab move to the next and previous visible, enabled
// WS_TABSTOP item (wrapping; an edit gets its whole text selected), Return sends the focused
// push button's command, else the default push button's or IDOK, Escape sends IDCANCEL, and
// the arrows move within a group of items; focus moved this way is drawn. Mnemonics are
// not supported.
namespace kvw {

// Registers the dialog class and the control classes and installs the navigation hook; the
// second call does nothing.
void registerDialogClasses();

// Null (modeless) or -1 (modal) for an unknown template, an item of an unknown class or a
// parent that is gone. The dialog is created hidden, gets WM_SETFONT on every item and
// WM_INITDIALOG (wParam the first tab stop, lParam param); a non-zero answer puts the focus on
// that item. DS_CENTER centres it on its screen's available area; WS_VISIBLE shows it. Without
// WS_THICKFRAME the user cannot resize it; its caption has a close box with WS_SYSMENU and
// minimise and maximise boxes only with WS_MINIMIZEBOX and WS_MAXIMIZEBOX.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param);
// Shows the dialog window-modal (application-modal without parent) and runs a nested loop
// until EndDialog; the dialog is destroyed before the result is returned.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param);
// Marks the dialog ended with result, hides it and ends its modal loop.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
// Next (or previous) visible, enabled tab stop after control, wrapping; control null: the
// first (last) one. Null when there is none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// Next (or previous) visible, enabled item of control's group (WS_GROUP starts one), wrapping.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Converts a rectangle of dialog units to pixels with the dialog's base units.
BOOL MapDialogRect(HWND dialog, RECT* rect);
// Base units of a face at a size in points: x = (width of "A".."Z" "a".."z" / 26 + 1) / 2,
// y = the font's height.
void dialogBaseUnits(const char* face, int points, int& baseX, int& baseY);

} // namespace kvw

#endif
