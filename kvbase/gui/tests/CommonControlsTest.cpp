// The common-control classes of the platform layer, driven through their messages and through
// Qt's own widgets where a user would act.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvImageList.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwLayout.h"
#include "kvbase/gui/platform/KvwListView.h"
#include "kvbase/gui/platform/KvwProgressBar.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwScrollBars.h"
#include "kvbase/gui/platform/KvwStatusBar.h"
#include "kvbase/gui/platform/KvwTabControl.h"
#include "kvbase/gui/platform/KvwToolbar.h"
#include "kvbase/gui/platform/KvwTrackBar.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/gui/tests/ParentRecorder.h"

using guitest::ParentRecorder;
using kvw::SendMessageA;

namespace {

// A shown top-level window whose handler records what its controls send.
class CommonControls : public ::testing::Test {
protected:
    // Creates the 400×300 top-level window with recorder as its handler and shows it. Processing
    // events lets the show finish before a test clicks into it or reads geometry.
    void SetUp() override {
        parent.create(nullptr, "controls", &recorder, KvWindow::StyleFramed, 0, 0, 400, 300);
        kvw::ShowWindow(parent.getWindowHandle(), SW_SHOW);
        QApplication::processEvents();
    }

    // A visible child control of the fixture window. The HMENU argument carries the control id, 7
    // unless given, which the parent sees in WM_COMMAND's wParam and in notifications.
    HWND make(const char* className, DWORD style, int x, int y, int w, int h, int id = 7) {
        return kvw::CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                    parent.getWindowHandle(),
                                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr,
                                    nullptr);
    }

    ParentRecorder recorder;
    KvWindow parent;
};

