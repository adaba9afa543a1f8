#ifndef KVBASE_GUI_KVCONTROLLISTVIEW_H
#define KVBASE_GUI_KVCONTROLLISTVIEW_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvControl.h"

// A list view: a table of items with sub-items in columns (report view, styles 0 and 1), or
// icons (any other style). Item data is an LPARAM, wide enough for a pointer. Indexes that name
// no item give the window system's answers: -1 (as KvULong), false or nothing. GUI thread only.
class KvControlListView : public KvControl {
public:
    // 0: report view without a clickable header; 1: report view whose header reports clicks
    // (LVN_COLUMNCLICK) for the program to sort; others: icon view.
    enum Style {
        StyleReport = 0,
        StyleReportSortable = 1,
        StyleIcon = 2,
    };

    KvControlListView();
    KvControlListView(KvWindowContext* context, const char* name, KvULong id);
    KvControlListView(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                      KvULong height, KvULong style);

    using KvControl::create;
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height, KvULong style);

    // The index the column got; counted in getColumnCount.
    KvULong insertColumn(KvULong index, KvULong width, const char* title, bool rightAligned);
    void removeColumn(KvULong index);
    KvULong getColumnCount() const { return columns; }

    void setImageListLarge(HIMAGELIST list);
    void setImageListSmall(HIMAGELIST list);
    // The image addItem gives new items.
    void setDefaultImage(int image) { defaultImage = image; }

    // The index of the new item.
    KvULong addItem(KvULong index, const char* text, LPARAM data);
    void setItem(KvULong index, KvULong subItem, const char* text);
    void setItemImage(KvULong index, int image);
    void setItemData(KvULong index, LPARAM data);
    // 0 for an index that names no item.
    LPARAM getItemData(KvULong index) const;
    // The whole text, however long; false (text unchanged) for an index that names no item.
    bool getItemText(KvULong index, KvULong subItem, KvString& text) const;
    KvULong getItemCount() const;

    // The selection mark: the item last selected by the user or by selectItem.
    KvULong getItemIdx() const;
    // The first item after start (exclusive; -1: from the first) whose text equals text in
    // any case, or whose data is data.
    KvULong getItemIdx(const char* text, KvULong start) const;
    KvULong getItemIdx(LPARAM data, KvULong start) const;
    // The item below / above index.
    KvULong getNextItemIdx(KvULong index) const;
    KvULong getPrevItemIdx(KvULong index) const;
    // Selects and focuses the item and makes it the selection mark.
    void selectItem(KvULong index);
    bool isSelected(KvULong index) const;
    bool isSelected() const;

    void removeItem(KvULong index);
    // Removes the selected item.
    void removeItem();
    void removeAll();

    // Orders the items by compare over their data (negative: first before second); items
    // that compare equal keep their order. A null compare changes nothing.
    void sortItems(PFNLVCOMPARE compare, LPARAM data);

    void setTextColor(COLORREF colour);
    void setTextBkColor(COLORREF colour);
    void setBkColor(COLORREF colour);
    // A local path or a file: URL; any other URL is ignored (no control fetches from the
    // network).
    void setBkImage(const char* url, bool tiled);

    // Bits of the list view's extended style (full-row selection, grid lines), others kept.
    void setExStyle(KvULong bits, bool set) override;

private:
    KvULong columns = 0;
    int defaultImage = 0;
};

#endif
