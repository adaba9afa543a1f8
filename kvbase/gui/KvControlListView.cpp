/*
 * Wraps a common-controls list view. Each method fills the LVITEMA, LVCOLUMNA, LVFINDINFOA or
 * LVBKIMAGEA structure its message expects and sends it with SendMessageA. Indexes go in through
 * itemParam as signed 32-bit values, and negative answers come back through index as None. Beside
 * the window the object keeps two values: the column count, changed only when inserting or
 * removing a column succeeds, and the image that addItem gives new items.
 */
#include "kvbase/gui/KvControlListView.h"

#include <vector>

#include "kvbase/gui/platform/KvwWindow.h"

namespace {

// All ones; index returns it for any negative answer.
const KvULong None = static_cast<KvULong>(-1);

// For example, LVM_GETSELECTIONMARK answering -1 for no mark becomes None, while 3 stays 3.
KvULong index(LRESULT r) {
    return r < 0 ? None : static_cast<KvULong>(r);
}

// -1 travels as a signed index.
WPARAM itemParam(KvULong i) {
    return static_cast<WPARAM>(static_cast<intptr_t>(static_cast<int32_t>(i)));
}

} // namespace

KvControlListView::KvControlListView() = default;

KvControlListView::KvControlListView(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlListView::KvControlListView(KvWindowContext* ctx, const char* controlName, int x, int y,
                                     KvULong width, KvULong height, KvULong style) {
    create(ctx, controlName, x, y, width, height, style);
}

void KvControlListView::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                               KvULong width, KvULong height, KvULong style) {
    if (window != nullptr) {
        return;
    }
    // Style 0 gives a report view with LVS_NOSORTHEADER, style 1 a report view without it, and any
    // other value the icon view; both report views allow one selected item and keep it shown when
    // the control loses focus.
    DWORD view = LVS_ICON;
    if (style == StyleReport || style == StyleReportSortable) {
        view = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
               (style == StyleReport ? LVS_NOSORTHEADER : 0);
    }
    KvControl::create(ctx, controlName,
                      KvWindowStyle(WC_LISTVIEWA, WS_CHILD | WS_VISIBLE | view, WS_EX_CLIENTEDGE),
                      x, y, width, height);
    // Full-row selection is an extended list-view style, so it is set by message once the window
    // exists.
    if (style == StyleReport || style == StyleReportSortable) {
        kvw::SendMessageA(window, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                          LVS_EX_FULLROWSELECT);
    }
}

KvULong KvControlListView::insertColumn(KvULong at, KvULong width, const char* title,
                                        bool rightAligned) {
    LVCOLUMNA c{};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    c.fmt = rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
    c.cx = static_cast<int>(width);
    c.pszText = const_cast<char*>(title != nullptr ? title : "");
    // Ties the new column to the sub-item with the same number as its position.
    c.iSubItem = static_cast<int>(at);
    KvULong r = index(kvw::SendMessageA(window, LVM_INSERTCOLUMNA, itemParam(at),
                                        reinterpret_cast<LPARAM>(&c)));
    // Counted only on success, so getColumnCount matches the control as long as columns change
    // only through these two methods.
    if (r != None) {
        columns++;
    }
    return r;
}

void KvControlListView::removeColumn(KvULong at) {
    if (kvw::SendMessageA(window, LVM_DELETECOLUMN, itemParam(at), 0) != FALSE) {
        columns--;
    }
}

void KvControlListView::setImageListLarge(HIMAGELIST list) {
    kvw::SendMessageA(window, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(list));
}