// Returns the index the item got, or -1 when refused.
int insertItem(HWND lv, int index, const char* text, LPARAM data) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = const_cast<char*>(text);
    item.lParam = data;
    return static_cast<int>(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// Sets the text of sub-item sub; the item index travels in wParam, not in the structure.
void setSubText(HWND lv, int index, int sub, const char* text) {
    LVITEMA item{};
    item.iSubItem = sub;
    item.pszText = const_cast<char*>(text);
    SendMessageA(lv, LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

std::string itemText(HWND lv, int index, int sub) {
    // Preset so that a call which writes nothing shows up as "untouched" rather than as an empty
    // string.
    char buffer[64] = "untouched";
    LVITEMA item{};
    item.iSubItem = sub;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(lv, LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// First-column texts in row order, comma-joined, e.g. "a,b,c".
std::string order(HWND lv) {
    std::string out;
    int n = static_cast<int>(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; i++) {
        out += (i > 0 ? "," : "") + itemText(lv, i, 0);
    }
    return out;
}

// Inserts a column with a title, width and left or right alignment; returns its index or -1.
int insertColumn(HWND lv, int index, const char* title, int width, bool right) {
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = const_cast<char*>(title);
    c.cx = width;
    c.fmt = right ? LVCFMT_RIGHT : LVCFMT_LEFT;
    return static_cast<int>(SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(&c)));
}

void select(HWND lv, int index) {
    LVITEMA item{};
    // Sets both bits so that LVNI_SELECTED and LVNI_FOCUSED both find the item.
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// Orders by the number the item data points at, highest first.
int descending(LPARAM a, LPARAM b, LPARAM data) {
    // The wParam given to LVM_SORTITEMS reaches every comparison unchanged.
    EXPECT_EQ(0x5EED, data);
    int x = *reinterpret_cast<const int*>(a);
    int y = *reinterpret_cast<const int*>(b);
    // A positive result puts a after b, so the larger key goes first: keys 5 and 9 give 1.
    return x < y ? 1 : x > y ? -1 : 0;
}

} // namespace

TEST_F(CommonControls, ListViewColumnsItemsAndSubItems) {
    HWND lv = make(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL, 0, 0, 300, 200);
    ASSERT_NE(nullptr, lv);
    EXPECT_EQ(0, insertColumn(lv, 0, "Name", 100, false));
    // Only one column exists, so index 5 appends the column at 1.
    EXPECT_EQ(1, insertColumn(lv, 5, "Size", 60, true));
    // Inserted before "Size": the size column keeps its title and alignment.
    EXPECT_EQ(1, insertColumn(lv, 1, "Type", 50, false));
    // In report view the control is a QTreeWidget, with one header column per list-view column.
    auto* tree = static_cast<QTreeWidget*>(kvw::listViewWidget(lv));
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ(3, tree->columnCount());
    EXPECT_EQ("Type", tree->headerItem()->text(1).toStdString());
    EXPECT_EQ("Size", tree->headerItem()->text(2).toStdString());
    EXPECT_EQ(60, tree->header()->sectionSize(2));
    // A negative column index is refused.
    EXPECT_EQ(-1, insertColumn(lv, -1, "bad", 10, false));

    // Indexes past the end append; negative ones are refused.
    EXPECT_EQ(0, insertItem(lv, 0, "b", 2));
    // Inserting at 0 pushes "b" to row 1.
    EXPECT_EQ(0, insertItem(lv, 0, "a", 1));
    EXPECT_EQ(2, insertItem(lv, 99, "c", 3));
    EXPECT_EQ(-1, insertItem(lv, -1, "x", 0));
    // Row 1 is "b" by now; these fill its second and third columns.
    setSubText(lv, 1, 1, "text");
    setSubText(lv, 1, 2, "12 KB");
    EXPECT_EQ("a,b,c", order(lv));

    struct Case {
        int item;
        int sub;
        std::string text;
        LRESULT length;
    };
    // Unset sub-items, item 3 past the end and item -1 all return 0 and leave an empty string in
    // the buffer, overwriting "untouched".
    const Case cases[] = {
        {1, 0, "b", 1}, {1, 1, "text", 4}, {1, 2, "12 KB", 5}, {0, 2, "", 0}, {3, 0, "", 0},
        {-1, 0, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[16] = "untouched";
        LVITEMA item{};
        item.iSubItem = c.sub;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        EXPECT_EQ(c.length, SendMessageA(lv, LVM_GETITEMTEXTA, static_cast<WPARAM>(c.item),
                                         reinterpret_cast<LPARAM>(&item)))
            << c.item << "/" << c.sub;
        EXPECT_EQ(c.text, buffer) << c.item << "/" << c.sub;
    }
    // A short buffer takes what fits and says how much.
    char small[3];
    LVITEMA item{};
    item.iSubItem = 2;
    item.pszText = small;
    item.cchTextMax = sizeof small;
    // "12 KB" in 3 chars: two characters plus the terminator, length 2.
    EXPECT_EQ(2, SendMessageA(lv, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ("12", small);

    // Data is pointer-wide.
    LPARAM wide = static_cast<LPARAM>(0x7FEDCBA987654321);
    LVITEMA set{};
    set.mask = LVIF_PARAM;
    set.iItem = 2;
    // The value has bits set above bit 31, so a store of only 32 bits would fail the comparison
    // below.
    set.lParam = wide;
    EXPECT_EQ(TRUE, SendMessageA(lv, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&set)));
    LVITEMA get{};
    get.mask = LVIF_PARAM;
    get.iItem = 2;
    EXPECT_EQ(TRUE, SendMessageA(lv, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
    EXPECT_EQ(wide, get.lParam);
    get.iItem = 3;
    // Only rows 0–2 exist.
    EXPECT_EQ(FALSE, SendMessageA(lv, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));

    // Removing the middle column moves the texts right of it along.
    EXPECT_EQ(TRUE, SendMessageA(lv, LVM_DELETECOLUMN, 1, 0));
    // With Type gone, Size is column 1, and row 1 reads "12 KB" there.
    EXPECT_EQ("12 KB", itemText(lv, 1, 1));
    // Two columns remain, 0 and 1.
    EXPECT_EQ(FALSE, SendMessageA(lv, LVM_DELETECOLUMN, 2, 0));
}

TEST_F(CommonControls, ListViewSearchNeighboursSelectionAndRemoval) {
    HWND lv = make(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL, 0, 0, 300, 200);
    insertColumn(lv, 0, "Name", 100, false);
    // Rows 0–4 with data 100–104; "beta" and "BETA" differ only in case.
    const char* names[] = {"Alpha", "beta", "Gamma", "BETA", "delta"};
    for (int i = 0; i < 5; i++) {
        insertItem(lv, i, names[i], 100 + i);
    }

    struct Find {
        UINT flags;
        const char* text;
        LPARAM data;
        int start;
        int expected;
    };
    const Find finds[] = {
        {LVFI_STRING, "BETA", 0, -1, 1},         // any case, from the first item
        {LVFI_STRING, "beta", 0, 1, 3},          // the start item itself is skipped
        {LVFI_STRING, "beta", 0, 3, -1},         // nothing after it
        {LVFI_STRING | LVFI_WRAP, "beta", 0, 3, 1},
        {LVFI_STRING, "bet", 0, -1, -1},         // exact
        {LVFI_PARTIAL, "GAM", 0, -1, 2},
        {LVFI_PARAM, nullptr, 104, -1, 4},
        {LVFI_PARAM, nullptr, 104, 4, -1},
        {LVFI_PARAM, nullptr, 999, -1, -1},
    };
    for (const Find& f : finds) {
        LVFINDINFOA info{f.flags, f.text, f.data};
        // The start index goes in wParam; -1 searches from the first item.
        EXPECT_EQ(f.expected, SendMessageA(lv, LVM_FINDITEMA, static_cast<WPARAM>(f.start),
                                           reinterpret_cast<LPARAM>(&info)))
            << (f.text != nullptr ? f.text : "data") << " from " << f.start;
    }

    struct Next {
        int start;
        UINT flags;
        int expected;
    };
    // From 4 there is nothing below and from 0 nothing above. -1 with LVNI_ALL gives row 0, a
    // start past the end gives -1, and nothing is selected yet.
    const Next nexts[] = {
        {0, LVNI_BELOW, 1}, {4, LVNI_BELOW, -1}, {3, LVNI_ABOVE, 2}, {0, LVNI_ABOVE, -1},
        {-1, LVNI_ALL, 0},  {9, LVNI_BELOW, -1}, {-1, LVNI_SELECTED, -1},
    };
    for (const Next& n : nexts) {
        EXPECT_EQ(n.expected, SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(n.start),
                                           static_cast<LPARAM>(n.flags)))
            << n.start << " flags " << n.flags;
    }

    // Selection through messages: one at a time, reported to the parent, mark left alone.
    recorder.listViewRecords = true;
    select(lv, 2);
    // With LVS_SINGLESEL, selecting 3 deselects 2, so the parent sees three changes: select 2,
    // deselect 2, select 3.
    select(lv, 3);
    EXPECT_EQ(3, SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    EXPECT_EQ(1, SendMessageA(lv, LVM_GETSELECTEDCOUNT, 0, 0));
    EXPECT_EQ(static_cast<LRESULT>(LVIS_SELECTED | LVIS_FOCUSED),
              SendMessageA(lv, LVM_GETITEMSTATE, 3, LVIS_SELECTED | LVIS_FOCUSED));
    // Selecting through LVM_SETITEMSTATE does not set the selection mark.
    EXPECT_EQ(-1, SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0));
    auto changed = recorder.of(WM_NOTIFY, LVN_ITEMCHANGED);
    ASSERT_EQ(3u, changed.size());
    EXPECT_EQ(2, changed[0].item);
    EXPECT_EQ(2, changed[1].item);  // deselected
    EXPECT_EQ(3, changed[2].item);

    // Returns the previous mark, still -1.
    EXPECT_EQ(-1, SendMessageA(lv, LVM_SETSELECTIONMARK, 0, 3));
    // Removal before the mark moves it; removing the marked item clears it.
    EXPECT_EQ(TRUE, SendMessageA(lv, LVM_DELETEITEM, 0, 0));
    // Deleting row 0 shifts the mark from 3 to 2.
    EXPECT_EQ(2, SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0));
    // Four rows remain, 0–3.
    EXPECT_EQ(FALSE, SendMessageA(lv, LVM_DELETEITEM, 4, 0));
    // Row 2 is now "BETA", the marked item.
    EXPECT_EQ(TRUE, SendMessageA(lv, LVM_DELETEITEM, 2, 0));
    EXPECT_EQ(-1, SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0));
    // Alpha and BETA are gone.
    EXPECT_EQ("beta,Gamma,delta", order(lv));
    EXPECT_EQ(TRUE, SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(0, SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0));
}

TEST_F(CommonControls, ListViewSortsStablyThroughTheCompareCallback) {
    HWND lv = make(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL, 0, 0, 300, 200);
    insertColumn(lv, 0, "Name", 100, false);
    // Item data are pointers; equal keys keep their order.
    static int keys[] = {2, 5, 2, 9, 5};
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; i++) {
        insertItem(lv, i, names[i], reinterpret_cast<LPARAM>(&keys[i]));
    }
    // Row 2, "c" with key 2, is selected, focused and marked; after sorting it sits last, at 4.
    select(lv, 2);
    SendMessageA(lv, LVM_SETSELECTIONMARK, 0, 2);
    // With no comparison function in lParam the sort is refused and the order stays.
    EXPECT_EQ(FALSE, SendMessageA(lv, LVM_SORTITEMS, 0x5EED, 0));
    EXPECT_EQ("a,b,c,d,e", order(lv));
    // Cleared so only messages caused by the sort would remain.
    recorder.messages.clear();
    EXPECT_EQ(TRUE, SendMessageA(lv, LVM_SORTITEMS, 0x5EED, reinterpret_cast<LPARAM>(&descending)));
    // Keys 9, 5, 5, 2, 2; b comes before e and a before c because equal keys keep their insertion
    // order.
    EXPECT_EQ("d,b,e,a,c", order(lv));
    // Selection, focus and mark stay with their item; sorting reports nothing.
    EXPECT_EQ(4, SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    EXPECT_EQ(4, SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    EXPECT_EQ(4, SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0));
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(CommonControls, ListViewUserInputReachesTheParent) {
    recorder.listViewRecords = true;
    // Ids 11 and 12 tell the two views apart in WM_NOTIFY.
    HWND sortable = make(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL, 0, 0, 300, 120, 11);
    HWND fixed =
        make(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, 0, 130, 300, 120, 12);
    for (HWND lv : {sortable, fixed}) {
        insertColumn(lv, 0, "Name", 100, false);
        insertColumn(lv, 1, "Size", 100, true);
        insertItem(lv, 0, "first", 1);
        insertItem(lv, 1, "second", 2);
    }
    // Lets the views lay out, so header sections and item rectangles have their real positions
    // before the clicks.
    QApplication::processEvents();
    for (HWND lv : {sortable, fixed}) {
        auto* tree = static_cast<QTreeWidget*>(kvw::listViewWidget(lv));
        QHeaderView* header = tree->header();
        // Clicks 10 pixels into column 1's header section of each view.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    }
    auto clicks = recorder.of(WM_NOTIFY, LVN_COLUMNCLICK);
    // Only the sortable view reports; LVS_NOSORTHEADER silences the other.
    ASSERT_EQ(1u, clicks.size());
    EXPECT_EQ(sortable, clicks[0].from);
    // wParam is the control id; a header click names a column in subItem and no item (-1).
    EXPECT_EQ(11u, clicks[0].wParam);
    EXPECT_EQ(1, clicks[0].subItem);
    EXPECT_EQ(-1, clicks[0].item);

    // A click on the second item selects it, marks it and tells the parent.
    auto* tree = static_cast<QTreeWidget*>(kvw::listViewWidget(sortable));
    // Row 1 of the sortable view; clicking its centre selects it through Qt, not through a
    // message.
    QRect second = tree->visualItemRect(tree->topLevelItem(1));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, second.center());
    // A user click sets the mark, which selection by message did not.
    EXPECT_EQ(1, SendMessageA(sortable, LVM_GETSELECTIONMARK, 0, 0));
    auto changed = recorder.of(WM_NOTIFY, LVN_ITEMCHANGED);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(1, changed.back().item);
    auto click = recorder.of(WM_NOTIFY, NM_CLICK);
    ASSERT_EQ(1u, click.size());
    EXPECT_EQ(1, click[0].item);
    // The double-click adds exactly one NM_DBLCLK.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(1u, recorder.of(WM_NOTIFY, NM_DBLCLK).size());
}

TEST_F(CommonControls, ListViewIconsComeFromTheImageLists) {
    KvImageList large;
    // 48×48 images with room for 2; the 96×48 strip adds two of them, indexes 0 and 1.
    large.create(48, 48, 2);
    QImage strip(96, 48, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    large.addImage(kvw::createBitmap(strip));
    // LVS_ICON makes the control a QListWidget in icon mode with the image list's size.
    HWND icons = make(WC_LISTVIEWA, LVS_ICON, 0, 0, 300, 200);
    SendMessageA(icons, LVM_SETIMAGELIST, LVSIL_NORMAL,
                 reinterpret_cast<LPARAM>(large.getImageListHandle()));
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.pszText = const_cast<char*>("big");
    item.iImage = 1;
    // iItem is 0 from the value-initialised structure.
    EXPECT_EQ(0, SendMessageA(icons, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    item.iItem = 1;
    item.iImage = 5;  // no such image
    // The item is still inserted, just without an icon.
    EXPECT_EQ(1, SendMessageA(icons, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    auto* list = qobject_cast<QListWidget*>(kvw::listViewWidget(icons));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(QListView::IconMode, list->viewMode());
    EXPECT_EQ(QSize(48, 48), list->iconSize());
    EXPECT_FALSE(list->item(0)->icon().isNull());
    EXPECT_TRUE(list->item(1)->icon().isNull());
    // Sub-item texts live on in icon view too.
    setSubText(icons, 1, 2, "later");
    EXPECT_EQ("later", itemText(icons, 1, 2));
    EXPECT_EQ("", itemText(icons, 1, 1));

    // A list that is gone shows nothing and breaks nothing.
    HIMAGELIST stale = large.getImageListHandle();
    large.destroy();
    // Pointing at the destroyed list clears the icon row 0 had.
    SendMessageA(icons, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(stale));
    EXPECT_TRUE(list->item(0)->icon().isNull());
    item.iItem = 2;
    item.iImage = 0;
    // A new item naming image 0 of the dead list is inserted without an icon.
    EXPECT_EQ(2, SendMessageA(icons, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_TRUE(list->item(2)->icon().isNull());
}

TEST_F(CommonControls, ListViewBackgroundImageIsReadOnlyFromLocalFiles) {
    HWND lv = make(WC_LISTVIEWA, LVS_REPORT, 0, 0, 100, 100);
    QString path = QString::fromUtf8(OSTREL_BINARY_DIR) + QStringLiteral("/lv-back.png");
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(path));
    std::string local = path.toStdString();
    std::string url = "file://" + local;
    struct Case {
        std::string source;
        LRESULT loaded;
    };
    const Case cases[] = {
        {local, TRUE}, {url, TRUE}, {"http://127.0.0.1:1/x.png", FALSE}, {local + ".missing", FALSE},
    };
    for (const Case& c : cases) {
        LVBKIMAGEA back{};
        back.ulFlags = LVBKIF_SOURCE_URL | LVBKIF_STYLE_TILE;
        back.pszImage = const_cast<char*>(c.source.c_str());
        EXPECT_EQ(c.loaded, SendMessageA(lv, LVM_SETBKIMAGEA, 0, reinterpret_cast<LPARAM>(&back)))
            << c.source;
    }
}

TEST_F(CommonControls, TabControlAdjustsRectanglesAndReportsOnlyUserChanges) {
    HWND tab = make(WC_TABCONTROLA, WS_CLIPSIBLINGS, 0, 0, 400, 300);
    ASSERT_NE(nullptr, tab);
    const char* titles[] = {"One", "Two", "Three"};
    for (int i = 0; i < 3; i++) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(titles[i]);
        // Index 99 is past the end, so each tab is appended and returns its index: 0, 1, 2.
        EXPECT_EQ(i, SendMessageA(tab, TCM_INSERTITEMA, 99, reinterpret_cast<LPARAM>(&item)));
    }
    EXPECT_EQ(3, SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
    QTabBar* bar = kvw::tabControlBar(tab);
    ASSERT_NE(nullptr, bar);

    RECT r{0, 0, 400, 300};
    // FALSE turns the window rectangle into the display area: 2 pixels in on each side, with the
    // tab bar's height also taken from the top, so top = bar height + 2.
    SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    int barHeight = r.top - 2;
    EXPECT_GT(barHeight, 10);
    EXPECT_EQ(2, r.left);
    EXPECT_EQ(398, r.right);
    EXPECT_EQ(298, r.bottom);
    // TRUE turns the display area back into the window rectangle, 0,0,400,300 again.
    SendMessageA(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(400, r.right);
    EXPECT_EQ(300, r.bottom);
    EXPECT_EQ(barHeight, bar->height());

    // Returns the previous selection, 0. Index 3 is out of range, returns -1 and leaves 2
    // selected.
    EXPECT_EQ(0, SendMessageA(tab, TCM_SETCURSEL, 2, 0));
    EXPECT_EQ(-1, SendMessageA(tab, TCM_SETCURSEL, 3, 0));
    EXPECT_EQ(2, SendMessageA(tab, TCM_GETCURSEL, 0, 0));
    // A selection set by message is not reported.
    EXPECT_TRUE(recorder.of(WM_NOTIFY, TCN_SELCHANGE).empty());

    RECT second{};
    ASSERT_EQ(TRUE, SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
    // Clicks the centre of tab 1, as a user would.
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      QPoint((second.left + second.right) / 2, (second.top + second.bottom) / 2));
    EXPECT_EQ(1, SendMessageA(tab, TCM_GETCURSEL, 0, 0));
    auto changes = recorder.of(WM_NOTIFY, TCN_SELCHANGE);
    ASSERT_EQ(1u, changes.size());
    EXPECT_EQ(tab, changes[0].from);

    EXPECT_EQ(TRUE, SendMessageA(tab, TCM_DELETEITEM, 0, 0));
    // Two tabs remain after deleting the first, indexes 0 and 1.
    EXPECT_EQ(FALSE, SendMessageA(tab, TCM_DELETEITEM, 2, 0));
    EXPECT_EQ(2, SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
    // Deleting a tab sends no further selection change.
    EXPECT_EQ(1u, recorder.of(WM_NOTIFY, TCN_SELCHANGE).size());
}

TEST_F(CommonControls, ToolbarButtonsSendCommands) {
    KvImageList images;
    images.create(16, 16, 2);
    // A 32×16 strip gives images 0 and 1, each 16×16.
    QImage strip(32, 16, QImage::Format_ARGB32);
    strip.fill(Qt::green);
    images.addImage(kvw::createBitmap(strip));
    HWND toolbar = make(TOOLBARCLASSNAMEA, TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS, 0, 0,
                        400, 40);
    // With mixed buttons, only BTNS_SHOWTEXT puts the text beside the icon.
    SendMessageA(toolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    SendMessageA(toolbar, TB_SETIMAGELIST, 0,
                 reinterpret_cast<LPARAM>(images.getImageListHandle()));
    TBBUTTON buttons[3]{};
    // Fields in order: image, command id, state, style, reserved, data, text.
    buttons[0] = TBBUTTON{0, 101, TBSTATE_ENABLED, BTNS_BUTTON | BTNS_SHOWTEXT, {}, 0,
                          reinterpret_cast<intptr_t>("Open")};
    // For a separator the image field is its width, 12 pixels.
    buttons[1] = TBBUTTON{12, 0, 0, BTNS_SEP, {}, 0, 0};
    buttons[2] = TBBUTTON{1, 102, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0,
                          reinterpret_cast<intptr_t>("Save")};
    EXPECT_EQ(TRUE, SendMessageA(toolbar, TB_ADDBUTTONSA, 3, reinterpret_cast<LPARAM>(buttons)));
    // The separator counts as a button but has no QToolButton, so there are two widgets.
    EXPECT_EQ(3, SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0));
    QList<QToolButton*> widgets = kvw::toolbarButtons(toolbar);
    ASSERT_EQ(2, widgets.size());
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, widgets[0]->toolButtonStyle());
    EXPECT_EQ("Open", widgets[0]->text().toStdString());
    // Without BTNS_SHOWTEXT the text is only the tooltip.
    EXPECT_EQ(Qt::ToolButtonIconOnly, widgets[1]->toolButtonStyle());
    EXPECT_EQ("Save", widgets[1]->toolTip().toStdString());
    // The 12-pixel separator lies between Open's right edge and Save.
    EXPECT_EQ(widgets[0]->geometry().right() + 1 + 12, widgets[1]->x());
    // TBSTYLE_FLAT gives auto-raise buttons.
    EXPECT_TRUE(widgets[0]->autoRaise());

    QTest::mouseClick(widgets[1], Qt::LeftButton);
    auto commands = recorder.of(WM_COMMAND);
    ASSERT_EQ(1u, commands.size());
    // Command id 102 in the low word, BN_CLICKED in the high word, sent from the toolbar.
    EXPECT_EQ(102, LOWORD(commands[0].wParam));
    EXPECT_EQ(BN_CLICKED, HIWORD(commands[0].wParam));
    EXPECT_EQ(toolbar, commands[0].from);
}

TEST_F(CommonControls, RebarHoldsBandsAndPassesTheirMessagesOn) {
    HWND rebar = make(REBARCLASSNAMEA, RBS_VARHEIGHT | RBS_BANDBORDERS, 0, 0, 400, 10);
    // cbSize must be the structure's size; 4 is refused.
    REBARINFO info{sizeof(REBARINFO), 0, nullptr};
    EXPECT_EQ(TRUE, SendMessageA(rebar, RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info)));
    info.cbSize = 4;
    EXPECT_EQ(FALSE, SendMessageA(rebar, RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info)));

    // Both children start under the fixture window; inserting them as bands moves them into the
    // rebar.
    HWND toolbar = make(TOOLBARCLASSNAMEA, TBSTYLE_FLAT, 0, 200, 150, 30, 20);
    TBBUTTON button{0, 301, TBSTATE_ENABLED, BTNS_BUTTON | BTNS_SHOWTEXT, {}, 0,
                    reinterpret_cast<intptr_t>("Go")};
    SendMessageA(toolbar, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
    HWND progress = make(PROGRESS_CLASSA, 0, 0, 250, 100, 20, 21);

    REBARBANDINFOA band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_TEXT | RBBIM_STYLE;
    band.lpText = const_cast<char*>("Tools");
    band.hwndChild = toolbar;
    band.cxMinChild = 150;
    band.cyMinChild = 30;
    // Band 1 holds the toolbar at least 150×30 and is 220 wide, titled Tools; its fStyle is 0 from
    // the zeroed structure.
    band.cx = 220;
    EXPECT_EQ(TRUE, SendMessageA(rebar, RB_INSERTBANDA, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(&band)));
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE;
    // RBBS_BREAK puts the progress bar's band on a row of its own, giving two rows.
    band.fStyle = RBBS_BREAK;
    band.hwndChild = progress;
    band.cyMinChild = 20;
    EXPECT_EQ(TRUE, SendMessageA(rebar, RB_INSERTBANDA, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(&band)));
    EXPECT_EQ(rebar, kvw::GetParent(toolbar));
    EXPECT_EQ(rebar, kvw::GetParent(progress));
    EXPECT_EQ(2, SendMessageA(rebar, RB_GETBANDCOUNT, 0, 0));
    EXPECT_EQ(2, SendMessageA(rebar, RB_GETROWCOUNT, 0, 0));
    // Rows of the tallest child plus 4; the rebar keeps that height.
    EXPECT_EQ(34 + 24, SendMessageA(rebar, RB_GETBARHEIGHT, 0, 0));
    RECT area{};
    kvw::GetClientRect(rebar, &area);
    // The rebar was made 10 high and grew to the 58 of its bands.
    EXPECT_EQ(58, area.bottom);
    QWidget* second = kvw::widgetOf(progress);
    // The second row begins at y 36, two below the first row's 34; the child is 2 in from each
    // side (400 - 4 wide) and 20 high, its minimum.
    EXPECT_EQ(QRect(2, 36, 396, 20), second->geometry());

    // A click on the toolbar inside the rebar still reaches the fixture window as command 301 from
    // the toolbar.
    QTest::mouseClick(kvw::toolbarButtons(toolbar).at(0), Qt::LeftButton);
    auto commands = recorder.of(WM_COMMAND);
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(301, LOWORD(commands[0].wParam));
    EXPECT_EQ(toolbar, commands[0].from);
}

TEST_F(CommonControls, StatusBarPartsEndAtTheirEdges) {
    // Asked for height 0, the status bar takes a height of its own.
    HWND status = make(STATUSCLASSNAMEA, SBARS_SIZEGRIP, 0, 270, 400, 0);
    RECT area{};
    kvw::GetClientRect(status, &area);
    int height = area.bottom;
    EXPECT_GT(height, 10);

    // Right edges of the parts; -1 runs the last part to the window's right edge, 400.
    int edges[] = {100, 250, -1};
    EXPECT_EQ(TRUE, SendMessageA(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
    struct Case {
        int part;
        RECT expected;
    };
    // Each part starts 2 pixels past the previous edge and 2 from the top: 0–100, 102–250,
    // 252–400.
    const Case cases[] = {
        {0, {0, 2, 100, height}}, {1, {102, 2, 250, height}}, {2, {252, 2, 400, height}},
    };
    for (const Case& c : cases) {
        RECT r{};
        ASSERT_EQ(TRUE, SendMessageA(status, SB_GETRECT, static_cast<WPARAM>(c.part),
                                     reinterpret_cast<LPARAM>(&r)));
        EXPECT_EQ(c.expected.left, r.left) << c.part;
        EXPECT_EQ(c.expected.top, r.top) << c.part;
        EXPECT_EQ(c.expected.right, r.right) << c.part;
        EXPECT_EQ(c.expected.bottom, r.bottom) << c.part;
        QLabel* label = kvw::statusBarPart(status, c.part);
        ASSERT_NE(nullptr, label);
        EXPECT_EQ(c.expected.left, label->x());
        EXPECT_EQ(c.expected.right - c.expected.left, label->width());
    }
    EXPECT_EQ(TRUE, SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("ready")));
    // Part 3 does not exist.
    EXPECT_EQ(FALSE, SendMessageA(status, SB_SETTEXTA, 3, reinterpret_cast<LPARAM>("none")));
    EXPECT_EQ("ready", kvw::statusBarPart(status, 1)->text().toStdString());

    // More than 256 parts, or none: refused, nothing changed.
    std::vector<int> many(257, -1);
    // 257 parts and 0 parts are both refused, and the earlier 3 stay.
    EXPECT_EQ(FALSE, SendMessageA(status, SB_SETPARTS, 257, reinterpret_cast<LPARAM>(many.data())));
    EXPECT_EQ(FALSE, SendMessageA(status, SB_SETPARTS, 0, reinterpret_cast<LPARAM>(edges)));
    EXPECT_EQ(3, SendMessageA(status, SB_GETPARTS, 0, 0));
    // Exactly 256 is accepted.
    EXPECT_EQ(TRUE, SendMessageA(status, SB_SETPARTS, 256, reinterpret_cast<LPARAM>(many.data())));
    EXPECT_EQ(256, SendMessageA(status, SB_GETPARTS, 0, 0));
}

TEST_F(CommonControls, TrackBarRangesAndUserMoves) {
    HWND track = make(TRACKBAR_CLASSA, TBS_AUTOTICKS | TBS_ENABLESELRANGE, 0, 0, 200, 30);
    QSlider* slider = kvw::trackBarSlider(track);
    ASSERT_NE(nullptr, slider);
    // TBS_AUTOTICKS puts the ticks below.
    EXPECT_EQ(QSlider::TicksBelow, slider->tickPosition());
    struct Case {
        LPARAM range;
        int min;
        int max;
    };
    // Two signed 16-bit halves; anything wider is cut as the message format cuts it.
    const Case cases[] = {
        {MAKELPARAM(0, 100), 0, 100},
        {MAKELPARAM(-50, 50), -50, 50},
        {static_cast<LPARAM>(0x0001000A), 10, 1},
        {MAKELPARAM(5, 70000), 5, 4464},
    };
    // The minimum is in the low word and the maximum in the high word. 0x0001000A asks for 10 to
    // 1, and the maximum is raised to 10. 70000 keeps its low 16 bits: 70000 - 65536 = 4464.
    for (const Case& c : cases) {
        SendMessageA(track, TBM_SETRANGE, TRUE, c.range);
        EXPECT_EQ(c.min, SendMessageA(track, TBM_GETRANGEMIN, 0, 0));
        EXPECT_EQ(std::max(c.min, c.max), SendMessageA(track, TBM_GETRANGEMAX, 0, 0));
    }
    SendMessageA(track, TBM_SETRANGEMIN, TRUE, 0);
    // TBM_SETRANGEMAX takes a full int in lParam, so 100000 is kept.
    SendMessageA(track, TBM_SETRANGEMAX, TRUE, 100000);
    EXPECT_EQ(100000, SendMessageA(track, TBM_GETRANGEMAX, 0, 0));
    SendMessageA(track, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(500, SendMessageA(track, TBM_GETPOS, 0, 0));
    // Returns the previous page size, 20; the new one is 1000.
    EXPECT_EQ(20, SendMessageA(track, TBM_SETPAGESIZE, 0, 1000));

    // A page step from 500 to 1500 sends TB_PAGEDOWN and then TB_ENDTRACK to the parent as
    // WM_HSCROLL.
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(1500, SendMessageA(track, TBM_GETPOS, 0, 0));
    auto scrolls = recorder.of(WM_HSCROLL);
    ASSERT_EQ(2u, scrolls.size());
    EXPECT_EQ(TB_PAGEDOWN, LOWORD(scrolls[0].wParam));
    EXPECT_EQ(track, scrolls[0].from);
    EXPECT_EQ(TB_ENDTRACK, LOWORD(scrolls[1].wParam));
}

TEST_F(CommonControls, ProgressBarRangesAndSteps) {
    HWND progress = make(PROGRESS_CLASSA, 0, 0, 0, 200, 20);
    QProgressBar* bar = kvw::progressBarWidget(progress);
    ASSERT_NE(nullptr, bar);
    // Unsigned 16-bit halves: a maximum of 70000 becomes 4464.
    EXPECT_EQ(MAKELPARAM(0, 100), SendMessageA(progress, PBM_SETRANGE, 0, MAKELPARAM(10, 70000)));
    PBRANGE range{};
    SendMessageA(progress, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(10, range.iLow);
    EXPECT_EQ(4464, range.iHigh);
    EXPECT_EQ(10, SendMessageA(progress, PBM_GETPOS, 0, 0));  // pulled into the range

    SendMessageA(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    struct Case {
        int start;
        int step;
        int after;
    };
    // STEPIT returns the old position and wraps past either end by the range width, 100: 95 + 10
    // gives 5, 100 + 30 gives 30, 5 - 10 gives 95, 50 + 250 gives 0. Landing exactly on 100 stays.
    const Case cases[] = {
        {0, 10, 10}, {90, 10, 100}, {95, 10, 5}, {100, 30, 30}, {5, -10, 95}, {50, 250, 0},
    };
    for (const Case& c : cases) {
        SendMessageA(progress, PBM_SETPOS, static_cast<WPARAM>(c.start), 0);
        SendMessageA(progress, PBM_SETSTEP, static_cast<WPARAM>(c.step), 0);
        EXPECT_EQ(c.start, SendMessageA(progress, PBM_STEPIT, 0, 0));
        EXPECT_EQ(c.after, SendMessageA(progress, PBM_GETPOS, 0, 0))
            << c.start << " + " << c.step;
        EXPECT_EQ(c.after, bar->value());
    }
    // SETPOS clamps instead of wrapping: 500 becomes 100.
    SendMessageA(progress, PBM_SETPOS, 500, 0);
    EXPECT_EQ(100, SendMessageA(progress, PBM_GETPOS, 0, 0));
}

TEST_F(CommonControls, ScrollBarsMoveOnlyThroughSetScrollInfo) {
    HWND hwnd = parent.getWindowHandle();
    RECT before{};
    kvw::GetClientRect(hwnd, &before);
    // Range 0–99, page 40, position 75 asked for.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 40, 75, 0};
    // The position stops at max - page + 1.
    EXPECT_EQ(60, kvw::SetScrollInfo(hwnd, SB_VERT, &info, TRUE));
    EXPECT_EQ(TRUE, kvw::ShowScrollBar(hwnd, SB_VERT, TRUE));
    RECT after{};
    kvw::GetClientRect(hwnd, &after);
    QScrollBar* bar = kvw::windowScrollBar(hwnd, SB_VERT);
    ASSERT_NE(nullptr, bar);
    // Showing the bar takes its width from the right of the client area and nothing from the
    // bottom; the bar sits at the new right edge.
    EXPECT_EQ(before.right - bar->width(), after.right);
    EXPECT_EQ(before.bottom, after.bottom);
    EXPECT_EQ(after.right, bar->x());

    struct Case {
        QAbstractSlider::SliderAction action;
        WORD code;
    };
    const Case cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
        {QAbstractSlider::SliderSingleStepSub, SB_LINEUP},
        {QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
        {QAbstractSlider::SliderPageStepSub, SB_PAGEUP},
        {QAbstractSlider::SliderToMinimum, SB_TOP},
        {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
    };
    // Each action reports its code and then SB_ENDSCROLL, but the position changes only when the
    // window answers with SetScrollInfo.
    for (const Case& c : cases) {
        recorder.messages.clear();
        bar->triggerAction(c.action);
        auto scrolls = recorder.of(WM_VSCROLL);
        ASSERT_EQ(2u, scrolls.size()) << c.code;
        EXPECT_EQ(c.code, LOWORD(scrolls[0].wParam));
        EXPECT_EQ(SB_ENDSCROLL, LOWORD(scrolls[1].wParam));
        // Nobody answered with SetScrollInfo: the bar stays.
        EXPECT_EQ(60, bar->value()) << c.code;
        SCROLLINFO now{sizeof now, SIF_POS, 0, 0, 0, 0, 0};
        kvw::GetScrollInfo(hwnd, SB_VERT, &now);
        EXPECT_EQ(60, now.nPos);
    }
    recorder.messages.clear();
    // A drag reports SB_THUMBTRACK with the position in the high word. GetScrollInfo shows it as
    // the track position while nPos stays 60.
    bar->setSliderDown(true);
    bar->setSliderPosition(20);
    auto tracks = recorder.of(WM_VSCROLL);
    ASSERT_EQ(1u, tracks.size());
    EXPECT_EQ(SB_THUMBTRACK, LOWORD(tracks[0].wParam));
    EXPECT_EQ(20, HIWORD(tracks[0].wParam));
    SCROLLINFO track{sizeof track, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
    kvw::GetScrollInfo(hwnd, SB_VERT, &track);
    EXPECT_EQ(20, track.nTrackPos);
    EXPECT_EQ(60, track.nPos);
    bar->setSliderDown(false);

    // Hiding both bars gives the width back.
    EXPECT_EQ(TRUE, kvw::ShowScrollBar(hwnd, SB_BOTH, FALSE));
    kvw::GetClientRect(hwnd, &after);
    EXPECT_EQ(before.right, after.right);
    // SB_CTL on a window that is no scroll-bar control sets nothing and returns 0.
    EXPECT_EQ(0, kvw::SetScrollInfo(hwnd, SB_CTL, &info, TRUE));
}

TEST_F(CommonControls, ScrollWindowMovesTheChildren) {
    HWND hwnd = parent.getWindowHandle();
    // A progress bar at (10, 20) is the child to move.
    HWND child = make(PROGRESS_CLASSA, 0, 10, 20, 50, 10);
    // Scrolling by (-5, -15) moves it to (5, 5).
    EXPECT_EQ(TRUE, kvw::ScrollWindow(hwnd, -5, -15, nullptr, nullptr));
    EXPECT_EQ(QPoint(5, 5), kvw::widgetOf(child)->pos());
    RECT limited{0, 0, 100, 100};
    // With a scroll rectangle the child is left where it is.
    EXPECT_EQ(TRUE, kvw::ScrollWindow(hwnd, 0, 30, &limited, nullptr));
    EXPECT_EQ(QPoint(5, 5), kvw::widgetOf(child)->pos());
}

TEST_F(CommonControls, DeferredMovesWaitForTheEndOfTheBatch) {
    HWND a = make(PROGRESS_CLASSA, 0, 0, 0, 10, 10, 1);
    HWND b = make(PROGRESS_CLASSA, 0, 0, 20, 10, 10, 2);
    HDWP batch = kvw::BeginDeferWindowPos(2);
    ASSERT_NE(nullptr, batch);
    // Nothing moves until the batch ends.
    batch = kvw::DeferWindowPos(batch, a, nullptr, 50, 60, 70, 80, SWP_NOZORDER);
    // SWP_NOSIZE keeps b at 10×10 and ignores the zero size.
    batch = kvw::DeferWindowPos(batch, b, nullptr, 5, 6, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    ASSERT_NE(nullptr, batch);
    EXPECT_EQ(QRect(0, 0, 10, 10), kvw::widgetOf(a)->geometry());
    EXPECT_EQ(TRUE, kvw::EndDeferWindowPos(batch));
    EXPECT_EQ(QRect(50, 60, 70, 80), kvw::widgetOf(a)->geometry());
    EXPECT_EQ(QRect(5, 6, 10, 10), kvw::widgetOf(b)->geometry());
    // A batch can end only once.
    EXPECT_EQ(FALSE, kvw::EndDeferWindowPos(batch));

    // A window that is gone drops the whole batch.
    HDWP dropped = kvw::BeginDeferWindowPos(2);
    dropped = kvw::DeferWindowPos(dropped, a, nullptr, 1, 1, 1, 1, SWP_NOZORDER);
    kvw::DestroyWindow(b);
    // Deferring a destroyed window returns null, and the whole batch, a's move included, is
    // dropped.
    EXPECT_EQ(nullptr, kvw::DeferWindowPos(dropped, b, nullptr, 1, 1, 1, 1, SWP_NOZORDER));
    EXPECT_EQ(FALSE, kvw::EndDeferWindowPos(dropped));
    EXPECT_EQ(QPoint(50, 60), kvw::widgetOf(a)->pos());
}

TEST_F(CommonControls, SetParentMovesOnlyChildWindows) {
    HWND holder = make(PROGRESS_CLASSA, 0, 100, 100, 100, 100, 1);
    HWND child = make(PROGRESS_CLASSA, 0, 10, 10, 20, 20, 2);
    HWND top = parent.getWindowHandle();
    // Returns the old parent, the fixture window.
    EXPECT_EQ(top, kvw::SetParent(child, holder));
    EXPECT_EQ(holder, kvw::GetParent(child));
    EXPECT_EQ(child, kvw::GetWindow(holder, GW_CHILD));
    EXPECT_EQ(kvw::widgetOf(holder), kvw::widgetOf(child)->parentWidget());
    // The child stays visible under its new parent.
    EXPECT_TRUE(kvw::widgetOf(child)->isVisible());
    EXPECT_EQ(nullptr, kvw::SetParent(holder, child));  // a parent inside its own child
    EXPECT_EQ(nullptr, kvw::SetParent(top, holder));    // a top-level window
    EXPECT_EQ(nullptr, kvw::SetParent(child, nullptr));
    // Destroying the new parent takes the child along.
    kvw::DestroyWindow(holder);
    // The child is destroyed along with its new parent.
    EXPECT_FALSE(kvw::IsWindow(child));
}
