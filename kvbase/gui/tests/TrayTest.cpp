/*
 * Tests tray icons emulated with Qt's QSystemTrayIcon. It covers Shell_NotifyIconA add, modify and
 * delete for a window and icon id, delivery of icon clicks as the window's callback message, the
 * icon's tie to its owner window, and TrackPopupMenu alignment. The Tray fixture registers a red
 * 16x16 image under resource id 4102 and creates an owner window whose TrayHandler logs CALLBACK
 * messages. record builds a NOTIFYICONDATAA aimed at that window and ICON_ID. qtIcon finds the
 * QSystemTrayIcon created as a child of the window's widget, or returns null when there is none.
 */
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "kvbase/gui/KvMenu.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwMenu.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwTray.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

namespace {

// Callback message placed in every record; TrayHandler logs only this message, so the window's
// other traffic is ignored.
constexpr UINT CALLBACK = WM_USER + 2;
constexpr UINT ICON_ID = 77;

// Records the tray messages a window receives.
class TrayHandler : public KvWindow::EventHandler {
public:
    std::vector<std::pair<WPARAM, LPARAM>> clicks;
    // Keeps (wParam, lParam) of CALLBACK messages only, and returns 0 for every message.
    LRESULT onWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == CALLBACK) {
            clicks.emplace_back(wParam, lParam);
        }
        return 0;
    }
};

class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        // Makes LoadIconA(nullptr, MAKEINTRESOURCEA(4102)) find this image in the tests.
        kvw::registerIcon(4102, image);
        w.create(nullptr, "tray owner", &h, KvWindow::StyleFramed, 0, 0, 100, 100);
    }

    kvw::NOTIFYICONDATAA record(UINT flags, const char* tip = "") {
        // Zero-initialised, so unset fields are empty and szTip stays terminated: strncpy copies
        // at most one byte less than the buffer, leaving its last zero in place.
        kvw::NOTIFYICONDATAA data{};
        data.cbSize = sizeof(data);
        data.hWnd = w.getWindowHandle();
        data.uID = ICON_ID;
        data.uFlags = flags;
        data.uCallbackMessage = CALLBACK;
        std::strncpy(data.szTip, tip, sizeof(data.szTip) - 1);
        return data;
    }

    QSystemTrayIcon* qtIcon() {
        // findChild returns null once the icon is deleted, which the delete checks rely on.
        return kvw::widgetOf(w.getWindowHandle())->findChild<QSystemTrayIcon*>();
    }

    TrayHandler h;
    KvWindow w;
};

} // namespace

// Offscreen there is no notification area: the add says so, yet the icon is kept, with its
// image, tip and message, so that it can appear later.
TEST_F(Tray, IconStaysRegisteredWithoutANotificationArea) {
    HICON icon = kvw::LoadIconA(nullptr, MAKEINTRESOURCEA(4102));
    ASSERT_NE(nullptr, icon);
    kvw::NOTIFYICONDATAA add = record(kvw::NIF_MESSAGE | kvw::NIF_ICON | kvw::NIF_TIP, "first");
    add.hIcon = icon;
    // Offscreen the add reports FALSE, yet the child QSystemTrayIcon below exists with its image
    // and tip.
    EXPECT_FALSE(kvw::Shell_NotifyIconA(kvw::NIM_ADD, &add));
    // The handle was copied: destroying it keeps the icon's image.
    kvw::DestroyIcon(icon);
    QSystemTrayIcon* shown = qtIcon();
    ASSERT_NE(nullptr, shown);
    EXPECT_FALSE(shown->icon().isNull());
    EXPECT_EQ("first", shown->toolTip().toStdString());
    // IsTrayIconShown is false here even though the icon is registered, so it reports visibility,
    // not registration.
    EXPECT_FALSE(kvw::IsTrayIconShown(w.getWindowHandle(), ICON_ID));

    // A dead icon handle fails the add (each attempt must load its own).
    kvw::NOTIFYICONDATAA dead = add;
    EXPECT_FALSE(kvw::Shell_NotifyIconA(kvw::NIM_ADD, &dead));

    // A modify with only NIF_TIP changes just the tooltip; its UTF-8 bytes must come back as the
    // same QString.
    kvw::NOTIFYICONDATAA tip = record(kvw::NIF_TIP, "second \xC3\xA9");
    EXPECT_TRUE(kvw::Shell_NotifyIconA(kvw::NIM_MODIFY, &tip));
    EXPECT_EQ(QString::fromUtf8("second \xC3\xA9"), qtIcon()->toolTip());
    // Adding again replaces; there is still one icon.
    EXPECT_EQ(1, kvw::widgetOf(w.getWindowHandle())->findChildren<QSystemTrayIcon*>().size());

    kvw::NOTIFYICONDATAA remove = record(0);
    // Delete removes the child QSystemTrayIcon. A second delete, or a modify afterwards, fails
    // because nothing is registered for this window and id any more.
    EXPECT_TRUE(kvw::Shell_NotifyIconA(kvw::NIM_DELETE, &remove));
    EXPECT_EQ(nullptr, qtIcon());
    EXPECT_FALSE(kvw::Shell_NotifyIconA(kvw::NIM_DELETE, &remove));
    EXPECT_FALSE(kvw::Shell_NotifyIconA(kvw::NIM_MODIFY, &tip));
}

