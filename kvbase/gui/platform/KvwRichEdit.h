#ifndef KVBASE_GUI_PLATFORM_KVWRICHEDIT_H
#define KVBASE_GUI_PLATFORM_KVWRICHEDIT_H

#include "kvbase/gui/KvRichEditTypes.h"

// The window class "RICHEDIT20A", registered when the library loads: a rich-text edit over
// QTextEdit. GUI thread only, like every window.
//
// Text in and out is UTF-8; positions are characters with one per paragraph end. WM_SETTEXT
// and EM_STREAMIN take rich text when it starts like a document ("{\rtf"), plain text
// otherwise; EM_STREAMIN asks its callback for blocks until it gives 0 bytes or an error (the
// text delivered so far is kept) and answers the number of characters it inserted. In plain-text
// mode rich text keeps its text and loses its formatting, and character formats apply to all.
//
// With EM_AUTOURLDETECT on, runs starting with "http://", "https://", "ftp://", "mailto:" or
// "www." (any case, at a word start) become links as the text changes. With ENM_LINK in the
// event mask, a left press or release on a link sends WM_NOTIFY EN_LINK (ENLINK with the mouse
// message and the link's character range) to the parent; a non-zero answer keeps the press from
// the edit.
//
// Key presses, mouse buttons and moves reach the window procedure first (WM_KEYDOWN, WM_CHAR,
// WM_LBUTTONDOWN, ...): input the procedure keeps from DefWindowProcA never reaches the edit.
// Losing the focus sends WM_KILLFOCUS.
namespace kvw {

inline constexpr const char* RICHEDIT_CLASS = "RICHEDIT20A";

LRESULT richEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace kvw

#endif
