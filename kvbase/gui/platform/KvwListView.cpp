/*
 * Implements the list-view control for a window: report style is drawn by a QTreeWidget with
 * columns, every other style by a QListWidget in icon mode, whose sub-item texts live in an item
 * role. A ListView state is made on WM_CREATE and dropped on WM_NCDESTROY; listViewProc turns each
 * message into a call on helpers that go through count, text and itemData, which hide which of the
 * two widgets is in use. Selection changes reach the parent as LVN_ITEMCHANGED through the
 * selection model's signal unless quiet is set, and the programmatic counter tells a program's
 * change from a user's for the selection mark. Icons come from the image list of the current view
 * through a per-index cache emptied whenever a list is set.
 */
#include "kvbase/gui/platform/KvwListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <map>
#include <vector>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwControlSupport.h"
#include "kvbase/gui/platform/KvwImageList.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

// Item parameter and image index are kept in column 0 of each item, in both widgets.
const int ParamRole = Qt::UserRole;
const int ImageRole = Qt::UserRole + 1;
// Icon view: the texts of the sub-items beyond the label.
const int SubTextRole = Qt::UserRole + 2;

// Draws what QTreeView has no setting for: per-column alignment, the selection only in the
// first column without full-row selection, a text background colour and grid lines.
class ListViewDelegate : public QStyledItemDelegate {
public:
    explicit ListViewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    std::vector<bool> rightAligned;
    bool fullRow = false;
    bool grid = false;
    COLORREF textBk = CLR_NONE;

    // Cells right of the first lose their selected look unless full-row selection is on; the text
    // background is filled only under unselected cells, and grid lines are each cell's bottom and
    // right edges, which together form the grid.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        if (!fullRow && index.column() > 0) {
            o.state &= ~QStyle::State_Selected;
        }
        if (textBk != CLR_NONE && (o.state & QStyle::State_Selected) == 0) {
            painter->fillRect(o.rect, colorOf(textBk));
        }
        QStyledItemDelegate::paint(painter, o, index);
        if (grid) {
            painter->save();
            painter->setPen(QColor(192, 192, 192));
            painter->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
            painter->drawLine(o.rect.topRight(), o.rect.bottomRight());
            painter->restore();
        }
    }

protected:
    // Columns past the end of rightAligned keep the default alignment.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        size_t c = static_cast<size_t>(index.column());
        if (c < rightAligned.size() && rightAligned[c]) {
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        }
    }
};

// A QObject so it can be the event filter of the view's viewport and the context of its signal
// connections, which end with it. Exactly one of tree and icons is set, and view points at that
// one.
class ListView : public QObject {
public:
    HWND window = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    QTreeWidget* tree = nullptr;
    QListWidget* icons = nullptr;
    QAbstractItemView* view = nullptr;
    ListViewDelegate* delegate = nullptr;
    HIMAGELIST normalList = nullptr;
    HIMAGELIST smallList = nullptr;
    // Keyed by image index of currentList; refreshIcons empties it when a list changes.
    std::map<int, QIcon> iconCache;
    // Columns inserted through LVM_INSERTCOLUMN; the tree's column count is kept equal to it.
    int columns = 0;
    // The selection mark as a row, or -1 for none; insertions and deletions shift it to stay on
    // its item.
    int mark = -1;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    QImage bkImage;
    bool bkTiled = false;
    HFONT font = nullptr;
    // Set while the control changes its items itself (sorting): no notifications.
    bool quiet = false;
    // Set while a message changes the selection: the selection mark is the program's then.
    int programmatic = 0;

    bool eventFilter(QObject* watched, QEvent* e) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
};

ControlStates<ListView>& states() {
    static ControlStates<ListView> s;
    return s;
}

int count(const ListView& s) {
    // The tree when report style is in use, otherwise the icon list.
    return s.tree != nullptr ? s.tree->topLevelItemCount() : s.icons->count();
}

bool valid(const ListView& s, int i) {
    return i >= 0 && i < count(s);
}

// Column 0 stands for the row in either model.
QModelIndex modelIndex(const ListView& s, int i) {
    return s.view->model()->index(i, 0);
}

// In icon view sub-item 0 is the label and sub-item k is entry k-1 of SubTextRole; one never set
// reads as empty.
QString text(const ListView& s, int i, int sub) {
    if (s.tree != nullptr) {
        return s.tree->topLevelItem(i)->text(sub);
    }
    QListWidgetItem* item = s.icons->item(i);
    if (sub == 0) {
        return item->text();
    }
    QStringList subs = item->data(SubTextRole).toStringList();
    return sub - 1 < subs.size() ? subs[sub - 1] : QString();
}

