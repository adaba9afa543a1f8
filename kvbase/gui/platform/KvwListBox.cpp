/*
 * Window procedure of a list box control built on QListWidget. Each item shows decoded text but
 * also keeps its original bytes and a 64-bit data value in item roles, so text read back is what
 * the program stored. startControlMessage either finishes a message itself or hands over the
 * control state; the state's quiet counter is raised while a list box message runs, so selection
 * changes made by such a message send no LBN_SELCHANGE. Only changes made outside listBoxProc, and
 * only with LBS_NOTIFY, notify the parent.
 */
#include <QListWidget>

#include "kvbase/gui/platform/KvwControlHost.h"
#include "kvbase/gui/platform/KvwControls.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"

namespace kvw {

namespace {

const int BytesRole = Qt::UserRole + 1;
const int DataRole = Qt::UserRole;

// The stored bytes, not the displayed text, so LB_GETTEXT and LB_GETTEXTLEN do not depend on how
// the bytes decode.
std::string bytesOf(const QListWidgetItem* item) {
    QByteArray b = item->data(BytesRole).toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QListWidgetItem* makeItem(const std::string& bytes) {
    auto* item = new QListWidgetItem(decodeText(bytes));
    item->setData(BytesRole, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    item->setData(DataRole, QVariant::fromValue<qlonglong>(0));
    return item;
}

// When hostControl fails no signal is connected and the list box never notifies.
void create(HWND window, const CREATESTRUCTA*) {
    auto* list = new QListWidget(windowWidget(window));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    ControlState* s = hostControl(window, list, 0);
    if (s == nullptr) {
        return;
    }
    routeEvents(window, list->viewport());
    // The handler captures the window, not the state, and looks the state up on each signal, so a
    // state gone by then is not touched.
    QObject::connect(list, &QListWidget::currentRowChanged, list, [window](int) {
        ControlState* now = controlState(window);
        if (now != nullptr && now->quiet == 0 && (styleOf(window) & LBS_NOTIFY) != 0) {
            notifyParent(window, LBN_SELCHANGE);
        }
    });
}

// The first selected row, or -1 when nothing is selected; the current row alone does not count.
int selected(QListWidget* list) {
    QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.front());
}

LRESULT findExact(QListWidget* list, int start, const std::string& bytes) {
    const int i = findEqualText(list->count(), start, decodeText(bytes),
                                [list](int k) { return list->item(k)->text(); });
    // A negative result from findEqualText becomes LB_ERR.
    return i >= 0 ? i : LB_ERR;
}

} // namespace

LRESULT listBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* s = nullptr;
    LRESULT result = 0;
    // A true return means the message is finished and result holds its answer; otherwise s is the
    // control's state.
    if (startControlMessage(window, message, wParam, lParam, create, s, result)) {
        return result;
    }
    auto* list = static_cast<QListWidget*>(s->inner.data());
    // count and index are taken before the switch; valid() checks against this count.
    const int count = list->count();
    const int index = indexArgument(wParam);
    auto valid = [&] { return index >= 0 && index < count; };
    // Raised for every message handled here, so selection signals it causes are ignored.
    s->quiet++;
    switch (message) {
    case LB_ADDSTRING: {
        std::string bytes = textArgument(lParam);
        int at = count;
        // With LBS_SORT the item goes where sortedPosition puts it, and that row is returned
        // instead of the end.
        if (styleOf(window) & LBS_SORT) {
            at = sortedPosition(count, decodeText(bytes),
                                [list](int k) { return list->item(k)->text(); });
        }
        list->insertItem(at, makeItem(bytes));
        result = at;
        break;
    }
    case LB_INSERTSTRING:
        // -1 and count both append; with 3 items, index 3 or -1 gives 3 and 4 gives LB_ERR.
        // LBS_SORT is not applied here.
        if (index > count || index < -1) {
            result = LB_ERR;
            break;
        }
        result = index == -1 ? count : index;
        list->insertItem(static_cast<int>(result), makeItem(textArgument(lParam)));
        break;
    case LB_DELETESTRING:
        if (!valid()) {
            result = LB_ERR;
            break;
        }
        delete list->takeItem(index);
        // The count left after the removal.
        result = list->count();
        break;
    case LB_RESETCONTENT: list->clear(); break;
    case LB_SETCURSEL:
        // An out-of-range index, -1 included, clears the selection and the current row and still
        // returns LB_ERR.
        if (!valid()) {
            list->clearSelection();
            list->setCurrentRow(-1);
            result = LB_ERR;
            break;
        }
        list->setCurrentRow(index);
        result = index;
        break;
    case LB_GETCURSEL: result = selected(list); break;
    case LB_GETTEXT:
        result = valid() ? copyText(bytesOf(list->item(index)), static_cast<WPARAM>(-1), lParam)
                         : LB_ERR;
        break;
    case LB_GETTEXTLEN:
        // The length in bytes of the stored text.
        result = valid() ? static_cast<LRESULT>(bytesOf(list->item(index)).size()) : LB_ERR;
        break;
    case LB_GETCOUNT: result = count; break;
    case LB_GETITEMDATA:
        result = valid() ? static_cast<LRESULT>(list->item(index)->data(DataRole).toLongLong())
                         : LB_ERR;
        break;
    case LB_SETITEMDATA:
        if (!valid()) {
            result = LB_ERR;
            break;
        }
        list->item(index)->setData(DataRole, QVariant::fromValue<qlonglong>(lParam));
        result = TRUE;
        break;
    case LB_FINDSTRINGEXACT: result = findExact(list, index, textArgument(lParam)); break;
    case WM_GETDLGCODE: result = DLGC_WANTARROWS | DLGC_WANTCHARS; break;
    default:
        // The counter goes back down before forwarding, so DefWindowProcA runs with it as before
        // this call.
        s->quiet--;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // The state is looked up again instead of using s, so one that no longer exists is not
    // written.
    if (ControlState* now = controlState(window)) {
        now->quiet--;
    }
    return result;
}

} // namespace kvw
