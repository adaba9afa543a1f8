/*
 * Declares a list box that is both a KvControl and a KvControlListInterface. The id constructor
 * attaches through the base class, the position constructor creates a LISTBOX window, and the
 * overridden item operations drive the list through the window's own messages. The
 * using-declaration keeps the base create overloads visible beside the new one.
 */
#ifndef KVBASE_GUI_KVCONTROLLISTBOX_H
#define KVBASE_GUI_KVCONTROLLISTBOX_H

#include "kvbase/gui/KvControl.h"
#include "kvbase/gui/KvControlListInterface.h"
#include "kvbase/gui/KvFont.h"

// A list box. Item data is a pointer-wide value.
class KvControlListBox : public KvControl, public KvControlListInterface {
public:
    // Leaves the control without a window, so create can build one later.
    KvControlListBox() = default;
    KvControlListBox(KvWindowContext* context, const char* name, KvULong id);
    KvControlListBox(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                  KvULong height, KvULong style);

    using KvControl::create;
    // style is added to WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP; client edge.
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height, KvULong style);
    void setFont(const KvFont& font);

    KvULong addItem(const char* text, void* data) override;
    void setItemText(KvULong index, const char* text) override;
    void setItemData(KvULong index, void* data) override;
    void* getItemData(KvULong index) const override;
    void* getItemData() const override;
    bool getItemText(KvULong index, KvString& text) const override;
    bool getItemText(KvString& text) const override;
    KvULong getItemIdx(const char* text) const override;
    KvULong getItemIdx() const override;
    void selectItem(KvULong index) override;
    void removeItem(KvULong index) override;
    void removeAll() override;
    KvULong getItemCount() const override;
};

#endif