void setText(ListView& s, int i, int sub, const QString& t) {
    if (s.tree != nullptr) {
        s.tree->topLevelItem(i)->setText(sub, t);
        return;
    }
    QListWidgetItem* item = s.icons->item(i);
    if (sub == 0) {
        item->setText(t);
        return;
    }
    // The list is padded with empty texts up to the sub-item; setting sub 3 when only ["a"] is
    // stored gives ["a", "", t].
    QStringList subs = item->data(SubTextRole).toStringList();
    while (subs.size() < sub) {
        subs.append(QString());
    }
    subs[sub - 1] = t;
    item->setData(SubTextRole, subs);
}

// The tree keeps item data in column 0.
QVariant itemData(const ListView& s, int i, int role) {
    return s.tree != nullptr ? s.tree->topLevelItem(i)->data(0, role) : s.icons->item(i)->data(role);
}

void setItemData(ListView& s, int i, int role, const QVariant& v) {
    if (s.tree != nullptr) {
        s.tree->topLevelItem(i)->setData(0, role, v);
    } else {
        s.icons->item(i)->setData(role, v);
    }
}

LPARAM param(const ListView& s, int i) {
    return static_cast<LPARAM>(itemData(s, i, ParamRole).toLongLong());
}

HIMAGELIST currentList(const ListView& s) {
    // Report view shows the small list, icon view the normal one.
    return s.tree != nullptr ? s.smallList : s.normalList;
}

// The icon of image index of the view's list; empty for a null or stale list or a bad index.
QIcon iconFor(ListView& s, int image) {
    HIMAGELIST list = currentList(s);
    // The count is 0 for a null or stale list, so such a list turns every index into an empty
    // icon.
    if (list == nullptr || image < 0 || image >= ImageList_GetImageCount(list)) {
        return QIcon();
    }
    auto it = s.iconCache.find(image);
    if (it != s.iconCache.end()) {
        return it->second;
    }
    QImage img;
    QIcon icon;
    if (imageListImage(list, image, img)) {
        icon = QIcon(QPixmap::fromImage(img));
    }
    // An empty result is cached too, until the next refreshIcons.
    s.iconCache[image] = icon;
    return icon;
}

void setImage(ListView& s, int i, int image) {
    // The index is stored even when no icon exists yet, so refreshIcons can find it once a list is
    // set.
    setItemData(s, i, ImageRole, image);
    QIcon icon = iconFor(s, image);
    if (s.tree != nullptr) {
        s.tree->topLevelItem(i)->setIcon(0, icon);
    } else {
        s.icons->item(i)->setIcon(icon);
    }
}

void refreshIcons(ListView& s) {
    s.iconCache.clear();
    int w = 0;
    int h = 0;
    // A null or stale list leaves the icon size as it was.
    if (ImageList_GetIconSize(currentList(s), &w, &h)) {
        s.view->setIconSize(QSize(w, h));
    }
    for (int i = 0, n = count(s); i < n; i++) {
        setImage(s, i, itemData(s, i, ImageRole).toInt());
    }
}

bool isSelected(const ListView& s, int i) {
    return s.view->selectionModel()->isSelected(modelIndex(s, i));
}

bool isFocused(const ListView& s, int i) {
    // An invalid current index has row -1, so the validity check keeps item -1 from counting as
    // focused.
    return s.view->currentIndex().row() == i && s.view->currentIndex().isValid();
}

UINT stateOf(const ListView& s, int i) {
    return (isSelected(s, i) ? LVIS_SELECTED : 0) | (isFocused(s, i) ? LVIS_FOCUSED : 0);
}

// Selections cover whole rows, every column of the tree.
QItemSelectionModel::SelectionFlags rows(QItemSelectionModel::SelectionFlags f) {
    return f | QItemSelectionModel::Rows;
}

