// The common-control objects on real panels: what a program calls and what its panel hears.
#include <QApplication>
#include <QHeaderView>
#include <QImage>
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

#include <cstdio>
#include <string>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/KvControlListView.h"
#include "kvbase/gui/KvControlProgressBar.h"
#include "kvbase/gui/KvControlRebar.h"
#include "kvbase/gui/KvControlStatusbar.h"
#include "kvbase/gui/KvControlTab.h"
#include "kvbase/gui/KvControlToolbar.h"
#include "kvbase/gui/KvControlTrackbar.h"
#include "kvbase/gui/KvImageList.h"
#include "kvbase/gui/KvPanel.h"
#include "kvbase/gui/KvPanelClient.h"
#include "kvbase/gui/platform/KvwImageList.h"
#include "kvbase/gui/platform/KvwListView.h"
#include "kvbase/gui/platform/KvwProgressBar.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwScrollBars.h"
#include "kvbase/gui/platform/KvwStatusBar.h"
#include "kvbase/gui/platform/KvwTabControl.h"
#include "kvbase/gui/platform/KvwToolbar.h"
#include "kvbase/gui/platform/KvwTrackBar.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

namespace {

// All bits set: the tests use it as the "no index" answer, as the "search from the beginning"
// start, and as a status bar edge that reaches the right side.
const KvULong None = static_cast<KvULong>(-1);

// A top-level panel that keeps what reaches onPanelCommand and onPanelNotify.
class TestPanel : public KvPanel {
public:
    // One call as the panel received it; subItem is -1 unless the call is a column-click
    // notification.
    struct Call {
        KvULong id;
        KvULong code;
        KvControl* control;
        int subItem;
    };
    // Kept in arrival order, so a test can check the last entry or filter by code.
    std::vector<Call> commands;
    std::vector<Call> notifications;

    void onPanelCommand(KvULong id, KvULong code, KvControl* control) override {
        commands.push_back(Call{id, code, control, -1});
    }
    long onPanelNotify(KvULong id, KvULong code, KvControl* control,
                       const NMHDR* header) override {
        // The header is read as a list-view notification only for LVN_COLUMNCLICK; for any other
        // code the cast would not be valid, so -1 is stored instead.
        int sub = code == LVN_COLUMNCLICK ? reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem
                                          : -1;
        notifications.push_back(Call{id, code, control, sub});
        // Returning 0 tells the sender the notification was not handled specially.
        return 0;
    }
};

class Controls : public ::testing::Test {
protected:
    // Every test starts with a shown 500x400 panel; processing events first lets the window reach
    // its final geometry before any control measures it.
    void SetUp() override {
        panel.create(nullptr, "panel", &panel, KvWindow::StyleFramed, 0, 0, 500, 400);
        panel.showWindow();
        QApplication::processEvents();
    }
    TestPanel panel;
};

// Geometry in parent coordinates of the Qt widget behind a handle, so tests compare positions
// without the wrapper's own bookkeeping.
QRect geometryOf(HWND window) {
    return kvw::widgetOf(window)->geometry();
}

// Highest number first; the numbers sit behind the item data.
int descending(LPARAM a, LPARAM b, LPARAM data) {
    // Checks that the value given to sortItems reaches the compare unchanged.
    EXPECT_EQ(42, data);
    int x = *reinterpret_cast<const int*>(a);
    int y = *reinterpret_cast<const int*>(b);
    // Reversed subtraction puts higher keys first: for keys 3 and 9 it returns 6, so 9 sorts
    // ahead; equal keys return 0 and keep their order.
    return y - x;
}

} // namespace

