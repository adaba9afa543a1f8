#ifndef KVBASE_GUI_PLATFORM_KVWDIALOGS_H
#define KVBASE_GUI_PLATFORM_KVWDIALOGS_H

#include <string>

#include "kvbase/gui/KvWinTypes.h"

// Message boxes and file dialogs.
namespace kvw {

// Any thread: from another thread the box is shown by the GUI thread while this one waits.
// Before a QApplication exists the main thread makes one. Without a display (or without a GUI
// thread to ask) the box is one line "caption: text" on standard error and the answer is IDOK,
// or IDNO for MB_YESNO.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The chosen path in file, or FALSE with FNERR_BUFFERTOOSMALL in CommDlgExtendedError when it
// does not fit nMaxFile. GUI thread only.
BOOL GetOpenFileNameA(OPENFILENAMEA* record);
BOOL GetSaveFileNameA(OPENFILENAMEA* record);
DWORD CommDlgExtendedError();

// The dialog behind both: its answer however long, and the filter index left selected.
bool runFileDialog(const OPENFILENAMEA& record, bool save, std::string& chosen,
                   DWORD& filterIndex);

} // namespace kvw

#endif
