#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvMenu.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwMenu.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

namespace {

// Records the commands a window receives.
class CommandHandler : public KvWindow::EventHandler {
public:
    std::vector<int> commands;
    LRESULT onWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_COMMAND) {
            commands.push_back(LOWORD(wParam));
        }
        return 0;
    }
};

struct ActionState {
    std::string text;
    bool enabled;
    bool checked;
};

std::vector<ActionState> states(QMenu* menu) {
    std::vector<ActionState> out;
    for (QAction* a : menu->actions()) {
        out.push_back({a->text().toStdString(), a->isEnabled(), a->isChecked()});
    }
    return out;
}

} // namespace

// The tray's way: a submenu of a menu, shown as a popup and answered by keys; the choice
// reaches the window as WM_COMMAND.
TEST(Menu, PopupAnsweredByKeyPostsTheId) {
    CommandHandler h;
    KvWindow w;
    w.create(nullptr, "menu owner", &h, KvWindow::StyleFramed, 0, 0, 100, 100);
    KvMenu bar, popup;
    bar.create();
    popup.create();
    popup.addItem(10, "Open");
    popup.addItem(11, "Greyed");
    popup.addSeparator();
    popup.addItem(12, "Checked");
    popup.addItem(13, "Exit");
    popup.setItemActive(11, false);
    popup.setItemChecked(12, true);
    bar.addSubMenu(popup.getMenuHandle(), "Tray");
    HMENU sub = kvw::GetSubMenu(bar.getMenuHandle(), 0);
    ASSERT_EQ(popup.getMenuHandle(), sub);

    std::vector<ActionState> shown;
    guitest::answerWhenShown(
        [&](QWidget* menu) {
            shown = states(static_cast<QMenu*>(menu));
            // Down, Down: the greyed item and the separator are skipped.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        },
        true);
    EXPECT_TRUE(kvw::TrackPopupMenu(sub, TPM_RIGHTBUTTON, 10, 10, 0, w.getWindowHandle(), nullptr));
    ASSERT_EQ(5u, shown.size());
    EXPECT_TRUE(shown[0].enabled);
    EXPECT_FALSE(shown[1].enabled);
    EXPECT_TRUE(shown[3].checked);
    EXPECT_FALSE(shown[4].checked);
    // Posted: it arrives through the queue.
    EXPECT_TRUE(h.commands.empty());
    ASSERT_TRUE(guitest::waitFor([&] { return !h.commands.empty(); }));
    EXPECT_EQ((std::vector<int>{12}), h.commands);

    // Escape chooses nothing.
    h.commands.clear();
    guitest::answerWhenShown([](QWidget* menu) { QTest::keyClick(menu, Qt::Key_Escape); }, true);
    EXPECT_FALSE(kvw::TrackPopupMenu(sub, 0, 10, 10, 0, w.getWindowHandle(), nullptr));
    QApplication::processEvents();
    EXPECT_TRUE(h.commands.empty());
    popup.removeItem(10);
    bar.destroy();
    // The submenu went with the menu it was part of.
    EXPECT_FALSE(kvw::IsMenu(sub));
    popup.destroy();
}

TEST(Menu, OwnershipAndItems) {
    // Created twice: the first handle stays.
    KvMenu m;
    m.create();
    HMENU first = m.getMenuHandle();
    m.create();
    EXPECT_EQ(first, m.getMenuHandle());

    // Destroy order both ways: the parent first takes the submenu along; the submenu first
    // leaves the parent a dead entry that is skipped.
    for (bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst);
        KvMenu parent, child;
        parent.create();
        child.create();
        child.addItem(1, "x");
        parent.addSubMenu(child.getMenuHandle(), "child");
        HMENU ch = child.getMenuHandle();
        if (parentFirst) {
            parent.destroy();
            EXPECT_FALSE(kvw::IsMenu(ch));
            child.destroy();
        } else {
            child.destroy();
            EXPECT_EQ(nullptr, kvw::GetSubMenu(parent.getMenuHandle(), 0));
            std::unique_ptr<QMenu> q(kvw::buildMenu(parent.getMenuHandle(), nullptr));
            ASSERT_TRUE(q != nullptr);
            parent.destroy();
        }
        EXPECT_EQ(nullptr, parent.getMenuHandle());
    }

    // removeItem of a submenu's item, unknown ids, and a removed submenu that stays alive.
    KvMenu top, sub;
    top.create();
    sub.create();
    sub.addItem(7, "seven");
    top.addItem(1, "one");
    top.addSubMenu(sub.getMenuHandle(), "sub");
    top.setItemChecked(7, true);
    EXPECT_EQ(static_cast<int>(MF_CHECKED), kvw::CheckMenuItem(sub.getMenuHandle(), 7, 0));
    EXPECT_EQ(-1, kvw::EnableMenuItem(top.getMenuHandle(), 99, MF_GRAYED));
    top.setItemActive(99, false);
    top.removeItem(99);
    EXPECT_EQ(2, kvw::GetMenuItemCount(top.getMenuHandle()));
    EXPECT_TRUE(kvw::RemoveMenu(top.getMenuHandle(), 1, MF_BYPOSITION));
    EXPECT_EQ(1, kvw::GetMenuItemCount(top.getMenuHandle()));
    top.destroy();
    EXPECT_TRUE(kvw::IsMenu(sub.getMenuHandle()));
    sub.removeItem(7);
    EXPECT_EQ(0, kvw::GetMenuItemCount(sub.getMenuHandle()));

    // A copy shares the handle; after one destroyed it, the other's calls do nothing.
    KvMenu a;
    a.create();
    KvMenu b(a);
    a.destroy();
    b.addItem(1, "late");
    EXPECT_EQ(-1, kvw::GetMenuItemCount(b.getMenuHandle()));
    b.destroy();

    // Check-mark bitmaps show as the item's icon in the state they belong to.
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    HBITMAP checkedMark = kvw::createBitmap(img);
    KvMenu marks;
    marks.create();
    marks.addItem(5, "marked", checkedMark, nullptr);
    std::unique_ptr<QMenu> q(kvw::buildMenu(marks.getMenuHandle(), nullptr));
    EXPECT_TRUE(q->actions()[0]->icon().isNull());
    marks.setItemChecked(5, true);
    q.reset(kvw::buildMenu(marks.getMenuHandle(), nullptr));
    EXPECT_FALSE(q->actions()[0]->icon().isNull());
    kvw::DeleteObject(checkedMark);
}

// A window's menu bar sends the chosen id.
TEST(Menu, MenuBar) {
    CommandHandler h;
    KvWindow w;
    w.create(nullptr, "bar", &h, KvWindow::StyleFramed, 0, 0, 200, 100);
    KvMenu bar, file;
    bar.create();
    file.create();
    file.addItem(21, "Quit");
    bar.addSubMenu(file.getMenuHandle(), "File");
    w.setMenu(bar.getMenuHandle());
    w.redrawMenu();
    EXPECT_EQ(bar.getMenuHandle(), kvw::GetMenu(w.getWindowHandle()));
    QMenuBar* menuBar = kvw::widgetOf(w.getWindowHandle())->findChild<QMenuBar*>();
    ASSERT_NE(nullptr, menuBar);
    ASSERT_EQ(1, menuBar->actions().size());
    QMenu* fileMenu = menuBar->actions()[0]->menu();
    ASSERT_NE(nullptr, fileMenu);
    fileMenu->actions()[0]->trigger();
    ASSERT_TRUE(guitest::waitFor([&] { return !h.commands.empty(); }));
    EXPECT_EQ((std::vector<int>{21}), h.commands);
}