void KvControlListView::setImageListSmall(HIMAGELIST list) {
    kvw::SendMessageA(window, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
}

KvULong KvControlListView::addItem(KvULong at, const char* text, LPARAM data) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = static_cast<int>(at);
    item.pszText = const_cast<char*>(text != nullptr ? text : "");
    item.lParam = data;
    // New items get defaultImage, which is 0 until setDefaultImage changes it.
    item.iImage = defaultImage;
    return index(kvw::SendMessageA(window, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void KvControlListView::setItem(KvULong at, KvULong subItem, const char* text) {
    LVITEMA item{};
    // LVM_SETITEMTEXTA takes the item index in wParam and reads only iSubItem and pszText, so no
    // mask is set.
    item.iSubItem = static_cast<int>(subItem);
    item.pszText = const_cast<char*>(text != nullptr ? text : "");
    kvw::SendMessageA(window, LVM_SETITEMTEXTA, itemParam(at), reinterpret_cast<LPARAM>(&item));
}

void KvControlListView::setItemImage(KvULong at, int image) {
    LVITEMA item{};
    // The mask limits LVM_SETITEMA to the image, leaving text and data as they are.
    item.mask = LVIF_IMAGE;
    item.iItem = static_cast<int>(at);
    item.iImage = image;
    kvw::SendMessageA(window, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void KvControlListView::setItemData(KvULong at, LPARAM data) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = static_cast<int>(at);
    item.lParam = data;
    kvw::SendMessageA(window, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

LPARAM KvControlListView::getItemData(KvULong at) const {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = static_cast<int>(at);
    // A failed query returns 0, the same answer as an item whose data is 0.
    if (kvw::SendMessageA(window, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) {
        return 0;
    }
    return item.lParam;
}

bool KvControlListView::getItemText(KvULong at, KvULong subItem, KvString& text) const {
    // Checked first, so an index out of range, -1 included, returns false without touching text.
    if (at >= getItemCount()) {
        return false;
    }
    // The message says only how much it copied: a full buffer may have cut the text.
    std::vector<char> buffer(128);
    LRESULT n;
    for (;;) {
        LVITEMA item{};
        item.iSubItem = static_cast<int>(subItem);
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        n = kvw::SendMessageA(window, LVM_GETITEMTEXTA, itemParam(at),
                              reinterpret_cast<LPARAM>(&item));
        // A 300-character text traces as follows: 128 slots copy 127, which equals size minus 1,
        // so the buffer grows; 256 copy 255 and it grows again; 512 copy 300 and the loop stops.
        // The 1 << 30 cap ends the doubling for any length.
        if (n < static_cast<LRESULT>(buffer.size()) - 1 || buffer.size() >= (1u << 30)) {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    text.assign(buffer.data(), static_cast<KvULong>(n));
    return true;
}

KvULong KvControlListView::getItemCount() const {
    return index(kvw::SendMessageA(window, LVM_GETITEMCOUNT, 0, 0));
}

KvULong KvControlListView::getItemIdx() const {
    return index(kvw::SendMessageA(window, LVM_GETSELECTIONMARK, 0, 0));
}

KvULong KvControlListView::getItemIdx(const char* text, KvULong start) const {
    // The fields are flags, psz and lParam in that order; LVFI_STRING asks for a whole-text match,
    // and start goes in wParam.
    LVFINDINFOA find{LVFI_STRING, text != nullptr ? text : "", 0};
    return index(
        kvw::SendMessageA(window, LVM_FINDITEMA, itemParam(start), reinterpret_cast<LPARAM>(&find)));
}

KvULong KvControlListView::getItemIdx(LPARAM data, KvULong start) const {
    LVFINDINFOA find{LVFI_PARAM, nullptr, data};
    return index(
        kvw::SendMessageA(window, LVM_FINDITEMA, itemParam(start), reinterpret_cast<LPARAM>(&find)));
}

KvULong KvControlListView::getNextItemIdx(KvULong at) const {
    // LVNI_BELOW and LVNI_ABOVE follow screen position, not index order; the answer is None when
    // no item lies there.
    return index(kvw::SendMessageA(window, LVM_GETNEXTITEM, itemParam(at), LVNI_BELOW));
}

KvULong KvControlListView::getPrevItemIdx(KvULong at) const {
    return index(kvw::SendMessageA(window, LVM_GETNEXTITEM, itemParam(at), LVNI_ABOVE));
}

void KvControlListView::selectItem(KvULong at) {
    LVITEMA item{};
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // State and mask hold the same two bits, so the item's other state bits stay; the selection
    // mark is then moved to the same index.
    kvw::SendMessageA(window, LVM_SETITEMSTATE, itemParam(at), reinterpret_cast<LPARAM>(&item));
    kvw::SendMessageA(window, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(static_cast<int>(at)));
}

bool KvControlListView::isSelected(KvULong at) const {
    return (kvw::SendMessageA(window, LVM_GETITEMSTATE, itemParam(at), LVIS_SELECTED) &
            LVIS_SELECTED) != 0;
}

bool KvControlListView::isSelected() const {
    return kvw::SendMessageA(window, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
}

void KvControlListView::removeItem(KvULong at) {
    kvw::SendMessageA(window, LVM_DELETEITEM, itemParam(at), 0);
}

void KvControlListView::removeItem() {
    // wParam -1 starts the search at the first item, so only the first selected item is removed,
    // and nothing is removed when none is selected.
    LRESULT selected =
        kvw::SendMessageA(window, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    if (selected >= 0) {
        kvw::SendMessageA(window, LVM_DELETEITEM, static_cast<WPARAM>(selected), 0);
    }
}

void KvControlListView::removeAll() {
    kvw::SendMessageA(window, LVM_DELETEALLITEMS, 0, 0);
}

void KvControlListView::sortItems(PFNLVCOMPARE compare, LPARAM data) {
    // The control hands data to compare as its third argument, after the lParam values of the two
    // items.
    kvw::SendMessageA(window, LVM_SORTITEMS, static_cast<WPARAM>(data),
                      reinterpret_cast<LPARAM>(compare));
}

void KvControlListView::setTextColor(COLORREF colour) {
    kvw::SendMessageA(window, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(colour));
}

void KvControlListView::setTextBkColor(COLORREF colour) {
    kvw::SendMessageA(window, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(colour));
}

void KvControlListView::setBkColor(COLORREF colour) {
    kvw::SendMessageA(window, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour));
}

void KvControlListView::setBkImage(const char* url, bool tiled) {
    LVBKIMAGEA image{};
    // A null url clears the background image; tiled adds the tiling flag to either source.
    image.ulFlags = url != nullptr ? LVBKIF_SOURCE_URL : LVBKIF_SOURCE_NONE;
    if (tiled) {
        image.ulFlags |= LVBKIF_STYLE_TILE;
    }
    image.pszImage = const_cast<char*>(url);
    kvw::SendMessageA(window, LVM_SETBKIMAGEA, 0, reinterpret_cast<LPARAM>(&image));
}

void KvControlListView::setExStyle(KvULong bits, bool set) {
    // wParam names the bits to change and lParam gives their new values, so set false clears
    // exactly these bits.
    kvw::SendMessageA(window, LVM_SETEXTENDEDLISTVIEWSTYLE, bits, set ? bits : 0);
}