void setState(ListView& s, int i, UINT state, UINT mask) {
    // The guard raises programmatic for the whole call and lowers it on every way out, so nested
    // calls are counted.
    struct Guard {
        int& depth;
        ~Guard() { depth--; }
    } guard{++s.programmatic};
    QItemSelectionModel* model = s.view->selectionModel();
    QModelIndex index = modelIndex(s, i);
    if ((mask & LVIS_SELECTED) != 0) {
        if ((state & LVIS_SELECTED) != 0) {
            bool single = (s.style & LVS_SINGLESEL) != 0;
            // With LVS_SINGLESEL, selecting one item clears all others.
            model->select(index, rows(single ? QItemSelectionModel::ClearAndSelect
                                             : QItemSelectionModel::Select));
        } else {
            model->select(index, rows(QItemSelectionModel::Deselect));
        }
    }
    if ((mask & LVIS_FOCUSED) != 0) {
        if ((state & LVIS_FOCUSED) != 0) {
            model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        } else if (isFocused(s, i)) {
            model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
}

// Deselections are reported before selections. A row is taken from its column-0 indexes only, so a
// selected tree row with several columns is reported once.
void ListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (quiet) {
        return;
    }
    // The parent may destroy the window, and this state with it, while it is told.
    const HWND self = window;
    auto send = [this, self](const QItemSelection& range, bool nowSelected) {
        std::vector<int> rowsChanged;
        for (const QModelIndex& index : range.indexes()) {
            if (index.column() == 0) {
                rowsChanged.push_back(index.row());
            }
        }
        for (int row : rowsChanged) {
            // A row can have gone while the parent handled an earlier notification.
            if (!valid(*this, row)) {
                continue;
            }
            if (nowSelected && programmatic == 0) {
                // A selection made by the user moves the selection mark, as a program's
                // LVM_SETSELECTIONMARK does.
                mark = row;
            }
            NMLISTVIEW nm{};
            nm.iItem = row;
            nm.uChanged = LVIF_STATE;
            // Only the selected bit changes, so the old state is its opposite.
            nm.uNewState = nowSelected ? LVIS_SELECTED : 0;
            nm.uOldState = nowSelected ? 0 : LVIS_SELECTED;
            nm.lParam = param(*this, row);
            notifyParent(self, LVN_ITEMCHANGED, &nm.hdr);
            // The parent may have destroyed the window; this is only compared as a pointer, and
            // nothing more is read from it.
            if (states().get(self) != this) {
                return;
            }
        }
    };
    send(deselected, false);
    if (states().get(self) == this) {
        send(selected, true);
    }
}

// The viewport's paint and left-button events are handled here; false is returned for each, so the
// view still handles all of them.
bool ListView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == view->viewport()) {
        if (e->type() == QEvent::Paint && !bkImage.isNull()) {
            QPainter p(view->viewport());
            if (bkTiled) {
                // The background is painted before the view's own painting, which then draws the
                // items over it.
                p.fillRect(view->viewport()->rect(), QBrush(QPixmap::fromImage(bkImage)));
            } else {
                p.drawImage(0, 0, bkImage);
            }
        } else if ((e->type() == QEvent::MouseButtonRelease ||
                    e->type() == QEvent::MouseButtonDblClick) &&
                   static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            QPoint pos = static_cast<QMouseEvent*>(e)->position().toPoint();
            QModelIndex index = view->indexAt(pos);
            NMITEMACTIVATE nm{};
            // A click off every item reports item -1, sub-item 0 and parameter 0; the point is in
            // viewport coordinates.
            nm.iItem = index.isValid() ? index.row() : -1;
            nm.iSubItem = index.isValid() ? index.column() : 0;
            nm.ptAction = POINT{pos.x(), pos.y()};
            nm.lParam = index.isValid() ? param(*this, index.row()) : 0;
            // A release reports NM_CLICK, a double click NM_DBLCLK.
            notifyParent(window, e->type() == QEvent::MouseButtonRelease ? NM_CLICK : NM_DBLCLK,
                         &nm.hdr);
        }
    }
    return false;
}

void applyColours(ListView& s) {
    // The text and background colours go into the view's palette rather than the delegate.
    QPalette p = s.view->palette();
    p.setColor(QPalette::Text, colorOf(s.textColor));
    p.setColor(QPalette::Base, colorOf(s.bkColor));
    if ((s.style & LVS_SHOWSELALWAYS) != 0) {
        // The selection looks the same with and without the focus.
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   p.color(QPalette::Active, QPalette::HighlightedText));
    }
    s.view->setPalette(p);
    s.view->viewport()->update();
}

void applyExStyle(ListView& s) {
    // The delegate reads these flags on every cell it paints, so the repaint below is enough to
    // show a change.
    s.delegate->fullRow = (s.exStyle & LVS_EX_FULLROWSELECT) != 0;
    s.delegate->grid = (s.exStyle & LVS_EX_GRIDLINES) != 0;
    if (s.tree != nullptr) {
        s.tree->setAllColumnsShowFocus(s.delegate->fullRow);
    }
    s.view->viewport()->update();
}

