/*
 * Fills the two message tables with the list-box and combo-box message numbers and implements each
 * item operation as one or two SendMessageA calls using the numbers in the table. The caller picks
 * list or combo behaviour only by the table it uses. Indexes are narrowed to signed 32-bit values
 * before they go into WPARAM, and null texts are sent as empty strings.
 */
#include "kvbase/gui/KvControlItems.h"

#include "kvbase/gui/platform/KvwWindow.h"

// The values follow the struct's member order; reordering either the fields or these lists sends
// the wrong message for an operation.
const KvControlItems KvControlItems::ListBox = {
    LB_ADDSTRING, LB_INSERTSTRING, LB_SETITEMDATA,   LB_GETITEMDATA, LB_GETTEXTLEN,   LB_GETTEXT,
    LB_FINDSTRINGEXACT, LB_GETCURSEL, LB_SETCURSEL,  LB_DELETESTRING, LB_RESETCONTENT, LB_GETCOUNT,
};

const KvControlItems KvControlItems::ComboBox = {
    CB_ADDSTRING, CB_INSERTSTRING, CB_SETITEMDATA,   CB_GETITEMDATA, CB_GETLBTEXTLEN, CB_GETLBTEXT,
    CB_FINDSTRINGEXACT, CB_GETCURSEL, CB_SETCURSEL,  CB_DELETESTRING, CB_RESETCONTENT, CB_GETCOUNT,
};

namespace {

// An index travels as the list's own 32-bit number: -1 stays -1.
WPARAM indexParam(KvULong index) {
    // For example, 0xFFFFFFFF becomes int32 -1, widens to intptr -1 and reaches the control as an
    // all-ones WPARAM, which it reads as -1.
    return static_cast<WPARAM>(static_cast<intptr_t>(static_cast<int32_t>(index)));
}

} // namespace

KvULong KvControlItems::addItem(HWND window, const char* t, void* data) const {
    LRESULT index = kvw::SendMessageA(window, add, 0, reinterpret_cast<LPARAM>(t != nullptr ? t : ""));
    // Data is attached only after a successful add, and only when it is not null.
    if (index != -1 && data != nullptr) {
        kvw::SendMessageA(window, setData, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(data));
    }
    return static_cast<KvULong>(index);
}

void KvControlItems::setItemText(HWND window, KvULong index, const char* t) const {
    kvw::SendMessageA(window, insert, indexParam(index),
                      reinterpret_cast<LPARAM>(t != nullptr ? t : ""));
}

void KvControlItems::setItemData(HWND window, KvULong index, void* data) const {
    kvw::SendMessageA(window, setData, indexParam(index), reinterpret_cast<LPARAM>(data));
}

void* KvControlItems::getItemData(HWND window, KvULong index) const {
    return reinterpret_cast<void*>(kvw::SendMessageA(window, getData, indexParam(index), 0));
}

bool KvControlItems::getItemText(HWND window, KvULong index, KvString& out) const {
    LRESULT length = kvw::SendMessageA(window, textLength, indexParam(index), 0);
    // When the length message answers -1, the method returns false and out stays untouched;
    // otherwise out is cut to the count copied, or to 0 if that count is negative.
    if (length == -1) {
        return false;
    }
    out.resize(static_cast<KvULong>(length));
    LRESULT got = kvw::SendMessageA(window, text, indexParam(index),
                                    reinterpret_cast<LPARAM>(out.getBuf()));
    out.truncate(got < 0 ? 0 : static_cast<KvULong>(got));
    return true;
}

KvULong KvControlItems::getItemIdx(HWND window, const char* t) const {
    // Start index 0 makes the search begin after item 0 and wrap round.
    return static_cast<KvULong>(kvw::SendMessageA(window, findExact, 0,
                                                  reinterpret_cast<LPARAM>(t != nullptr ? t : "")));
}

KvULong KvControlItems::getItemIdx(HWND window) const {
    return static_cast<KvULong>(kvw::SendMessageA(window, getSelection, 0, 0));
}

void KvControlItems::selectItem(HWND window, KvULong index) const {
    kvw::SendMessageA(window, setSelection, indexParam(index), 0);
}

void KvControlItems::removeItem(HWND window, KvULong index) const {
    kvw::SendMessageA(window, remove, indexParam(index), 0);
}

void KvControlItems::removeAll(HWND window) const {
    kvw::SendMessageA(window, reset, 0, 0);
}

KvULong KvControlItems::getItemCount(HWND window) const {
    return static_cast<KvULong>(kvw::SendMessageA(window, count, 0, 0));
}
