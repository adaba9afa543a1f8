#ifndef KVBASE_GUI_PLATFORM_KVWCONTROLS_H
#define KVBASE_GUI_PLATFORM_KVWCONTROLS_H

#include "kvbase/gui/KvWinTypes.h"

// The procedures of the control classes, over Qt widgets. Texts are UTF-8.
//
// EDIT: a QLineEdit (a QPlainTextEdit with ES_MULTILINE); WM_SETTEXT / WM_GETTEXT /
// WM_GETTEXTLENGTH, EM_SETSEL, EM_GETSEL, EM_REPLACESEL, EM_SETREADONLY, EM_LIMITTEXT,
// EM_GETLIMITTEXT, EM_GETMODIFY, EM_SETMODIFY; EN_CHANGE, EN_SETFOCUS and EN_KILLFOCUS to the
// parent; ES_UPPERCASE / ES_LOWERCASE convert typed letters; no length limit unless set; asks
// the parent WM_CTLCOLOREDIT before painting.
// BUTTON: a QPushButton, QCheckBox or QRadioButton by style (QGroupBox for BS_GROUPBOX); the
// automatic kinds change their own state; BM_GETCHECK, BM_SETCHECK, BM_GETSTATE, BM_SETSTATE,
// BM_CLICK, BM_SETSTYLE; BN_CLICKED to the parent. An & in the text shows as itself.
// STATIC: a QLabel showing plain text (wrapped unless SS_SIMPLE / SS_LEFTNOWORDWRAP); asks the
// parent WM_CTLCOLORSTATIC before painting.
// LISTBOX: a QListWidget; LB_* item messages; LBN_SELCHANGE for the user's choices with
// LBS_NOTIFY.
// COMBOBOX: a QComboBox (editable unless CBS_DROPDOWNLIST); CB_* item messages; CBN_SELCHANGE
// for the user's choices. A new item is never selected by itself.
// Item texts keep their bytes; FINDSTRINGEXACT compares without case, starts after the given
// index and wraps around.
namespace kvw {

LRESULT editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT staticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT listBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT comboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace kvw

#endif