// LVS_REPORT within LVS_TYPEMASK picks the tree; every other type becomes an icon view.
void build(HWND window, DWORD style) {
    ListView* s = states().make(window);
    s->window = window;
    s->style = style;
    if ((style & LVS_TYPEMASK) == LVS_REPORT) {
        auto* tree = new QTreeWidget;
        tree->setRootIsDecorated(false);
        tree->setItemsExpandable(false);
        tree->setUniformRowHeights(true);
        tree->setSortingEnabled(false);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Columns only come from LVM_INSERTCOLUMN.
        tree->setColumnCount(0);
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionsMovable(false);
        // Sorting stays the program's: a clickable header only reports the click.
        bool clickable = (style & LVS_NOSORTHEADER) == 0;
        tree->header()->setSectionsClickable(clickable);
        tree->header()->setSortIndicatorShown(false);
        if (clickable) {
            QObject::connect(tree->header(), &QHeaderView::sectionClicked, s, [s](int column) {
                NMLISTVIEW nm{};
                // A column click names no item, so iItem is -1.
                nm.iItem = -1;
                nm.iSubItem = column;
                notifyParent(s->window, LVN_COLUMNCLICK, &nm.hdr);
            });
        }
        s->tree = tree;
        s->view = tree;
    } else {
        auto* list = new QListWidget;
        list->setViewMode(QListView::IconMode);
        list->setMovement(QListView::Static);
        list->setResizeMode(QListView::Adjust);
        list->setWrapping(true);
        s->icons = list;
        s->view = list;
    }
    s->view->setSelectionMode((style & LVS_SINGLESEL) != 0 ? QAbstractItemView::SingleSelection
                                                           : QAbstractItemView::ExtendedSelection);
    s->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Parented to the view, so it is deleted with it.
    s->delegate = new ListViewDelegate(s->view);
    s->view->setItemDelegate(s->delegate);
    // Paint and mouse events go to the viewport, not to the view itself.
    s->view->viewport()->installEventFilter(s);
    // s is the context, so the connection ends with the state.
    QObject::connect(s->view->selectionModel(), &QItemSelectionModel::selectionChanged, s,
                     [s](const QItemSelection& a, const QItemSelection& b) {
                         s->selectionChanged(a, b);
                     });
    embedWidget(window, s->view);
    applyColours(*s);
    applyExStyle(*s);
}

// Report view only; other views and a null column give -1. An index past the end appends: with 2
// columns, index 5 becomes 2.
int insertColumn(ListView& s, int index, const LVCOLUMNA* c) {
    if (s.tree == nullptr || c == nullptr || index < 0) {
        return -1;
    }
    index = std::min(index, s.columns);
    QTreeWidgetItem* header = s.tree->headerItem();
    // Columns right of the new one keep their texts: shift them along.
    s.tree->setColumnCount(s.columns + 1);
    for (int col = s.columns; col > index; col--) {
        header->setText(col, header->text(col - 1));
        s.tree->header()->resizeSection(col, s.tree->header()->sectionSize(col - 1));
    }
    if (index < s.columns) {
        for (int i = 0, n = count(s); i < n; i++) {
            QTreeWidgetItem* item = s.tree->topLevelItem(i);
            for (int col = s.columns; col > index; col--) {
                item->setText(col, item->text(col - 1));
            }
            item->setText(index, QString());
        }
    }
    auto& align = s.delegate->rightAligned;
    // Padding to columns + 1, inserting and cutting back to columns + 1 leaves one flag per
    // column; with flags [a, b] and index 1 the result is [a, new, b].
    align.resize(static_cast<size_t>(s.columns) + 1, false);
    // Right alignment is read from the low two bits of fmt, and only when LVCF_FMT is set.
    align.insert(align.begin() + index, (c->mask & LVCF_FMT) != 0 && (c->fmt & 3) == LVCFMT_RIGHT);
    align.resize(static_cast<size_t>(s.columns) + 1);
    header->setText(index, (c->mask & LVCF_TEXT) != 0 && c->pszText != nullptr
                               ? QString::fromUtf8(c->pszText)
                               : QString());
    header->setTextAlignment(index, align[static_cast<size_t>(index)] ? Qt::AlignRight
                                                                       : Qt::AlignLeft);
    if ((c->mask & LVCF_WIDTH) != 0) {
        // A negative width becomes 0.
        s.tree->header()->resizeSection(index, std::max(c->cx, 0));
    }
    s.columns++;
    return index;
}

bool deleteColumn(ListView& s, int index) {
    if (s.tree == nullptr || index < 0 || index >= s.columns) {
        return false;
    }
    QTreeWidgetItem* header = s.tree->headerItem();
    // Later columns shift one to the left; the last one is emptied and then removed when the count
    // shrinks.
    for (int col = index; col + 1 < s.columns; col++) {
        header->setText(col, header->text(col + 1));
        s.tree->header()->resizeSection(col, s.tree->header()->sectionSize(col + 1));
    }
    for (int i = 0, n = count(s); i < n; i++) {
        QTreeWidgetItem* item = s.tree->topLevelItem(i);
        for (int col = index; col + 1 < s.columns; col++) {
            item->setText(col, item->text(col + 1));
        }
        item->setText(s.columns - 1, QString());
    }
    // The flag list can be shorter than the column count, so it is only erased within its length.
    auto& align = s.delegate->rightAligned;
    if (static_cast<size_t>(index) < align.size()) {
        align.erase(align.begin() + index);
    }
    s.columns--;
    s.tree->setColumnCount(s.columns);
    return true;
}

