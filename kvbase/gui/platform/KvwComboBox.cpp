/*
 * Implements the combo box class on a QComboBox. Each item stores its original bytes and a 64-bit
 * data value in item roles, and the edit text set by the program is kept in ControlState bytes and
 * shown. comboBoxProc raises the quiet counter around every message it handles. As a result,
 * selection changes caused by those messages send no CBN_SELCHANGE; only changes made elsewhere
 * do.
 */
#include <QComboBox>
#include <QLineEdit>

#include "kvbase/gui/platform/KvwControlHost.h"
#include "kvbase/gui/platform/KvwControls.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"

namespace kvw {

namespace {

const int BytesRole = Qt::UserRole + 1;
const int DataRole = Qt::UserRole;

std::string bytesOf(const QComboBox* box, int i) {
    QByteArray b = box->itemData(i, BytesRole).toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void insert(QComboBox* box, int at, const std::string& bytes) {
    // Qt selects the first item of an empty box by itself; a new item is never selected here.
    int before = box->currentIndex();
    QString edit = box->isEditable() ? box->currentText() : QString();
    box->insertItem(at, decodeText(bytes));
    box->setItemData(at, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                     BytesRole);
    box->setItemData(at, QVariant::fromValue<qlonglong>(0), DataRole);
    int now = before < 0 ? -1 : (at <= before ? before + 1 : before);
    if (box->currentIndex() != now) {
        box->setCurrentIndex(now);
        if (box->isEditable()) {
            // setCurrentIndex replaces an editable box's text with the item's, so the typed text
            // is put back.
            box->setEditText(edit);
        }
    }
}

void create(HWND window, const CREATESTRUCTA* cs) {
    auto* box = new QComboBox(windowWidget(window));
    // The low two style bits give the combo type; only CBS_DROPDOWNLIST is made non-editable.
    DWORD type = static_cast<DWORD>(cs->style) & 3;
    box->setEditable(type != CBS_DROPDOWNLIST);
    // NoInsert stops Return in the edit field from adding items.
    box->setInsertPolicy(QComboBox::NoInsert);
    ControlState* s = hostControl(window, box, 0);
    if (s == nullptr) {
        return;
    }
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [window](int) {
        ControlState* now = controlState(window);
        // A change made while comboBoxProc is handling a message has quiet above zero and stays
        // unreported.
        if (now != nullptr && now->quiet == 0) {
            notifyParent(window, CBN_SELCHANGE);
        }
    });
}

LRESULT findExact(QComboBox* box, int start, const std::string& bytes) {
    const int i = findEqualText(box->count(), start, decodeText(bytes),
                                [box](int k) { return box->itemText(k); });
    // CB_ERR when no item text matches.
    return i >= 0 ? i : CB_ERR;
}

// For a non-editable box, the text is the selected item's bytes. For an editable box, it is the
// stored bytes while the text is unchanged since WM_SETTEXT, then the selected item's bytes if the
// text matches that item, and otherwise the typed text as UTF-8.
std::string textOf(ControlState& s, QComboBox* box) {
    if (!box->isEditable()) {
        return box->currentIndex() >= 0 ? bytesOf(box, box->currentIndex()) : std::string();
    }
    QString now = box->currentText();
    if (now == s.shown) {
        return s.bytes;
    }
    if (box->currentIndex() >= 0 && now == box->itemText(box->currentIndex())) {
        return bytesOf(box, box->currentIndex());
    }
    QByteArray utf8 = now.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

} // namespace

LRESULT comboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* s = nullptr;
    LRESULT result = 0;
    if (startControlMessage(window, message, wParam, lParam, create, s, result)) {
        return result;
    }
    auto* box = static_cast<QComboBox*>(s->inner.data());
    const int count = box->count();
    const int index = indexArgument(wParam);
    // count and index are taken before the message changes anything, and valid() compares against
    // those values.
    auto valid = [&] { return index >= 0 && index < count; };
    s->quiet++;
    switch (message) {
    case CB_ADDSTRING: {
        std::string bytes = textArgument(lParam);
        int at = count;
        if (styleOf(window) & CBS_SORT) {
            at = sortedPosition(count, decodeText(bytes),
                                [box](int k) { return box->itemText(k); });
        }
        insert(box, at, bytes);
        result = at;
        break;
    }
    case CB_INSERTSTRING:
        // -1 means the end. With count 3, index -1 inserts at 3; index 4 returns CB_ERR.
        if (index > count || index < -1) {
            result = CB_ERR;
            break;
        }
        result = index == -1 ? count : index;
        insert(box, static_cast<int>(result), textArgument(lParam));
        break;
    case CB_DELETESTRING:
        if (!valid()) {
            result = CB_ERR;
            break;
        }
        box->removeItem(index);
        // The result is the number of items left after the removal.
        result = box->count();
        break;
    case CB_RESETCONTENT: box->clear(); break;
    case CB_SETCURSEL:
        // An out-of-range index, such as -1, clears the selection and returns CB_ERR.
        box->setCurrentIndex(valid() ? index : -1);
        result = valid() ? index : CB_ERR;
        break;
    case CB_GETCURSEL: result = box->currentIndex() >= 0 ? box->currentIndex() : CB_ERR; break;
    case CB_GETLBTEXT:
        // This message carries no buffer size, so the largest WPARAM is passed as the limit.
        result = valid() ? copyText(bytesOf(box, index), static_cast<WPARAM>(-1), lParam) : CB_ERR;
        break;
    case CB_GETLBTEXTLEN:
        result = valid() ? static_cast<LRESULT>(bytesOf(box, index).size()) : CB_ERR;
        break;
    case CB_GETCOUNT: result = count; break;
    case CB_GETITEMDATA:
        result = valid() ? static_cast<LRESULT>(box->itemData(index, DataRole).toLongLong())
                         : CB_ERR;
        break;
    case CB_SETITEMDATA:
        if (!valid()) {
            result = CB_ERR;
            break;
        }
        box->setItemData(index, QVariant::fromValue<qlonglong>(lParam), DataRole);
        result = TRUE;
        break;
    case CB_FINDSTRINGEXACT: result = findExact(box, index, textArgument(lParam)); break;
    case WM_SETTEXT:
        if (!box->isEditable()) {
            result = CB_ERR;
            break;
        }
        s->bytes = textArgument(lParam);
        box->setEditText(decodeText(s->bytes));
        // Remembered so that textOf can return the exact stored bytes while the text stays as set.
        s->shown = box->currentText();
        result = TRUE;
        break;
    case WM_GETTEXT: result = copyText(textOf(*s, box), wParam, lParam); break;
    case WM_GETTEXTLENGTH: result = static_cast<LRESULT>(textOf(*s, box).size()); break;
    case WM_GETDLGCODE: result = DLGC_WANTARROWS | DLGC_WANTCHARS; break;
    default:
        // This branch returns early, so it undoes its own increment.
        s->quiet--;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // The state is looked up again instead of reusing s; if none is found, the counter is left as
    // it is.
    if (ControlState* now = controlState(window)) {
        now->quiet--;
    }
    return result;
}

} // namespace kvw