TEST_F(Controls, ListViewItemsAsTables) {
    KvControlListView list(&panel, "list", 0, 0, 400, 300, KvControlListView::StyleReportSortable);
    EXPECT_EQ(0u, list.insertColumn(0, 120, "Name", false));
    EXPECT_EQ(1u, list.insertColumn(1, 60, "Size", true));
    // An index past the end appends, so column 9 becomes column 2.
    EXPECT_EQ(2u, list.insertColumn(9, 60, "Kind", false));
    EXPECT_EQ(3u, list.getColumnCount());
    // Removing a column that does not exist changes nothing.
    list.removeColumn(7);
    EXPECT_EQ(3u, list.getColumnCount());
    list.removeColumn(2);
    EXPECT_EQ(2u, list.getColumnCount());

    // Static so the pointers stored as item data stay valid for the whole test; the two 9s give a
    // tie for the sort below.
    static int keys[] = {3, 9, 1, 9, 5};
    const char* names[] = {"delta", "Alpha", "echo", "alpha", "bravo"};
    for (KvULong i = 0; i < 5; i++) {
        EXPECT_EQ(i, list.addItem(i, names[i], reinterpret_cast<LPARAM>(&keys[i])));
        // Column 1 holds the key times 100, e.g. key 3 gives "300".
        list.setItem(i, 1, std::to_string(keys[i] * 100).c_str());
    }
    // Longer than any first guess of a buffer: read whole, with the length set.
    std::string longText(300, 'x');
    longText += "end";
    list.setItem(4, 1, longText.c_str());

    struct Text {
        KvULong item;
        KvULong sub;
        bool found;
        std::string text;
    };
    // A subitem past the columns still counts as found with empty text; a missing item (5, or
    // None) returns false and leaves the string as it was.
    const Text texts[] = {
        {0, 0, true, "delta"}, {0, 1, true, "300"}, {4, 1, true, longText}, {2, 5, true, ""},
        {5, 0, false, "before"}, {None, 0, false, "before"},
    };
    for (const Text& t : texts) {
        KvString s("before");
        EXPECT_EQ(t.found, list.getItemText(t.item, t.sub, s)) << t.item << "/" << t.sub;
        EXPECT_EQ(t.text, s.c_str()) << t.item << "/" << t.sub;
        EXPECT_EQ(t.text.size(), s.length()) << t.item << "/" << t.sub;
    }

    EXPECT_EQ(reinterpret_cast<LPARAM>(&keys[3]), list.getItemData(3));
    // An item that does not exist gives 0 as its data.
    EXPECT_EQ(0, list.getItemData(9));

    struct Search {
        const char* text;
        LPARAM data;
        KvULong start;
        KvULong found;
    };
    // Text search ignores case and matches whole text only ("alp" finds nothing); the search
    // begins after the start index, so "alpha" from 1 finds 3 and from 3 finds none. None as start
    // searches from item 0.
    const Search searches[] = {
        {"ALPHA", 0, None, 1}, {"alpha", 0, 1, 3}, {"alpha", 0, 3, None}, {"alp", 0, None, None},
        {nullptr, reinterpret_cast<LPARAM>(&keys[2]), None, 2},
        {nullptr, reinterpret_cast<LPARAM>(&keys[2]), 2, None},
    };
    for (const Search& s : searches) {
        KvULong got = s.text != nullptr ? list.getItemIdx(s.text, s.start)
                                        : list.getItemIdx(s.data, s.start);
        EXPECT_EQ(s.found, got) << (s.text != nullptr ? s.text : "data") << " after " << s.start;
    }

    // With no argument getItemIdx returns the selected item, None while nothing is selected.
    EXPECT_EQ(None, list.getItemIdx());
    EXPECT_FALSE(list.isSelected());
    list.selectItem(2);
    EXPECT_EQ(2u, list.getItemIdx());
    EXPECT_TRUE(list.isSelected(2));
    EXPECT_FALSE(list.isSelected(1));
    EXPECT_TRUE(list.isSelected());
    // An index past the end reports not selected.
    EXPECT_FALSE(list.isSelected(77));

    struct Neighbour {
        KvULong from;
        KvULong next;
        KvULong prev;
    };
    // In report view neighbours are the adjacent rows; the first has no previous, the last no
    // next, and an index out of range has neither.
    const Neighbour neighbours[] = {{0, 1, None}, {2, 3, 1}, {4, None, 3}, {9, None, None}};
    for (const Neighbour& n : neighbours) {
        EXPECT_EQ(n.next, list.getNextItemIdx(n.from)) << n.from;
        EXPECT_EQ(n.prev, list.getPrevItemIdx(n.from)) << n.from;
    }

    // Sorting follows the compare over item data, highest first, ties in their order; the
    // selection stays with its item.
    list.sortItems(nullptr, 42);
    KvString first;
    list.getItemText(0, 0, first);
    EXPECT_STREQ("delta", first.c_str());
    // Keys 3,9,1,9,5 sort to 9,9,5,3,1, so "Alpha" stays ahead of "alpha" and "echo", selected at
    // index 2 with key 1, ends at index 4.
    list.sortItems(descending, 42);
    std::string order;
    for (KvULong i = 0; i < list.getItemCount(); i++) {
        KvString t;
        list.getItemText(i, 0, t);
        order += std::string(i > 0 ? "," : "") + t.c_str();
    }
    EXPECT_EQ("Alpha,alpha,bravo,delta,echo", order);
    EXPECT_EQ(4u, list.getItemIdx());
    EXPECT_TRUE(list.isSelected(4));

    // Without an index the selected item is removed, here "echo".
    list.removeItem();
    EXPECT_EQ(4u, list.getItemCount());
    EXPECT_EQ(None, list.getItemIdx("echo", None));
    list.removeItem(0);
    // An index past the end is ignored, so only removeItem(0) changed the count.
    list.removeItem(17);
    EXPECT_EQ(3u, list.getItemCount());
    list.removeAll();
    EXPECT_EQ(0u, list.getItemCount());
}