// Sub-item 0 only; fields whose mask bit is clear stay as they are.
void applyItem(ListView& s, int i, const LVITEMA& item) {
    if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr) {
        setText(s, i, 0, QString::fromUtf8(item.pszText));
    }
    if ((item.mask & LVIF_PARAM) != 0) {
        setItemData(s, i, ParamRole, static_cast<qlonglong>(item.lParam));
    }
    if ((item.mask & LVIF_IMAGE) != 0) {
        setImage(s, i, item.iImage);
    }
    if ((item.mask & LVIF_STATE) != 0) {
        setState(s, i, item.state, item.stateMask);
    }
}

// The item is filled before it joins the view, so the view hears of it once.
int insertItem(ListView& s, const LVITEMA* item) {
    // Sub-items cannot be inserted; an index past the end appends.
    if (item == nullptr || item->iSubItem != 0 || item->iItem < 0) {
        return -1;
    }
    int i = std::min(item->iItem, count(s));
    QString text = (item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr
                       ? QString::fromUtf8(item->pszText)
                       : QString();
    qlonglong data = (item->mask & LVIF_PARAM) != 0 ? static_cast<qlonglong>(item->lParam) : 0;
    // Without LVIF_IMAGE the image is -1, which iconFor turns into no icon.
    int image = (item->mask & LVIF_IMAGE) != 0 ? item->iImage : -1;
    QIcon icon = iconFor(s, image);
    if (s.tree != nullptr) {
        auto* row = new QTreeWidgetItem;
        row->setText(0, text);
        row->setData(0, ParamRole, data);
        row->setData(0, ImageRole, image);
        if (!icon.isNull()) {
            row->setIcon(0, icon);
        }
        s.tree->insertTopLevelItem(i, row);
    } else {
        auto* row = new QListWidgetItem(text);
        row->setData(ParamRole, data);
        row->setData(ImageRole, image);
        row->setIcon(icon);
        s.icons->insertItem(i, row);
    }
    // The mark stays on its item: mark 2 with an insertion at 1 or 2 becomes 3.
    if (s.mark >= i) {
        s.mark++;
    }
    // The state is set after insertion because the selection model can only select a row that
    // exists.
    if ((item->mask & LVIF_STATE) != 0) {
        setState(s, i, item->state, item->stateMask);
    }
    return i;
}

bool deleteItem(ListView& s, int i) {
    if (!valid(s, i)) {
        return false;
    }
    // Qt would hand the focus and selection of a removed item to its neighbour; here they go
    // with the item.
    if (isFocused(s, i)) {
        // quiet keeps this deselection from reaching the parent as a change.
        s.quiet = true;
        s.view->selectionModel()->select(modelIndex(s, i), rows(QItemSelectionModel::Deselect));
        s.view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        s.quiet = false;
    }
    if (s.tree != nullptr) {
        delete s.tree->takeTopLevelItem(i);
    } else {
        delete s.icons->takeItem(i);
    }
    // The mark goes with its item or moves down by one when an earlier item goes.
    if (s.mark == i) {
        s.mark = -1;
    } else if (s.mark > i) {
        s.mark--;
    }
    return true;
}

bool getItem(const ListView& s, LVITEMA* item) {
    // iSubItem only picks the text; the other fields always describe the item.
    if (item == nullptr || !valid(s, item->iItem) || item->iSubItem < 0) {
        return false;
    }
    if ((item->mask & LVIF_TEXT) != 0) {
        copyItemText(text(s, item->iItem, item->iSubItem), item->pszText, item->cchTextMax);
    }
    if ((item->mask & LVIF_PARAM) != 0) {
        item->lParam = param(s, item->iItem);
    }
    if ((item->mask & LVIF_IMAGE) != 0) {
        item->iImage = itemData(s, item->iItem, ImageRole).toInt();
    }
    if ((item->mask & LVIF_STATE) != 0) {
        // Only bits asked for in stateMask are returned.
        item->state = stateOf(s, item->iItem) & item->stateMask;
    }
    return true;
}

// The item next to start in the direction of flags; in icon view above and below go by where
// the items are shown.
int nextItem(const ListView& s, int start, UINT flags) {
    // Without LVNI_ABOVE or LVNI_BELOW the scan goes forward from start + 1, or from 0 when start
    // is negative.
    int n = count(s);
    auto matches = [&](int i) {
        return ((flags & LVNI_SELECTED) == 0 || isSelected(s, i)) &&
               ((flags & LVNI_FOCUSED) == 0 || isFocused(s, i));
    };
    if ((flags & (LVNI_ABOVE | LVNI_BELOW)) == 0) {
        for (int i = start < 0 ? 0 : start + 1; i < n; i++) {
            if (matches(i)) {
                return i;
            }
        }
        return -1;
    }
    if (!valid(s, start)) {
        return -1;
    }
    bool below = (flags & LVNI_BELOW) != 0;
    if (s.tree != nullptr) {
        // In report view rows are lines, so above and below are simply the rows before and after.
        for (int i = below ? start + 1 : start - 1; i >= 0 && i < n; i += below ? 1 : -1) {
            if (matches(i)) {
                return i;
            }
        }
        return -1;
    }
    QRect from = s.view->visualRect(modelIndex(s, start));
    int best = -1;
    int bestDistance = 0;
    // The nearest item strictly above or below whose horizontal span overlaps start's wins; with
    // start at top 0 and bottom 31, items at tops 40 and 80 give distances 9 and 49, so the first
    // wins.
    for (int i = 0; i < n; i++) {
        QRect r = s.view->visualRect(modelIndex(s, i));
        int dy = below ? r.top() - from.bottom() : from.top() - r.bottom();
        bool overlaps = r.left() < from.right() && r.right() > from.left();
        if (i == start || dy <= 0 || !overlaps || !matches(i)) {
            continue;
        }
        if (best < 0 || dy < bestDistance) {
            best = i;
            bestDistance = dy;
        }
    }
    return best;
}

// LVFI_PARAM wins over LVFI_PARTIAL, which wins over LVFI_STRING; text matches ignore case, and no
// flag matches nothing.
int findItem(const ListView& s, int start, const LVFINDINFOA* find) {
    if (find == nullptr) {
        return -1;
    }
    int n = count(s);
    QString wanted = (find->flags & (LVFI_STRING | LVFI_PARTIAL)) != 0 && find->psz != nullptr
                         ? QString::fromUtf8(find->psz)
                         : QString();
    auto matches = [&](int i) {
        if ((find->flags & LVFI_PARAM) != 0) {
            return param(s, i) == find->lParam;
        }
        if ((find->flags & LVFI_PARTIAL) != 0) {
            return text(s, i, 0).startsWith(wanted, Qt::CaseInsensitive);
        }
        if ((find->flags & LVFI_STRING) != 0) {
            return text(s, i, 0).compare(wanted, Qt::CaseInsensitive) == 0;
        }
        return false;
    };
    // The start item itself is not examined; -1 searches from the first item.
    int first = start < 0 ? 0 : start + 1;
    for (int i = first; i < n; i++) {
        if (matches(i)) {
            return i;
        }
    }
    // The wrap pass runs from 0 up to start itself; with 5 items and start 2 the order is 3, 4, 0,
    // 1, 2.
    if ((find->flags & LVFI_WRAP) != 0) {
        for (int i = 0; i < std::min(first, n); i++) {
            if (matches(i)) {
                return i;
            }
        }
    }
    return -1;
}

// Items are taken out, ordered by calling compare on their parameters and put back; quiet keeps
// the moves from reaching the parent. Current item, selection and mark are held as item pointers
// and restored by position afterwards.
bool sortItems(ListView& s, PFNLVCOMPARE compare, LPARAM data) {
    if (compare == nullptr) {
        return false;
    }
    // Read before any item moves.
    int current = s.view->currentIndex().isValid() ? s.view->currentIndex().row() : -1;
    s.quiet = true;
    if (s.tree != nullptr) {
        QTreeWidgetItem* currentItem = current >= 0 ? s.tree->topLevelItem(current) : nullptr;
        QTreeWidgetItem* markItem = valid(s, s.mark) ? s.tree->topLevelItem(s.mark) : nullptr;
        QList<QTreeWidgetItem*> selected = s.tree->selectedItems();
        QList<QTreeWidgetItem*> items = s.tree->invisibleRootItem()->takeChildren();
        // Each item's data read once, not at every comparison.
        std::vector<std::pair<LPARAM, QTreeWidgetItem*>> keyed;
        keyed.reserve(static_cast<size_t>(items.size()));
        for (QTreeWidgetItem* item : items) {
            keyed.emplace_back(static_cast<LPARAM>(item->data(0, ParamRole).toLongLong()), item);
        }
        // stable_sort keeps items the comparison calls equal in their earlier order.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            return compare(a.first, b.first, data) < 0;
        });
        for (size_t k = 0; k < keyed.size(); k++) {
            // The taken list is reused to hold the new order.
            items[static_cast<qsizetype>(k)] = keyed[k].second;
        }
        s.tree->addTopLevelItems(items);
        for (QTreeWidgetItem* item : selected) {
            item->setSelected(true);
        }
        if (currentItem != nullptr) {
            s.tree->selectionModel()->setCurrentIndex(
                modelIndex(s, s.tree->indexOfTopLevelItem(currentItem)),
                QItemSelectionModel::NoUpdate);
        }
        s.mark = markItem != nullptr ? s.tree->indexOfTopLevelItem(markItem) : -1;
    } else {
        QListWidgetItem* currentItem = current >= 0 ? s.icons->item(current) : nullptr;
        QListWidgetItem* markItem = valid(s, s.mark) ? s.icons->item(s.mark) : nullptr;
        QList<QListWidgetItem*> selected = s.icons->selectedItems();
        std::vector<std::pair<LPARAM, QListWidgetItem*>> keyed;
        // Items are taken from the end so each remaining row keeps its number; the reverse
        // restores the shown order.
        for (int i = count(s) - 1; i >= 0; i--) {
            QListWidgetItem* item = s.icons->takeItem(i);
            keyed.emplace_back(static_cast<LPARAM>(item->data(ParamRole).toLongLong()), item);
        }
        std::reverse(keyed.begin(), keyed.end());
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            return compare(a.first, b.first, data) < 0;
        });
        for (const auto& k : keyed) {
            s.icons->addItem(k.second);
        }
        for (QListWidgetItem* item : selected) {
            item->setSelected(true);
        }
        if (currentItem != nullptr) {
            s.icons->selectionModel()->setCurrentIndex(modelIndex(s, s.icons->row(currentItem)),
                                                       QItemSelectionModel::NoUpdate);
        }
        s.mark = markItem != nullptr ? s.icons->row(markItem) : -1;
    }
    s.quiet = false;
    return true;
}

