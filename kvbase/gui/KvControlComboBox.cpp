/*
 * Wraps a COMBOBOX child window and implements the item-list interface by passing every item call,
 * with the control's window handle, to the combo-box message table of KvControlItems. The list-box
 * wrapper does the same with its own table, so both share one set of item code. A control is
 * either attached by id through the base class or built by create, which runs only while no window
 * exists and then gives the control the system default font. The overloads without an index first
 * ask for the current selection and then reuse the index-based calls.
 */
#include "kvbase/gui/KvControlComboBox.h"

#include "kvbase/gui/KvControlItems.h"
#include "kvbase/system/KvSystem.h"

namespace {

// The combo-box message table; every item call below goes through it, so the window receives CB_
// messages.
const KvControlItems& items = KvControlItems::ComboBox;

} // namespace

KvControlComboBox::KvControlComboBox(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlComboBox::KvControlComboBox(KvWindowContext* ctx, const char* controlName, int x, int y,
                                     KvULong width, KvULong height, KvULong style) {
    create(ctx, controlName, x, y, width, height, style);
}

void KvControlComboBox::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                               KvULong width, KvULong height, KvULong style) {
    // A control that already has a window is left as it is; nothing here replaces or restyles it.
    if (window != nullptr) {
        return;
    }
    KvControl::create(ctx, controlName,
                      KvWindowStyle("COMBOBOX", style | WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP,
                                    WS_EX_CLIENTEDGE),
                      x, y, width, height);
    // Sent after creation, because it is a message to the window that only now exists.
    sendFont(KvSystem::getSystemInfo().getDefaultFont());
}

void KvControlComboBox::setFont(const KvFont& font) {
    sendFont(font);
}

KvULong KvControlComboBox::addItem(const char* text, void* data) {
    return items.addItem(window, text, data);
}

void KvControlComboBox::setItemText(KvULong index, const char* text) {
    items.setItemText(window, index, text);
}

void KvControlComboBox::setItemData(KvULong index, void* data) {
    items.setItemData(window, index, data);
}

void* KvControlComboBox::getItemData(KvULong index) const {
    return items.getItemData(window, index);
}

void* KvControlComboBox::getItemData() const {
    // With no selection the index is -1, and it is passed on unchanged to the data lookup.
    return getItemData(getItemIdx());
}

bool KvControlComboBox::getItemText(KvULong index, KvString& text) const {
    return items.getItemText(window, index, text);
}

bool KvControlComboBox::getItemText(KvString& text) const {
    return getItemText(getItemIdx(), text);
}

KvULong KvControlComboBox::getItemIdx(const char* text) const {
    return items.getItemIdx(window, text);
}

KvULong KvControlComboBox::getItemIdx() const {
    return items.getItemIdx(window);
}

void KvControlComboBox::selectItem(KvULong index) {
    items.selectItem(window, index);
}

void KvControlComboBox::removeItem(KvULong index) {
    items.removeItem(window, index);
}

void KvControlComboBox::removeAll() {
    items.removeAll(window);
}

KvULong KvControlComboBox::getItemCount() const {
    return items.getItemCount(window);
}
