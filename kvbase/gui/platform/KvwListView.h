#ifndef KVBASE_GUI_PLATFORM_KVWLISTVIEW_H
#define KVBASE_GUI_PLATFORM_KVWLISTVIEW_H

#include "kvbase/gui/KvWinTypes.h"

class QAbstractItemView;

// The list view class ("SysListView32") over Qt: report view (LVS_REPORT) as a flat
// QTreeWidget, every other view as a QListWidget in icon mode. Items are rows, sub-items are
// the columns by position; item data is an LPARAM. Notifications to the parent: NM_CLICK,
// NM_DBLCLK, LVN_ITEMCHANGED (selection and focus, also for programmatic changes),
// LVN_COLUMNCLICK (report view without LVS_NOSORTHEADER). GUI thread only.
namespace kvw {

LRESULT listViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The Qt view of a list-view window (QTreeWidget or QListWidget), or null.
QAbstractItemView* listViewWidget(HWND window);

} // namespace kvw

#endif
