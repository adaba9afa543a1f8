// 10,000 list-view items with three sub-items, inserted through the window messages and sorted
// with a compare callback over the item data, next to the same on a bare QTreeWidget. Both are
// shown and laid out once at the end. Prints "<case> <ours ms> <raw Qt ms>", medians of
// alternating rounds.
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

// Row count for both views; the rows vector is built once and shared by every round.
const int Items = 10000;

// One list entry: key drives the sort, name fills column 0 and sub fills columns 1 to 3. The list
// view and the tree both keep a pointer to a Row as item data.
struct Row {
    int key;
    std::string name;
    std::string sub[3];
};

// Sort callback whose item data are Row pointers. It returns 1 when a's key is smaller and -1 when
// it is larger, so larger keys come first: keys 7 and 3 give -1, and 7 leads. The third argument
// is unused. Both sides sort through this function.
int compare(LPARAM a, LPARAM b, LPARAM) {
    int x = reinterpret_cast<const Row*>(a)->key;
    int y = reinterpret_cast<const Row*>(b)->key;
    return x < y ? 1 : x > y ? -1 : 0;
}

// Runs body once and returns the wall time in milliseconds; for example, 2,500,000 ns elapsed
// gives 2.5.
double millis(const std::function<void()>& body) {
    QElapsedTimer t;
    t.start();
    body();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Takes the vector by value, so sorting leaves the caller's samples alone. It returns the element
// at size/2, which is the middle one for five rounds and the upper middle for an even count. The
// vector must hold at least one sample.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Adds nothing to KvWindow::EventHandler. The single instance outlives every round's top window,
// and each of those windows is created with it.
class Quiet : public KvWindow::EventHandler {};

} // namespace

int main(int argc, char** argv) {
    KvSystem::startup("ListViewBench", argc, argv);
    std::vector<Row> rows(Items);
    // A fixed seed makes every run build the same keys; the unsigned arithmetic wraps modulo 2^32.
    unsigned seed = 12345;
    for (int i = 0; i < Items; i++) {
        seed = seed * 1103515245u + 12345u;
        // Drops the low 8 bits of the state and folds the rest into 0..4999, so 10,000 rows repeat
        // keys and the sort meets ties.
        rows[static_cast<size_t>(i)].key = static_cast<int>((seed >> 8) % 5000);
        rows[static_cast<size_t>(i)].name = "item " + std::to_string(i);
        for (int s = 0; s < 3; s++) {
            // Sub-item texts are i times 2, 3 and 4; for example, row 5 gets 10, 15 and 20.
            rows[static_cast<size_t>(i)].sub[s] = std::to_string(i * (s + 2));
        }
    }
    const char* titles[] = {"Name", "A", "B", "C"};

    std::vector<double> ours;
    std::vector<double> theirs;
    const int rounds = 5;
    Quiet quiet;
    // Each round times our list view and then a bare QTreeWidget, each inside a parent shown
    // beforehand, so creating and showing the parent stays outside both timers.
    for (int r = 0; r < rounds; r++) {
        KvWindow top;
        top.create(nullptr, "bench", &quiet, KvWindow::StyleFramed, 0, 0, 600, 400);
        top.showWindow();
        // Lets the top window be shown and laid out before the timer starts.
        QApplication::processEvents();
        // Timed: creating the list view and its columns, the 10,000 items and their sub-items, the
        // sort, and the event processing that lays them out.
        ours.push_back(millis([&] {
            HWND lv = kvw::CreateWindowExA(
                WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0, 600,
                400, top.getWindowHandle(), nullptr, nullptr, nullptr);
            kvw::SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                              LVS_EX_FULLROWSELECT);
            for (int c = 0; c < 4; c++) {
                LVCOLUMNA col{};
                col.mask = LVCF_TEXT | LVCF_WIDTH;
                col.pszText = const_cast<char*>(titles[c]);
                col.cx = 120;
                kvw::SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c),
                                  reinterpret_cast<LPARAM>(&col));
            }
            for (int i = 0; i < Items; i++) {
                Row& row = rows[static_cast<size_t>(i)];
                LVITEMA item{};
                item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
                item.iItem = i;
                item.pszText = row.name.data();
                // The Row's address stays valid for the whole run because rows is never resized
                // after it is filled.
                item.lParam = reinterpret_cast<LPARAM>(&row);
                kvw::SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
                for (int s = 0; s < 3; s++) {
                    LVITEMA sub{};
                    sub.iSubItem = s + 1;
                    sub.pszText = row.sub[s].data();
                    // The column comes from iSubItem and the row index goes in wParam.
                    kvw::SendMessageA(lv, LVM_SETITEMTEXTA, static_cast<WPARAM>(i),
                                      reinterpret_cast<LPARAM>(&sub));
                }
            }
            // lParam carries the compare function, which receives each pair's lParam values, the
            // Row pointers.
            kvw::SendMessageA(lv, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&compare));
            QApplication::processEvents();
        }));
        // The window is destroyed outside the timer and its events are flushed, so teardown is in
        // neither measurement.
        top.destroy();
        QApplication::processEvents();

        // Parent for the tree, shown before timing just as the top window is above.
        auto* raw = new QWidget;
        raw->setGeometry(0, 0, 600, 400);
        raw->show();
        QApplication::processEvents();
        theirs.push_back(millis([&] {
            auto* tree = new QTreeWidget(raw);
            tree->setGeometry(0, 0, 600, 400);
            tree->setRootIsDecorated(false);
            tree->setUniformRowHeights(true);
            tree->setColumnCount(4);
            tree->setHeaderLabels({"Name", "A", "B", "C"});
            tree->show();
            for (int i = 0; i < Items; i++) {
                Row& row = rows[static_cast<size_t>(i)];
                auto* item = new QTreeWidgetItem;
                item->setText(0, QString::fromUtf8(row.name.c_str()));
                // Stores the same Row pointer as the list view's lParam, widened to qlonglong so
                // it fits in a QVariant.
                item->setData(0, Qt::UserRole, static_cast<qlonglong>(reinterpret_cast<LPARAM>(&row)));
                tree->insertTopLevelItem(i, item);
                for (int s = 0; s < 3; s++) {
                    item->setText(s + 1, QString::fromUtf8(row.sub[s].c_str()));
                }
            }
            // The same sort as the list view's: each item's data read once.
            QList<QTreeWidgetItem*> items = tree->invisibleRootItem()->takeChildren();
            // Pairs each item's key data with the item, so the comparator never goes back to the
            // QVariant.
            std::vector<std::pair<LPARAM, QTreeWidgetItem*>> keyed;
            for (QTreeWidgetItem* item : items) {
                keyed.emplace_back(static_cast<LPARAM>(item->data(0, Qt::UserRole).toLongLong()),
                                   item);
            }
            // stable_sort keeps tied keys in insertion order. A negative result from compare means
            // a comes before b.
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
                return compare(a.first, b.first, 0) < 0;
            });
            for (size_t k = 0; k < keyed.size(); k++) {
                items[static_cast<qsizetype>(k)] = keyed[k].second;
            }
            // Reinserts the ordered items in one call.
            tree->addTopLevelItems(items);
            QApplication::processEvents();
        }));
        // Deleting the parent also deletes the tree and its items, outside the timer.
        delete raw;
        QApplication::processEvents();
    }
    // One line with the two medians, ours first.
    std::printf("listview-10000-insert-sort %.1f %.1f\n", median(ours), median(theirs));
    return 0;
}