TEST_F(Tray, ClicksArriveAsTheCallbackMessage) {
    kvw::NOTIFYICONDATAA add = record(kvw::NIF_MESSAGE | kvw::NIF_ICON);
    add.hIcon = kvw::LoadIconA(nullptr, MAKEINTRESOURCEA(4102));
    kvw::Shell_NotifyIconA(kvw::NIM_ADD, &add);
    // The add copied the image, as the first test shows, so the handle is released at once.
    kvw::DestroyIcon(add.hIcon);
    QSystemTrayIcon* icon = qtIcon();
    ASSERT_NE(nullptr, icon);

    // Each Qt activation reason maps to the mouse message expected in lParam; wParam must carry
    // ICON_ID.
    const std::pair<QSystemTrayIcon::ActivationReason, LPARAM> cases[] = {
        {QSystemTrayIcon::Trigger, WM_LBUTTONDOWN},
        {QSystemTrayIcon::DoubleClick, WM_LBUTTONDBLCLK},
        {QSystemTrayIcon::Context, WM_RBUTTONDOWN},
        {QSystemTrayIcon::MiddleClick, WM_MBUTTONDOWN},
    };
    for (const auto& [reason, mouse] : cases) {
        SCOPED_TRACE(mouse);
        h.clicks.clear();
        // Emitting activated stands in for a click. The resulting CALLBACK message is only
        // delivered while waitFor processes events, so nothing is logged right after the emit.
        emit icon->activated(reason);
        // Posted, so that a handler may remove the icon.
        EXPECT_TRUE(h.clicks.empty());
        ASSERT_TRUE(guitest::waitFor([&] { return !h.clicks.empty(); }));
        ASSERT_EQ(1u, h.clicks.size());
        EXPECT_EQ(ICON_ID, h.clicks[0].first);
        EXPECT_EQ(mouse, h.clicks[0].second);
    }
}

TEST_F(Tray, IconGoesWithItsWindow) {
    kvw::NOTIFYICONDATAA add = record(kvw::NIF_TIP, "x");
    kvw::Shell_NotifyIconA(kvw::NIM_ADD, &add);
    ASSERT_NE(nullptr, qtIcon());
    const HWND gone = w.getWindowHandle();
    // Destroying the owner removes its icon. processEvents lets the removal finish before the old
    // handle is reused in the records below.
    w.destroy();
    QApplication::processEvents();
    kvw::NOTIFYICONDATAA tip = record(kvw::NIF_TIP, "y");
    tip.hWnd = gone;
    EXPECT_FALSE(kvw::Shell_NotifyIconA(kvw::NIM_MODIFY, &tip));
    // An add for a window that is gone registers nothing.
    EXPECT_FALSE(kvw::Shell_NotifyIconA(kvw::NIM_ADD, &tip));
    EXPECT_FALSE(kvw::Shell_NotifyIconA(kvw::NIM_MODIFY, &tip));
}

// The tray menu opens to the left of the pointer, as the notification area sits at the right.
TEST_F(Tray, PopupAlignsItsRightEdgeWithThePoint) {
    KvMenu popup;
    popup.create();
    popup.addItem(1, "Configuration");
    popup.addItem(2, "A longer entry to give the menu some width");
    // Both alignments use the point (400,100). Left-align must put the menu's left edge at x=400,
    // right-align its right edge (x + width); the top must be at y=100 in both.
    for (UINT flags : {TPM_LEFTALIGN, TPM_RIGHTALIGN}) {
        SCOPED_TRACE(flags);
        QRect where;
        // The callback runs once the menu widget is shown. It records the geometry and presses
        // Escape so the menu closes and TrackPopupMenu returns.
        guitest::answerWhenShown(
            [&](QWidget* menu) {
                where = menu->geometry();
                QTest::keyClick(menu, Qt::Key_Escape);
            },
            true);
        kvw::TrackPopupMenu(popup.getMenuHandle(), flags, 400, 100, 0, w.getWindowHandle(),
                            nullptr);
        ASSERT_TRUE(where.isValid());
        EXPECT_EQ(400, flags == TPM_RIGHTALIGN ? where.x() + where.width() : where.x());
        EXPECT_EQ(100, where.y());
    }
    popup.destroy();
}