TEST_F(Controls, ListViewHeaderClickReachesThePanelOnlyWhenSortable) {
    KvControlListView sortable(&panel, "sortable", 0, 0, 240, 150,
                               KvControlListView::StyleReportSortable);
    // The second list gets a numeric-looking name; both lists are built the same way so only the
    // style differs.
    KvControlListView plain(&panel, "#1005", 250, 0, 240, 150, KvControlListView::StyleReport);
    for (KvControlListView* l : {&sortable, &plain}) {
        l->insertColumn(0, 100, "Name", false);
        l->insertColumn(1, 100, "Size", true);
        l->addItem(0, "one", 1);
    }
    QApplication::processEvents();
    for (KvControlListView* l : {&sortable, &plain}) {
        auto* tree = static_cast<QTreeWidget*>(kvw::listViewWidget(l->getWindowHandle()));
        ASSERT_NE(nullptr, tree);
        // Both styles are expected to look like a flat single-row-selection table.
        EXPECT_FALSE(tree->rootIsDecorated());
        EXPECT_EQ(QAbstractItemView::SingleSelection, tree->selectionMode());
        EXPECT_EQ(QAbstractItemView::SelectRows, tree->selectionBehavior());
        QHeaderView* h = tree->header();
        // Clicks the middle of the header section of column 1, so the notification should carry
        // subItem 1.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(1) + 5, h->height() / 2));
    }
    std::vector<TestPanel::Call> clicks;
    for (const TestPanel::Call& c : panel.notifications) {
        if (c.code == LVN_COLUMNCLICK) {
            clicks.push_back(c);
        }
    }
    // The plain list's click raises no column-click at all; only the sortable one reaches the
    // panel.
    ASSERT_EQ(1u, clicks.size());
    EXPECT_EQ(&sortable, clicks[0].control);
    EXPECT_EQ(1, clicks[0].subItem);
    // Full-row selection and grid lines are kept with the other bits.
    plain.setExStyle(LVS_EX_GRIDLINES, true);
    // Setting grid lines keeps the full-row bit the list already had, so the result is both bits.
    EXPECT_EQ(static_cast<LRESULT>(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES),
              kvw::SendMessageA(plain.getWindowHandle(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    // Clearing one bit leaves the other untouched.
    plain.setExStyle(LVS_EX_FULLROWSELECT, false);
    EXPECT_EQ(static_cast<LRESULT>(LVS_EX_GRIDLINES),
              kvw::SendMessageA(plain.getWindowHandle(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}

TEST_F(Controls, ListViewIconViewWithALargeImageList) {
    KvImageList large;
    // Three 64x64 images, cut from the one 192-pixel-wide strip below.
    large.create(64, 64, 3);
    QImage strip(192, 64, QImage::Format_ARGB32);
    strip.fill(Qt::darkCyan);
    large.addImage(kvw::createBitmap(strip));
    KvControlListView icons(&panel, "icons", 0, 0, 400, 300, KvControlListView::StyleIcon);
    icons.setImageListLarge(large.getImageListHandle());
    // Items added after this take image 2 unless changed.
    icons.setDefaultImage(2);
    for (KvULong i = 0; i < 6; i++) {
        icons.addItem(i, ("file " + std::to_string(i)).c_str(), static_cast<LPARAM>(i));
    }
    // Index 9 is beyond the three images, so item 5 is expected to show no icon.
    icons.setItemImage(5, 9);
    auto* view = qobject_cast<QListWidget*>(kvw::listViewWidget(icons.getWindowHandle()));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(QListView::IconMode, view->viewMode());
    EXPECT_EQ(QSize(64, 64), view->iconSize());
    EXPECT_FALSE(view->item(0)->icon().isNull());
    EXPECT_TRUE(view->item(5)->icon().isNull());
    // Layout must run before positions of icons can be compared.
    QApplication::processEvents();
    // Neighbours below go by where the icons are shown.
    KvULong below = icons.getNextItemIdx(0);
    ASSERT_NE(None, below);
    EXPECT_GT(view->visualItemRect(view->item(static_cast<int>(below))).top(),
              view->visualItemRect(view->item(0)).bottom());
}

TEST_F(Controls, TabPagesFollowTheTabsAndThePanel) {
    KvControlTab tab(&panel, "tab", KvControlTab::StyleDefault);
    EXPECT_EQ(nullptr, tab.getWindowHandle());  // the creating constructor makes no window
    tab.create(&panel, "tab", KvControlTab::StyleDefault);
    // The panel now owns the tab's placement: the tab fills the panel's 500x400 client area.
    panel.setTabControl(tab);
    EXPECT_EQ(QRect(0, 0, 500, 400), geometryOf(tab.getWindowHandle()));
    EXPECT_EQ(0u, tab.getPage());

    KvWindow pages[3];
    const char* titles[] = {"First", "Second", "Third"};
    for (KvULong i = 0; i < 3; i++) {
        pages[i].create(&panel, titles[i], nullptr, KvWindow::StyleChild, 0, 0, 120, 80);
        EXPECT_EQ(i, tab.addPage(i, titles[i], pages[i].getWindowHandle()));
    }
    // A tab that could not be inserted maps no window.
    EXPECT_EQ(None, tab.addPage(None, "bad", pages[0].getWindowHandle()));
    EXPECT_EQ(nullptr, tab.getContentWindow(None));

    RECT display{0, 0, 500, 400};
    // Asks the tab for its display area inside 500x400; the tests only rely on the resulting top,
    // the height of the tab row.
    kvw::SendMessageA(tab.getWindowHandle(), TCM_ADJUSTRECT, FALSE,
                      reinterpret_cast<LPARAM>(&display));
    const int top = display.top;
    struct Case {
        bool autoFit;
        KvULong offset;
        KvULong page;
        QRect geometry;
    };
    // With autoFit the page fills the display area inset by 2 and ignores the offset; without it
    // the page keeps its size and the offset moves it down, e.g. 25 gives y = top + 27. Page 0 in
    // the last case keeps the 496 width from the first case.
    const Case cases[] = {
        {true, 0, 0, QRect(2, top + 2, 496, 398 - top - 2)},
        {true, 30, 1, QRect(2, top + 2, 496, 398 - top - 2)},
        {false, 0, 2, QRect(2, top + 2, 120, 78)},
        {false, 25, 0, QRect(2, top + 25 + 2, 496, 398 - top - 2 - 2)},
    };
    for (const Case& c : cases) {
        tab.setAutoFit(c.autoFit, c.offset);
        tab.setFocusPage(c.page);
        EXPECT_EQ(c.page, tab.getPage());
        EXPECT_EQ(c.geometry, geometryOf(pages[c.page].getWindowHandle()))
            << c.autoFit << " " << c.offset << " " << c.page;
        EXPECT_EQ(static_cast<LRESULT>(c.page),
                  kvw::SendMessageA(tab.getWindowHandle(), TCM_GETCURSEL, 0, 0));
        for (KvULong p = 0; p < 3; p++) {
            // Exactly one page is visible at a time, the current one.
            EXPECT_EQ(p == c.page, kvw::IsWindowVisible(pages[p].getWindowHandle()) != FALSE);
        }
    }
    // A page without a window: the current one hides, the index is taken anyway.
    tab.setFocusPage(7);
    EXPECT_EQ(7u, tab.getPage());
    EXPECT_FALSE(kvw::IsWindowVisible(pages[0].getWindowHandle()));

    // A user's click on the second tab shows the second page through the panel.
    tab.setAutoFit(true, 0);
    tab.setFocusPage(0);
    QTabBar* bar = kvw::tabControlBar(tab.getWindowHandle());
    // A real click on tab 1 goes through the panel, which switches the shown page just as
    // setFocusPage does.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(1u, tab.getPage());
    EXPECT_TRUE(kvw::IsWindowVisible(pages[1].getWindowHandle()));
    EXPECT_FALSE(kvw::IsWindowVisible(pages[0].getWindowHandle()));

    // The panel's resize takes tab and page along in one batch.
    panel.resizeWindow(600, 450, true);
    // The resize arrives later, so the test waits for the tab width to reach 600 before measuring.
    ASSERT_TRUE(guitest::waitFor([&] { return geometryOf(tab.getWindowHandle()).width() == 600; }));
    RECT area{0, 0, 600, 450};
    kvw::SendMessageA(tab.getWindowHandle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    EXPECT_EQ(QRect(0, 0, 600, 450), geometryOf(tab.getWindowHandle()));
    // The shown page fills the new display area exactly, with no inset, because autoFit was set
    // with offset 0.
    EXPECT_EQ(QRect(area.left, area.top, area.right - area.left, area.bottom - area.top),
              geometryOf(pages[1].getWindowHandle()));

    // calcWindowRect is the display area's way back, from (0, 0).
    RECT outer{};
    // Given a wanted display size of 300x200, the outer rectangle starts at the origin and
    // adjusting it back yields 300x200 again.
    tab.calcWindowRect(300, 200, outer);
    EXPECT_EQ(0, outer.left);
    EXPECT_EQ(0, outer.top);
    RECT back = outer;
    kvw::SendMessageA(tab.getWindowHandle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(300, back.right - back.left);
    EXPECT_EQ(200, back.bottom - back.top);

    // Removing a page leaves its window alone; the pages after it move down with their tabs.
    tab.removePage(0);
    // removePage only drops the tab; the page window still exists.
    EXPECT_TRUE(kvw::IsWindow(pages[0].getWindowHandle()));
    EXPECT_EQ(pages[1].getWindowHandle(), tab.getContentWindow(0));
    EXPECT_EQ(pages[2].getWindowHandle(), tab.getContentWindow(1));
    EXPECT_EQ(nullptr, tab.getContentWindow(2));
    // Inserting at 0 shifts the others up again, so page 2 is back at index 2.
    tab.addPage(0, "again", pages[0].getWindowHandle());
    EXPECT_EQ(pages[0].getWindowHandle(), tab.getContentWindow(0));
    EXPECT_EQ(pages[2].getWindowHandle(), tab.getContentWindow(2));
}

// The current page has no window: the tab's own move is not lost with it.
TEST_F(Controls, PanelResizeWithoutAPageWindowStillFitsTheTab) {
    KvControlTab tab;
    tab.create(&panel, "tab", KvControlTab::StyleDefault);
    panel.setTabControl(tab);
    // A page with no window; the panel's resize must still move the tab.
    tab.addPage(0, "empty", nullptr);
    panel.resizeWindow(420, 330, true);
    ASSERT_TRUE(guitest::waitFor([&] { return geometryOf(tab.getWindowHandle()).width() == 420; }));
    EXPECT_EQ(QRect(0, 0, 420, 330), geometryOf(tab.getWindowHandle()));
}

TEST_F(Controls, ToolbarClickReachesOnPanelCommand) {
    KvImageList images;
    images.create(16, 16, 2);
    QImage strip(32, 16, QImage::Format_ARGB32);
    strip.fill(Qt::blue);
    images.addImage(kvw::createBitmap(strip));
    KvControlToolbar toolbar(&panel, "toolbar", 0, 0, 400, 30);
    toolbar.setImageList(images.getImageListHandle(), nullptr);
    // Image 0 with text; the separator takes no button slot, so only two buttons exist below.
    toolbar.addButton(501, 0, "Start");
    toolbar.addSeparator(8);
    toolbar.addButton(502, 1, "");
    // The expected height is 40 although the toolbar was created 30 high.
    EXPECT_EQ(40u, toolbar.getControlHeight());
    QList<QToolButton*> buttons = kvw::toolbarButtons(toolbar.getWindowHandle());
    ASSERT_EQ(2, buttons.size());
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, buttons[0]->toolButtonStyle());
    // A button with empty text shows only its icon.
    EXPECT_EQ(Qt::ToolButtonIconOnly, buttons[1]->toolButtonStyle());
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    ASSERT_EQ(1u, panel.commands.size());
    EXPECT_EQ(502u, panel.commands[0].id);
    // A toolbar click arrives as a command with BN_CLICKED, the button id and the toolbar as
    // control.
    EXPECT_EQ(static_cast<KvULong>(BN_CLICKED), panel.commands[0].code);
    EXPECT_EQ(&toolbar, panel.commands[0].control);
}

// A picture file opened as a bitmap feeds the toolbar through an image list: each button shows
// its own part of the strip.
TEST_F(Controls, ToolbarButtonsShowABitmapLoadedFromAFile) {
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::red);
    // Right half of the strip is blue, left half stays red, so each button's image is told apart
    // by colour.
    for (int y = 0; y < 16; y++) {
        for (int x = 16; x < 32; x++) {
            strip.setPixel(x, y, qRgb(0, 128, 255));
        }
    }
    const std::string file = ::testing::TempDir() + "toolbar-strip.png";
    ASSERT_TRUE(strip.save(QString::fromStdString(file), "PNG"));
    // The bitmap is loaded from the saved PNG, not built in memory.
    KvBitmap bitmap(file.c_str());
    KvImageList images;
    images.create(16, 16, 2);
    images.addImage(bitmap.getBitmapHandle());
    // A 32-pixel-wide strip at 16x16 per image gives two images.
    EXPECT_EQ(2, kvw::ImageList_GetImageCount(images.getImageListHandle()));

    KvControlToolbar toolbar(&panel, "toolbar", 0, 0, 400, 30);
    toolbar.setImageList(images.getImageListHandle(), nullptr);
    toolbar.addButton(701, 0, "Start");
    toolbar.addButton(702, 1, "Stop");
    QList<QToolButton*> buttons = kvw::toolbarButtons(toolbar.getWindowHandle());
    ASSERT_EQ(2, buttons.size());
    for (int i = 0; i < 2; i++) {
        const QImage icon = buttons[i]->icon().pixmap(16, 16).toImage();
        ASSERT_FALSE(icon.isNull()) << "button " << i;
        // Alpha is forced to full so only the colour is compared; the centre pixel (8, 8) lies
        // well inside each half.
        EXPECT_EQ(i == 0 ? qRgb(255, 0, 0) : qRgb(0, 128, 255), icon.pixel(8, 8) | 0xff000000u)
            << "button " << i;
    }
    std::remove(file.c_str());
}

TEST_F(Controls, RebarMovesTabInsideAndFitsTheWidth) {
    KvControlRebar rebar(&panel, "rebar", 0, 0, 300, 30, 0);
    // The rebar is expected to carry the tool-window extended style.
    EXPECT_NE(0, kvw::GetWindowLongPtrA(rebar.getWindowHandle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // Fields created as children of the rebar; addControl below keeps the rebar as their parent.
    KvControlEdit first(&rebar, "first", 0, 0, 100, 0, KvControlEdit::Style(0), true);
    KvControlEdit second(&rebar, "second", 0, 0, 100, 0, KvControlEdit::Style(0), true);
    KvControlToolbar tools(&rebar, "tools", 0, 0, 120, 30);
    tools.addButton(601, 0, "Run");
    rebar.addControl(first, "Find", 0, 0);
    // The first band takes width and height 0, the others give explicit sizes.
    rebar.addControl(second, nullptr, 150, 24);
    rebar.addControl(tools, nullptr, 120, 30);
    EXPECT_EQ(rebar.getWindowHandle(), kvw::GetParent(first.getWindowHandle()));

    // Places the rebar at y 50 across the panel's full client width, with the height the rebar
    // reports for its bands.
    rebar.adjust(50);
    RECT client{};
    panel.getClientArea(client);
    QRect g = geometryOf(rebar.getWindowHandle());
    EXPECT_EQ(0, g.x());
    EXPECT_EQ(50, g.y());
    EXPECT_EQ(client.right, g.width());
    EXPECT_EQ(kvw::SendMessageA(rebar.getWindowHandle(), RB_GETBARHEIGHT, 0, 0), g.height());

    // The panel must be the active window before keyboard focus can land on a field.
    QApplication::setActiveWindow(kvw::widgetOf(panel.getWindowHandle()));
    first.setFocusWindow(false, false);
    ASSERT_TRUE(guitest::waitFor([&] {
        return kvw::widgetWindow(QApplication::focusWidget()) == first.getWindowHandle();
    }));
    // Return is not the rebar's: the context says no and the focus stays.
    EXPECT_FALSE(rebar.setFocusNextControl(first, true));
    EXPECT_TRUE(rebar.setFocusNextControl(first, false));
    EXPECT_EQ(second.getWindowHandle(), kvw::widgetWindow(QApplication::focusWidget()));
    // Tab in the last tab stop wraps to the first.
    EXPECT_TRUE(rebar.setFocusNextControl(tools, false));
    EXPECT_EQ(first.getWindowHandle(), kvw::widgetWindow(QApplication::focusWidget()));
    // The key itself, as the user presses it, goes the same way.
    kvw::SendMessageA(first.getWindowHandle(), WM_CHAR, VK_TAB, 1);
    EXPECT_EQ(second.getWindowHandle(), kvw::widgetWindow(QApplication::focusWidget()));

    // A button in a band still reaches the panel (as do the fields' own notifications).
    panel.commands.clear();
    QTest::mouseClick(kvw::toolbarButtons(tools.getWindowHandle()).at(0), Qt::LeftButton);
    ASSERT_FALSE(panel.commands.empty());
    EXPECT_EQ(601u, panel.commands.back().id);
    EXPECT_EQ(&tools, panel.commands.back().control);
}

TEST_F(Controls, StatusbarPartsAndPlace) {
    KvControlStatusbar status(&panel, "status", 0, 0, 500, 0, 0);
    // Parts end at 120, 300 and the right edge (None).
    const KvULong edges[] = {120, 300, None};
    status.setParts(3, edges);
    status.setText("left", 0);
    status.setText("right", 2);
    status.adjust();
    RECT client{};
    panel.getClientArea(client);
    QRect g = geometryOf(status.getWindowHandle());
    // QRect::bottom is inclusive, hence the +1; the bar sits on the client area's bottom across
    // its full width.
    EXPECT_EQ(client.bottom, g.bottom() + 1);
    EXPECT_EQ(client.right, g.width());
    struct Case {
        int part;
        int left;
        int right;
        const char* text;
    };
    // Each part starts 2 pixels after the previous edge, e.g. part 1 spans 122 to 300; part 1 got
    // no text.
    const Case cases[] = {{0, 0, 120, "left"}, {1, 122, 300, ""}, {2, 302, client.right, "right"}};
    for (const Case& c : cases) {
        QLabel* label = kvw::statusBarPart(status.getWindowHandle(), c.part);
        ASSERT_NE(nullptr, label);
        EXPECT_EQ(c.left, label->x()) << c.part;
        EXPECT_EQ(c.right, label->geometry().right() + 1) << c.part;
        EXPECT_EQ(c.text, label->text().toStdString());
    }
    // 257 parts are refused: the count stays at the earlier 3.
    std::vector<KvULong> many(257, None);
    status.setParts(257, many.data());
    EXPECT_EQ(3, kvw::SendMessageA(status.getWindowHandle(), SB_GETPARTS, 0, 0));
}

TEST_F(Controls, TrackbarAndProgressRanges) {
    KvControlTrackbar ticks(&panel, "ticks", 0, 0, 200, 30, KvControlTrackbar::StyleTicks);
    KvControlTrackbar plain(&panel, "plain", 0, 40, 200, 30, KvControlTrackbar::StylePlain);
    EXPECT_EQ(QSlider::TicksBelow, kvw::trackBarSlider(ticks.getWindowHandle())->tickPosition());
    EXPECT_EQ(QSlider::NoTicks, kvw::trackBarSlider(plain.getWindowHandle())->tickPosition());
    // 70000 minus 65536 leaves 4464, which the slider takes as its maximum.
    ticks.setRange(0, 70000, 10);  // the maximum is cut to 16 bits: 4464
    QSlider* slider = kvw::trackBarSlider(ticks.getWindowHandle());
    EXPECT_EQ(4464, slider->maximum());
    EXPECT_EQ(10, slider->tickInterval());
    // The tick frequency also becomes the page step.
    EXPECT_EQ(10, slider->pageStep());
    ticks.setPos(123);
    EXPECT_EQ(123, ticks.getPos());
    // A position past the maximum is clamped to 4464.
    ticks.setPos(99999);
    EXPECT_EQ(4464, ticks.getPos());
    // One page step down from 4464 is 10, giving 4454.
    slider->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(4454, ticks.getPos());

    KvControlProgressBar progress(&panel, "progress", 0, 80, 200, 20);
    QProgressBar* bar = kvw::progressBarWidget(progress.getWindowHandle());
    // Each value packs two 16-bit halves; the progress bar takes 5 as low and 50 as high.
    progress.setRange(0x10005, 0x20032);  // 5 .. 50
    progress.setStepSize(20);
    struct Step {
        int after;
    };
    // From 5, steps of 20 give 25 and 45; 65 passes 50 and wraps back by the range width 45 to 20,
    // then 40.
    const Step steps[] = {{25}, {45}, {20}, {40}};
    progress.setPos(5);
    for (const Step& s : steps) {
        progress.nextStep();
        EXPECT_EQ(s.after, bar->value());
    }
}

TEST_F(Controls, PanelClientScrollsThroughItsBars) {
    KvPanelClient client;
    // Content of 300x400; the client starts at that size.
    client.create(&panel, &client, 300, 400);
    EXPECT_EQ(300u, client.getContentWidth());
    EXPECT_EQ(400u, client.getContentHeight());
    EXPECT_EQ(QRect(0, 0, 300, 400), geometryOf(client.getWindowHandle()));
    KvWindow marker;
    // A child at (10, 300) whose position shows how far the content scrolled.
    marker.create(&client, "marker", nullptr, KvWindow::StyleChild, 10, 300, 20, 20);
    marker.showWindow();
    client.showWindow();
    // Smaller than the content in both directions, so both bars appear.
    client.resizeWindow(200, 150, true);
    QApplication::processEvents();
    HWND hwnd = client.getWindowHandle();
    QScrollBar* v = kvw::windowScrollBar(hwnd, SB_VERT);
    QScrollBar* h = kvw::windowScrollBar(hwnd, SB_HORZ);
    ASSERT_NE(nullptr, v);
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(h->isVisible());
    RECT area{};
    kvw::GetClientRect(hwnd, &area);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    kvw::GetScrollInfo(hwnd, SB_VERT, &info);
    EXPECT_EQ(0, info.nMin);
    EXPECT_EQ(400, info.nMax);
    // The range is 0..400 and the page is the visible height, so the furthest position is 400 -
    // page + 1.
    EXPECT_EQ(static_cast<UINT>(area.bottom), info.nPage);
    // The furthest each bar goes.
    const int last = 400 - area.bottom + 1;
    const int lastH = 300 - area.right + 1;

    struct Case {
        QScrollBar* bar;
        QAbstractSlider::SliderAction action;
        int horizontal;
        int vertical;
    };
    // Offsets are the negative scroll position; a single step moves 1, a page step the visible
    // height, and steps past either end are clamped. Horizontal ToMaximum and ToMinimum leave the
    // offset where it was.
    const Case cases[] = {
        {v, QAbstractSlider::SliderSingleStepAdd, 0, -1},
        {v, QAbstractSlider::SliderPageStepAdd, 0, -1 - area.bottom},
        {v, QAbstractSlider::SliderSingleStepSub, 0, -area.bottom},
        {v, QAbstractSlider::SliderToMaximum, 0, -last},
        {v, QAbstractSlider::SliderSingleStepAdd, 0, -last},  // clamped
        {v, QAbstractSlider::SliderToMinimum, 0, 0},
        {v, QAbstractSlider::SliderPageStepSub, 0, 0},
        {h, QAbstractSlider::SliderSingleStepAdd, -1, 0},
        {h, QAbstractSlider::SliderToMaximum, -1, 0},  // no SB_RIGHT for the width
        {h, QAbstractSlider::SliderPageStepAdd, -lastH, 0},  // clamped
        {h, QAbstractSlider::SliderToMinimum, -lastH, 0},    // no SB_LEFT either
        {v, QAbstractSlider::SliderPageStepAdd, -lastH, -area.bottom},
    };
    for (const Case& c : cases) {
        c.bar->triggerAction(c.action);
        EXPECT_EQ(c.horizontal, client.getHorizontalOffset()) << c.action;
        EXPECT_EQ(c.vertical, client.getVerticalOffset()) << c.action;
        // The content moved by the offsets.
        EXPECT_EQ(QPoint(10 + c.horizontal, 300 + c.vertical),
                  geometryOf(marker.getWindowHandle()).topLeft())
            << c.action;
        // The bar's value mirrors the offset with the sign flipped.
        EXPECT_EQ(c.bar == v ? -c.vertical : -c.horizontal, c.bar->value());
    }
    // A drag follows the track position.
    v->setSliderDown(true);
    v->setSliderPosition(33);
    EXPECT_EQ(-33, client.getVerticalOffset());
    v->setSliderDown(false);
    EXPECT_EQ(-33, client.getVerticalOffset());

    // Grown to the content size: back to the origin, bars gone.
    client.resizeWindow(320, 420, true);
    ASSERT_TRUE(guitest::waitFor([&] { return !v->isVisible(); }));
    EXPECT_FALSE(h->isVisible());
    EXPECT_EQ(0, client.getHorizontalOffset());
    EXPECT_EQ(0, client.getVerticalOffset());
    EXPECT_EQ(QPoint(10, 300), geometryOf(marker.getWindowHandle()).topLeft());
}

TEST_F(Controls, PanelClientFillsItsParentWithoutScrolling) {
    KvPanelClient client;
    // Without a content size the client fills its parent and makes no scroll bar.
    client.create(&panel, &client);
    RECT area{};
    panel.getClientArea(area);
    EXPECT_EQ(QRect(0, 0, area.right, area.bottom), geometryOf(client.getWindowHandle()));
    EXPECT_EQ(0u, client.getContentWidth());
    EXPECT_EQ(nullptr, kvw::windowScrollBar(client.getWindowHandle(), SB_VERT));
    // Light grey behind everything.
    client.showWindow();
    QApplication::processEvents();
    QImage shot = kvw::widgetOf(client.getWindowHandle())->grab().toImage();
    // The centre pixel is the client's background, expected to be grey 204.
    EXPECT_EQ(QColor(204, 204, 204), shot.pixelColor(shot.width() / 2, shot.height() / 2));
}

TEST_F(Controls, DemoPanelWithEveryControl) {
    panel.resizeWindow(640, 480, true);
    panel.setColor(RGB(0, 0, 0), RGB(236, 236, 228));
    KvImageList images;
    images.create(16, 16, 4);
    QImage strip(64, 16, QImage::Format_ARGB32);
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow};
    for (int i = 0; i < 4; i++) {
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                // Each image is a filled circle of squared radius below 40 around (8, 8) on a
                // transparent background, one colour per image.
                bool inside = (x - 8) * (x - 8) + (y - 8) * (y - 8) < 40;
                strip.setPixelColor(i * 16 + x, y, inside ? colours[i] : QColor(0, 0, 0, 0));
            }
        }
    }
    images.addImage(kvw::createBitmap(strip));

    KvControlRebar rebar(&panel, "rebar", 0, 0, 640, 40, 0);
    rebar.setColor(RGB(0, 0, 0), RGB(220, 226, 236));
    KvControlToolbar toolbar(&rebar, "toolbar", 0, 0, 300, 30);
    toolbar.setImageList(images.getImageListHandle(), nullptr);
    toolbar.addButton(1, 0, "Start");
    toolbar.addButton(2, 1, "Stop");
    toolbar.addSeparator(10);
    toolbar.addButton(3, 2, "");
    KvControlTrackbar speed(&rebar, "speed", 0, 0, 160, 28, KvControlTrackbar::StyleTicks);
    speed.setRange(0, 20, 2);
    speed.setPos(12);
    rebar.addControl(toolbar, "Tools", 300, 32);
    rebar.addControl(speed, "Speed", 160, 28);

    KvControlProgressBar progress(&rebar, "progress", 0, 0, 120, 16);
    progress.setRange(0, 100);
    progress.setPos(65);
    rebar.addControl(progress, "Load", 120, 16);
    rebar.adjust(0);
    // The rebar's height after adjust sets where the client area begins.
    const int top = static_cast<int>(rebar.getWindowHeight());

    // The pages live in a client panel that keeps its tab control at its size.
    KvPanelClient area;
    area.create(&panel, &area);
    // Leaves 24 pixels at the bottom for the status bar.
    area.setWindowPos(0, top, 640, 480 - top - 24, true);
    area.showWindow();
    KvControlTab tab(&area, "tab", KvControlTab::StyleDefault);
    tab.create(&area, "tab", KvControlTab::StyleDefault);
    area.setTabControl(tab);
    KvControlListView list(&area, "list", 0, 0, 100, 100, KvControlListView::StyleReportSortable);
    list.setImageListSmall(images.getImageListHandle());
    list.insertColumn(0, 180, "Name", false);
    list.insertColumn(1, 90, "Size", true);
    list.insertColumn(2, 120, "Kind", false);
    const char* files[] = {"index.html", "style.css", "logo.png", "report.php"};
    const char* sizes[] = {"4 KB", "12 KB", "31 KB", "2 KB"};
    const char* kinds[] = {"Page", "Style sheet", "Image", "Script"};
    for (KvULong i = 0; i < 4; i++) {
        // The default image is set before each item so each row shows its own circle.
        list.setDefaultImage(static_cast<int>(i));
        list.addItem(i, files[i], static_cast<LPARAM>(i));
        list.setItem(i, 1, sizes[i]);
        list.setItem(i, 2, kinds[i]);
    }
    list.setExStyle(LVS_EX_GRIDLINES, true);
    list.selectItem(1);
    KvControlListView icons(&area, "icons", 0, 0, 100, 100, KvControlListView::StyleIcon);
    icons.setImageListLarge(images.getImageListHandle());
    for (KvULong i = 0; i < 4; i++) {
        icons.setDefaultImage(static_cast<int>(i));
        icons.addItem(i, files[i], static_cast<LPARAM>(i));
    }
    tab.addPage(0, "Files", list.getWindowHandle());
    tab.addPage(1, "Icons", icons.getWindowHandle());
    // The icons page starts hidden; setFocusPage(0) shows the list page.
    icons.hideWindow();
    tab.setFocusPage(0);

    KvControlStatusbar status(&panel, "status", 0, 0, 640, 0, 0);
    const KvULong edges[] = {200, 400, static_cast<KvULong>(-1)};
    status.setParts(3, edges);
    status.setText("Serving 127.0.0.1:8080", 0);
    status.setText("4 files", 1);
    status.setText("Ready", 2);
    status.adjust();
    QApplication::processEvents();

    QImage shot = kvw::widgetOf(panel.getWindowHandle())->grab().toImage();
    // The screenshot is written into the build directory so it can be looked at after the run.
    QString path = QString::fromUtf8(OSTREL_BINARY_DIR) + QStringLiteral("/controls-demo.png");
    ASSERT_TRUE(shot.save(path));
    // Something was drawn: the list's selection, the panel's colour and more.
    QSet<QRgb> seen;
    // Sampling every fourth pixel; more than 20 distinct colours show that the controls were
    // actually drawn.
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4) {
            seen.insert(shot.pixel(x, y));
        }
    }
    EXPECT_GT(seen.size(), 20);
    std::printf("demo: %s\n", path.toUtf8().constData());
}
