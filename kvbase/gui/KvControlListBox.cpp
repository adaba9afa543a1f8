/*
 * Wraps a LISTBOX child window. Its item methods forward the window handle to the list-box message
 * table of KvControlItems, which does the messaging and the index conversion. create builds the
 * window once, adds the caller's style bits to the child, visible, scroll and tab-stop bits, and
 * then sends the system default font. The overloads without an index act on the current selection
 * by calling getItemIdx first.
 */
#include "kvbase/gui/KvControlListBox.h"

#include "kvbase/gui/KvControlItems.h"
#include "kvbase/system/KvSystem.h"

namespace {

// The list-box message table; all item calls go through it, so the window receives LB_ messages.
const KvControlItems& items = KvControlItems::ListBox;

} // namespace

KvControlListBox::KvControlListBox(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlListBox::KvControlListBox(KvWindowContext* ctx, const char* controlName, int x, int y,
                                     KvULong width, KvULong height, KvULong style) {
    create(ctx, controlName, x, y, width, height, style);
}

void KvControlListBox::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                               KvULong width, KvULong height, KvULong style) {
    // A second create on a control that already has a window returns without doing anything.
    if (window != nullptr) {
        return;
    }
    KvControl::create(ctx, controlName,
                      KvWindowStyle("LISTBOX", style | WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP,
                                    WS_EX_CLIENTEDGE),
                      x, y, width, height);
    sendFont(KvSystem::getSystemInfo().getDefaultFont());
}

void KvControlListBox::setFont(const KvFont& font) {
    sendFont(font);
}

KvULong KvControlListBox::addItem(const char* text, void* data) {
    return items.addItem(window, text, data);
}

void KvControlListBox::setItemText(KvULong index, const char* text) {
    items.setItemText(window, index, text);
}

void KvControlListBox::setItemData(KvULong index, void* data) {
    items.setItemData(window, index, data);
}

void* KvControlListBox::getItemData(KvULong index) const {
    return items.getItemData(window, index);
}

void* KvControlListBox::getItemData() const {
    // No selection yields -1, which reaches the data query as that index.
    return getItemData(getItemIdx());
}

bool KvControlListBox::getItemText(KvULong index, KvString& text) const {
    return items.getItemText(window, index, text);
}

bool KvControlListBox::getItemText(KvString& text) const {
    return getItemText(getItemIdx(), text);
}

KvULong KvControlListBox::getItemIdx(const char* text) const {
    return items.getItemIdx(window, text);
}

KvULong KvControlListBox::getItemIdx() const {
    return items.getItemIdx(window);
}

void KvControlListBox::selectItem(KvULong index) {
    items.selectItem(window, index);
}

void KvControlListBox::removeItem(KvULong index) {
    items.removeItem(window, index);
}

void KvControlListBox::removeAll() {
    items.removeAll(window);
}

KvULong KvControlListBox::getItemCount() const {
    return items.getItemCount(window);
}
