#ifndef KVBASE_GUI_KVCONTROLLISTINTERFACE_H
#define KVBASE_GUI_KVCONTROLLISTINTERFACE_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// Item-list operations of list and combo boxes. Indexes are 32-bit; -1 (0xFFFFFFFF) is "none"
// in and the error answer out.
class KvControlListInterface {
public:
    virtual ~KvControlListInterface() = default;

    // The new index; data (when not null) becomes the item's data.
    virtual KvULong addItem(const char* text, void* data) = 0;
    // Inserts a new item at index; the item there moves down.
    virtual void setItemText(KvULong index, const char* text) = 0;
    virtual void setItemData(KvULong index, void* data) = 0;
    virtual void* getItemData(KvULong index) const = 0;
    // Of the selected item.
    virtual void* getItemData() const = 0;
    // False (text untouched) when index has no item.
    virtual bool getItemText(KvULong index, KvString& text) const = 0;
    virtual bool getItemText(KvString& text) const = 0;
    // Exact match without case; item 0 is examined last.
    virtual KvULong getItemIdx(const char* text) const = 0;
    // The selection, -1 when none.
    virtual KvULong getItemIdx() const = 0;
    virtual void selectItem(KvULong index) = 0;
    virtual void removeItem(KvULong index) = 0;
    virtual void removeAll() = 0;
    virtual KvULong getItemCount() const = 0;
};

#endif