// A local path or a file: URL; anything else is not fetched.
bool loadBackground(ListView& s, const LVBKIMAGEA* image) {
    if (image == nullptr) {
        return false;
    }
    if ((image->ulFlags & LVBKIF_SOURCE_URL) == 0 || image->pszImage == nullptr) {
        s.bkImage = QImage();
        s.view->viewport()->update();
        return (image->ulFlags & 0x3) == LVBKIF_SOURCE_NONE;
    }
    QString source = QString::fromUtf8(image->pszImage);
    QUrl url(source);
    QString path;
    if (url.isLocalFile()) {
        path = url.toLocalFile();
    } else if (url.scheme().isEmpty() || source.startsWith(QLatin1Char('/'))) {
        path = source;
    } else {
        // Other schemes fail and leave the earlier image in place.
        return false;
    }
    QImage loaded(path);
    if (loaded.isNull()) {
        return false;
    }
    s.bkImage = loaded;
    // The tiling flag only changes when an image loads.
    s.bkTiled = (image->ulFlags & LVBKIF_STYLE_TILE) != 0;
    s.view->viewport()->update();
    return true;
}

} // namespace

// Null for a window with no list-view state.
QAbstractItemView* listViewWidget(HWND window) {
    ListView* s = states().get(window);
    return s != nullptr ? s->view : nullptr;
}

