#ifndef KVBASE_GUI_KVCONTROLCOMBOBOX_H
#define KVBASE_GUI_KVCONTROLCOMBOBOX_H

#include "kvbase/gui/KvControl.h"
#include "kvbase/gui/KvControlListInterface.h"
#include "kvbase/gui/KvFont.h"

// A combo box (a drop-down list unless created from a template that says otherwise). Item data is a pointer-wide value.
class KvControlComboBox : public KvControl, public KvControlListInterface {
public:
    KvControlComboBox() = default;
    KvControlComboBox(KvWindowContext* context, const char* name, KvULong id);
    KvControlComboBox(KvWindowContext* context, const char* name, int x, int y, KvULong width,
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
