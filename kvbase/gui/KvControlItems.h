/*
 * Holds, for one kind of list control, the window message number of each item operation. ListBox
 * and ComboBox are the two filled tables, and each method sends the message named by its field to
 * the window it is given, so one implementation serves both controls.
 */
#ifndef KVBASE_GUI_KVCONTROLITEMS_H
#define KVBASE_GUI_KVCONTROLITEMS_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

// The item operations that list and combo boxes share, by their own message numbers.
struct KvControlItems {
    // The order of these twelve fields is the order of the values in the tables' initializer
    // lists.
    UINT add;
    UINT insert;
    UINT setData;
    UINT getData;
    UINT textLength;
    UINT text;
    UINT findExact;
    UINT getSelection;
    UINT setSelection;
    UINT remove;
    UINT reset;
    UINT count;

    static const KvControlItems ListBox;
    static const KvControlItems ComboBox;

    KvULong addItem(HWND window, const char* text, void* data) const;
    void setItemText(HWND window, KvULong index, const char* text) const;
    void setItemData(HWND window, KvULong index, void* data) const;
    void* getItemData(HWND window, KvULong index) const;
    bool getItemText(HWND window, KvULong index, KvString& text) const;
    KvULong getItemIdx(HWND window, const char* text) const;
    KvULong getItemIdx(HWND window) const;
    void selectItem(HWND window, KvULong index) const;
    void removeItem(HWND window, KvULong index) const;
    void removeAll(HWND window) const;
    KvULong getItemCount(HWND window) const;
};

#endif