LRESULT listViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The view's form comes from the style at creation; messages before WM_CREATE or after
    // WM_NCDESTROY go to DefWindowProcA.
    if (message == WM_CREATE) {
        build(window, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)));
        return 0;
    }
    ListView* s = states().get(window);
    if (s == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // wParam is read as signed, so -1 stays -1.
    const int i = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (message) {
    case WM_NCDESTROY:
        states().drop(window);
        return 0;
    case WM_SIZE:
        fitWidget(s->view, lParam);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        applyFont(s->view, wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case LVM_GETITEMCOUNT:
        return count(*s);
    case LVM_INSERTCOLUMNA:
        return insertColumn(*s, i, reinterpret_cast<const LVCOLUMNA*>(lParam));
    case LVM_DELETECOLUMN:
        return deleteColumn(*s, i) ? TRUE : FALSE;
    case LVM_INSERTITEMA:
        return insertItem(*s, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_SETITEMA: {
        auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        if (item == nullptr || !valid(*s, item->iItem) || item->iSubItem < 0) {
            return FALSE;
        }
        // For sub-items only the text is set; other fields are ignored and TRUE is still returned.
        if (item->iSubItem > 0) {
            if ((item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr) {
                setText(*s, item->iItem, item->iSubItem, QString::fromUtf8(item->pszText));
            }
            return TRUE;
        }
        applyItem(*s, item->iItem, *item);
        return TRUE;
    }
    case LVM_GETITEMA:
        return getItem(*s, reinterpret_cast<LVITEMA*>(lParam)) ? TRUE : FALSE;
    case LVM_SETITEMTEXTA: {
        auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        if (item == nullptr || !valid(*s, i) || item->iSubItem < 0) {
            return FALSE;
        }
        setText(*s, i, item->iSubItem,
                QString::fromUtf8(item->pszText != nullptr ? item->pszText : ""));
        return TRUE;
    }
    case LVM_GETITEMTEXTA: {
        auto* item = reinterpret_cast<LVITEMA*>(lParam);
        if (item == nullptr) {
            return 0;
        }
        if (!valid(*s, i) || item->iSubItem < 0) {
            // A bad index or sub-item still empties the caller's buffer.
            copyItemText(QString(), item->pszText, item->cchTextMax);
            return 0;
        }
        return copyItemText(text(*s, i, item->iSubItem), item->pszText, item->cchTextMax);
    }
    case LVM_DELETEITEM:
        return deleteItem(*s, i) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS:
        // quiet keeps the removals from reaching the parent item by item; the mark has nothing
        // left to point at.
        s->quiet = true;
        if (s->tree != nullptr) {
            s->tree->clear();
        } else {
            s->icons->clear();
        }
        s->quiet = false;
        s->mark = -1;
        return TRUE;
    case LVM_GETNEXTITEM:
        return nextItem(*s, i, static_cast<UINT>(LOWORD(static_cast<uintptr_t>(lParam))));
    case LVM_FINDITEMA:
        return findItem(*s, i, reinterpret_cast<const LVFINDINFOA*>(lParam));
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        if (item == nullptr) {
            return FALSE;
        }
        // -1 applies the state to every item by separate calls, so with LVS_SINGLESEL selecting
        // all leaves only the last item selected.
        if (i == -1) {
            for (int k = 0, n = count(*s); k < n; k++) {
                setState(*s, k, item->state, item->stateMask);
            }
            return TRUE;
        }
        if (!valid(*s, i)) {
            return FALSE;
        }
        setState(*s, i, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        // The state is masked by lParam; a bad index gives 0.
        return valid(*s, i) ? static_cast<LRESULT>(stateOf(*s, i) & static_cast<UINT>(lParam)) : 0;
    case LVM_GETSELECTEDCOUNT: {
        int n = 0;
        for (int k = 0, c = count(*s); k < c; k++) {
            n += isSelected(*s, k) ? 1 : 0;
        }
        return n;
    }
    case LVM_GETSELECTIONMARK:
        return s->mark;
    case LVM_SETSELECTIONMARK: {
        int old = s->mark;
        int wanted = static_cast<int>(lParam);
        // An out-of-range mark becomes -1; the earlier mark is returned.
        s->mark = valid(*s, wanted) ? wanted : -1;
        return old;
    }
    case LVM_ENSUREVISIBLE:
        if (!valid(*s, i)) {
            return FALSE;
        }
        s->view->scrollTo(modelIndex(*s, i));
        return TRUE;
    case LVM_SORTITEMS:
        // lParam is the comparison function, wParam the value passed through to it.
        return sortItems(*s, reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam))
                   ? TRUE
                   : FALSE;
    case LVM_SETIMAGELIST: {
        HIMAGELIST list = reinterpret_cast<HIMAGELIST>(lParam);
        HIMAGELIST old;
        // Other list kinds return 0 and change nothing.
        if (static_cast<int>(wParam) == LVSIL_NORMAL) {
            old = s->normalList;
            s->normalList = list;
        } else if (static_cast<int>(wParam) == LVSIL_SMALL) {
            old = s->smallList;
            s->smallList = list;
        } else {
            return 0;
        }
        // The icons are rebuilt from the list the view shows, whichever list was set.
        refreshIcons(*s);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(static_cast<int>(wParam) == LVSIL_NORMAL ? s->normalList
                                         : static_cast<int>(wParam) == LVSIL_SMALL
                                             ? s->smallList
                                             : nullptr);
    case LVM_SETTEXTCOLOR:
        s->textColor = static_cast<COLORREF>(lParam);
        applyColours(*s);
        return TRUE;
    case LVM_GETTEXTCOLOR:
        return s->textColor;
    case LVM_SETBKCOLOR:
        s->bkColor = static_cast<COLORREF>(lParam);
        applyColours(*s);
        return TRUE;
    case LVM_GETBKCOLOR:
        return s->bkColor;
    case LVM_SETTEXTBKCOLOR:
        s->delegate->textBk = static_cast<COLORREF>(lParam);
        s->view->viewport()->update();
        return TRUE;
    case LVM_GETTEXTBKCOLOR:
        return s->delegate->textBk;
    case LVM_SETBKIMAGEA:
        return loadBackground(*s, reinterpret_cast<const LVBKIMAGEA*>(lParam)) ? TRUE : FALSE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = s->exStyle;
        // A zero mask means every bit: old 0x1 with wParam 0 and lParam 0x20 gives 0x20, while
        // wParam 0x20 gives 0x21.
        DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        s->exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
        applyExStyle(*s);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return s->exStyle;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw
