/*
 * Tests the layer that builds Qt dialogs from Win32-style templates given in dialog units, and the
 * keyboard navigation the program's message loop adds to them. The suite registers two shared
 * templates once; some tests register their own ids as well. Each test creates a TestDialog from a
 * template id and shows it modal or not. It then checks the result through the kvw Win32-style
 * calls and through the Qt widget behind each handle, which widgetOf gives. Key presses are sent
 * with QTest inside guitest::insideLoop, and the commands they cause are compared as "id/code"
 * strings collected in d.events.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QLabel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/DialogTestSupport.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvSystem.h"

using guitest::TestDialog;

namespace {

// Base frame for every template here: caption, system menu and modal frame but no sizing frame, so
// a window built from it has a fixed size and only a close box.
const DWORD Framed = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// The frame and the texts of the program's main dialog.
const uintptr_t MainLike = 9101;
// Two edits, a label, a push button, a disabled edit, a check box.
const uintptr_t Keys = 9102;

// Coordinates are dialog units. Items with id -1 are static labels that no test looks up by id.
void registerTemplates() {
    // No WS_VISIBLE, so the dialog is created hidden, and DS_CENTER centres it. 262 x 126 units
    // become 459 x 205 pixels with base units 7 x 13.
    guitest::registerTemplate(
        MainLike, Framed | DS_CENTER, 262, 126,
        {{-1, "STATIC", "Webserver Host / IP", 7, 7, 66, 8, SS_LEFT, 0},
         {1002, "EDIT", "", 7, 18, 102, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
         {-1, "STATIC", "Port", 115, 7, 14, 8, SS_LEFT, 0},
         {-1, "STATIC", "Document Path", 7, 39, 50, 8, SS_LEFT, 0},
         {1010, "BUTTON", "...", 225, 50, 30, 14, WS_TABSTOP, 0},
         {1009, "BUTTON", "Start automatically when System starts up (no NT-Service!)", 8, 73,
          206, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
         {1001, "BUTTON", "Start", 7, 104, 50, 14, WS_TABSTOP, 0},
         {1008, "BUTTON", "Stop", 62, 104, 50, 14, WS_TABSTOP, 0}});
    // Tab order follows template order: 101, 102, 103, then 105, because 104 is disabled and the
    // label has no WS_TABSTOP.
    guitest::registerTemplate(
        Keys, Framed | WS_VISIBLE, 200, 100,
        {{101, "EDIT", "one", 5, 5, 80, 14, WS_BORDER | WS_TABSTOP, 0},
         {-1, "STATIC", "label", 5, 22, 80, 8, SS_LEFT, 0},
         {102, "EDIT", "two", 5, 32, 80, 14, WS_BORDER | WS_TABSTOP, 0},
         {103, "BUTTON", "Go", 5, 50, 40, 14, WS_TABSTOP, 0},
         {104, "EDIT", "off", 5, 68, 80, 14, WS_BORDER | WS_TABSTOP | WS_DISABLED, 0},
         {105, "BUTTON", "check", 90, 5, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0}});
}

class DialogManager : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so every test can use MainLike and Keys.
    static void SetUpTestSuite() { registerTemplates(); }
};

} // namespace

// Dialog units become pixels through the font's base units: 7 x 13 for "MS Shell Dlg" 8.
TEST_F(DialogManager, TemplateGeometry) {
    int bx = 0;
    int by = 0;
    // The base units come back through the two out-parameters and drive every conversion checked
    // below.
    kvw::dialogBaseUnits("MS Shell Dlg", 8, bx, by);
    ASSERT_EQ(7, bx);
    ASSERT_EQ(13, by);

    TestDialog d(MainLike);
    // A non-modal show is expected to return 1.
    ASSERT_EQ(1, d.show(false));
    HWND h = d.getWindowHandle();
    RECT client{};
    kvw::GetClientRect(h, &client);
    // Width 262 * 7 / 4 = 458.5 and height 126 * 13 / 8 = 204.75, each rounded to the nearest
    // pixel.
    EXPECT_EQ(459, client.right);
    EXPECT_EQ(205, client.bottom);

    struct Case {
        int id;
        QRect pixels;
    };
    // Same conversion per item. For 1010, x = 225 * 7 / 4 = 393.75 gives 394, y = 50 * 13 / 8 =
    // 81.25 gives 81, and width 30 * 7 / 4 = 52.5 gives 53.
    const Case cases[] = {
        {1002, QRect(12, 29, 179, 23)},
        {1010, QRect(394, 81, 53, 23)},
        {1009, QRect(14, 119, 361, 16)},
        {1001, QRect(12, 169, 88, 23)},
        {1008, QRect(109, 169, 88, 23)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pixels, d.widget(c.id)->geometry()) << c.id;
    }
    // No WS_VISIBLE: created hidden, items ready to show with it.
    EXPECT_FALSE(kvw::IsWindowVisible(h));
    // The item keeps the WS_VISIBLE its template gives it even while the dialog itself is hidden.
    EXPECT_NE(0, kvw::GetWindowLongPtrA(d.item(1002), GWL_STYLE) & WS_VISIBLE);
    // DS_CENTER: centred on the screen's available area.
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget* w = kvw::widgetOf(h);
    // Integer division, so an odd leftover pixel goes to the right and bottom.
    EXPECT_EQ(QPoint(area.x() + (area.width() - 459) / 2, area.y() + (area.height() - 205) / 2),
              w->pos());
    // Every text fits its item in the dialog's font.
    d.showWindow();
    // Counts the measured items so the check cannot pass by measuring none.
    int texts = 0;
    // Walks the sibling chain of the dialog's children in creation order.
    for (HWND c = kvw::GetWindow(h, GW_CHILD); c != nullptr; c = kvw::GetWindow(c, GW_HWNDNEXT)) {
        // The widget behind an item's handle holds the real Qt control as its direct child. Only
        // labels and buttons carry text worth measuring; edits are skipped.
        QWidget* inner = kvw::widgetOf(c)->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (qobject_cast<QLabel*>(inner) == nullptr && qobject_cast<QAbstractButton*>(inner) == nullptr) {
            continue;
        }
        texts++;
        QString text = inner->property("text").toString();
        int need = QFontMetrics(inner->font()).horizontalAdvance(text);
        // A check box also needs room for its indicator and the gap before the label.
        if (qobject_cast<QCheckBox*>(inner) != nullptr) {
            need += inner->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                    inner->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        }
        EXPECT_LE(need, inner->width()) << text.toStdString();
    }
    // Three labels plus "...", the check box, Start and Stop.
    EXPECT_EQ(7, texts);
    // The rectangle of edit 1002 in dialog units maps to the same left and top as its geometry
    // above: 7 becomes 12 and 18 becomes 29.
    RECT r{7, 18, 109, 32};
    ASSERT_TRUE(kvw::MapDialogRect(h, &r));
    EXPECT_EQ(12, r.left);
    EXPECT_EQ(29, r.top);
}

// The frame's styles decide what the user may do with the window: without a sizing frame its
// size is the template's (the program may still change it), and only the boxes asked for show.
TEST_F(DialogManager, FrameStylesGiveSizeAndButtons) {
    struct Case {
        uintptr_t id;
        DWORD style;
        bool fixed;
        bool minimise;
        bool maximise;
    };
    // Each case registers its own id. Only WS_THICKFRAME lifts the fixed size, and each box flag
    // maps to its Qt hint.
    const Case cases[] = {
        {9111, Framed, true, false, false},
        {9112, Framed | WS_MINIMIZEBOX, true, true, false},
        {9113, Framed | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        guitest::registerTemplate(c.id, c.style, 100, 50,
                                  {{1, "EDIT", "", 5, 5, 80, 14, WS_BORDER | WS_TABSTOP, 0}});
        TestDialog d(c.id);
        d.show(false);
        QWidget* w = kvw::widgetOf(d.getWindowHandle());
        ASSERT_NE(nullptr, w);
        // Fixed means the minimum and maximum sizes are both pinned to the current size.
        EXPECT_EQ(c.fixed, w->minimumSize() == w->size() && w->maximumSize() == w->size());
        EXPECT_TRUE(w->windowFlags().testFlag(Qt::CustomizeWindowHint));
        EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_EQ(c.minimise, w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_EQ(c.maximise, w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(Qt::Dialog, w->windowType());

        // Programmatic resizes succeed even on fixed windows; afterwards a fixed window is pinned
        // again to its new size.
        kvw::SetWindowPos(d.getWindowHandle(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(QSize(300, 200), w->size());
        kvw::MoveWindow(d.getWindowHandle(), 10, 10, 320, 210, FALSE);
        EXPECT_EQ(QSize(320, 210), w->size());
        EXPECT_EQ(c.fixed, w->minimumSize() == w->size() && w->maximumSize() == w->size());
    }
}

// WS_VISIBLE in the template shows the dialog at creation, and activation focuses the first tab
// stop. An id no item has gives a null handle.
TEST_F(DialogManager, VisibleTemplateShowsAndFocusesTheFirstTabStop) {
    TestDialog d(Keys);
    d.show(false);
    EXPECT_TRUE(kvw::IsWindowVisible(d.getWindowHandle()));
    guitest::activate(d.getWindowHandle());
    EXPECT_EQ(d.item(101), guitest::focusWindow());
    EXPECT_EQ(101, kvw::GetDlgCtrlID(d.item(101)));
    EXPECT_EQ(nullptr, d.item(999));
}

// 9199 is never registered and 9103 names an item class that does not exist. Both modes must throw
// a KvDialogException with id -1 and leave no handle and no events, not even "create".
TEST_F(DialogManager, UnknownTemplateOrItemClassFails) {
    guitest::registerTemplate(9103, Framed, 50, 50,
                              {{1, "EDIT", "", 0, 0, 10, 10, 0, 0},
                               {2, "NoSuchClass", "", 0, 0, 10, 10, 0, 0}});
    struct Case {
        KvULong id;
        bool modal;
        const char* message;
    };
    const Case cases[] = {
        {9199, false, "Cannot create non modal dialog."},
        {9199, true, "Cannot create modal dialog."},
        {9103, false, "Cannot create non modal dialog."},
        {9103, true, "Cannot create modal dialog."},
    };
    for (const Case& c : cases) {
        TestDialog d(c.id);
        try {
            d.show(c.modal);
            ADD_FAILURE() << c.id << " shown";
        } catch (const KvDialogException& e) {
            EXPECT_STREQ(c.message, e.getMessage().c_str());
            EXPECT_EQ(-1, e.getId());
        }
        EXPECT_EQ(nullptr, d.getWindowHandle());
        EXPECT_TRUE(d.events.empty());
    }
}

// (focus, key) → focus afterwards and the commands sent, inside the program's message loop.
TEST_F(DialogManager, KeyboardNavigation) {
    TestDialog d(Keys);
    d.show(false);
    HWND h = d.getWindowHandle();
    guitest::activate(h);
    struct Case {
        int focus;
        int key;
        Qt::KeyboardModifiers mods;
        int focusAfter;
        std::vector<std::string> events;
    };
    // Return on push button 103 sends its own id. Return elsewhere sends 1 and Escape sends 2, the
    // standard IDOK and IDCANCEL. Shift+Tab and Backtab both step backwards and wrap.
    const Case cases[] = {
        {101, Qt::Key_Tab, Qt::NoModifier, 102, {}},
        {102, Qt::Key_Tab, Qt::NoModifier, 103, {}},
        // The disabled edit is skipped, the last tab stop wraps to the first.
        {103, Qt::Key_Tab, Qt::NoModifier, 105, {}},
        {105, Qt::Key_Tab, Qt::NoModifier, 101, {}},
        {101, Qt::Key_Tab, Qt::ShiftModifier, 105, {}},
        {101, Qt::Key_Backtab, Qt::ShiftModifier, 105, {}},
        {102, Qt::Key_Tab, Qt::ShiftModifier, 101, {}},
        {103, Qt::Key_Return, Qt::NoModifier, 103, {"103/0"}},
        {101, Qt::Key_Return, Qt::NoModifier, 101, {"1/0"}},
        {105, Qt::Key_Return, Qt::NoModifier, 105, {"1/0"}},
        {102, Qt::Key_Escape, Qt::NoModifier, 102, {"2/0"}},
        // Not navigation: the edit keeps the key.
        {101, Qt::Key_Left, Qt::NoModifier, 101, {}},
    };
    // The clicks must run inside the program's loop, because that loop, not Qt, turns Tab, Return
    // and Escape into navigation and commands.
    guitest::insideLoop([&] {
        for (const Case& c : cases) {
            kvw::SetFocus(d.item(c.focus));
            ASSERT_EQ(d.item(c.focus), guitest::focusWindow()) << c.focus;
            // Cleared per case so each case sees only the commands its own key sent.
            d.events.clear();
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(c.key), c.mods);
            EXPECT_EQ(d.item(c.focusAfter), guitest::focusWindow()) << c.focus << " key " << c.key;
            EXPECT_EQ(c.events, d.events) << c.focus << " key " << c.key;
        }
    });
    // Escape did not close the dialog.
    EXPECT_TRUE(kvw::IsWindowVisible(h));
    // With a default push button, Return in an edit is its command.
    kvw::SendMessageA(d.item(103), BM_SETSTYLE, BS_DEFPUSHBUTTON, 0);
    d.events.clear();
    // After 103 becomes the default push button, Return in edit 101 sends 103 instead of 1.
    guitest::insideLoop([&] {
        kvw::SetFocus(d.item(101));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(std::vector<std::string>{"103/0"}, d.events);
    // Tab selects the whole text of the edit it reaches.
    auto* two = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // Tab from 101 lands on 102, and its text "two" must be fully selected. The focus widget is
    // read inside the loop, right after the key.
    guitest::insideLoop([&] {
        kvw::SetFocus(d.item(101));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        two = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    });
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(QString("two"), two->selectedText());
}

// Focus that Tab moves onto a push button or a check box is drawn there.
TEST_F(DialogManager, KeyboardFocusIsDrawn) {
    TestDialog d(Keys);
    d.show(false);
    guitest::activate(d.getWindowHandle());
    struct Case {
        int from;
        int to;
    };
    // From 102 to push button 103, and from 103 to check box 105, skipping disabled 104.
    const Case cases[] = {{102, 103}, {103, 105}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Grabbed before the focus arrives, so a pixel difference afterwards shows the focus was
        // drawn.
        const QImage unfocused = d.widget(c.to)->grab().toImage();
        guitest::insideLoop([&] {
            kvw::SetFocus(d.item(c.from));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        });
        ASSERT_EQ(d.item(c.to), guitest::focusWindow());
        EXPECT_TRUE(unfocused != d.widget(c.to)->grab().toImage()) << "no focus drawn";
    }
}

namespace {

// Takes Return over in the edit it is the context of: the focus goes to item 102 instead.
class ReturnKeeper : public KvWindowContext {
public:
    // How many Return presses this context took over.
    int returns = 0;
    // Returning false leaves the key, such as Tab, to the dialog's own navigation. Returning true
    // consumes Return after moving the focus.
    bool setFocusNextControl(KvControl&, bool returnKey) override {
        if (!returnKey) {
            return false;
        }
        returns++;
        // window is the handle given through setWindowHandle, so item 102 is looked up in the test
        // dialog.
        kvw::SetFocus(kvw::GetDlgItem(window, 102));
        return true;
    }
};

} // namespace

TEST_F(DialogManager, ContextKeepsReturn) {
    TestDialog d(Keys);
    d.show(false);
    ReturnKeeper keeper;
    // Binds the context to the dialog before the edit is attached, so its lookup of item 102
    // works.
    keeper.setWindowHandle(d.getWindowHandle());
    // Attaches the context to item 101, so the edit's Return goes to keeper.
    KvControlEdit edit(&keeper, "kept", 101);
    guitest::activate(d.getWindowHandle());
    guitest::insideLoop([&] {
        kvw::SetFocus(d.item(101));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    // The consumed Return must send no command; only a "create" entry may be there.
    EXPECT_TRUE(d.events.empty() || d.events == std::vector<std::string>{"create"});
    EXPECT_EQ(d.item(102), guitest::focusWindow());
    EXPECT_GE(keeper.returns, 1);
    // Tab is still the dialog's.
    guitest::insideLoop([&] {
        kvw::SetFocus(d.item(101));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    });
    EXPECT_EQ(d.item(102), guitest::focusWindow());
}

// The loop navigates 16 windows: a 17th dialog gets no Tab and no Escape.
TEST_F(DialogManager, SeventeenthDialogHasNoNavigation) {
    // All 17 stay alive in the vector, so all 17 windows exist at once.
    std::vector<std::unique_ptr<TestDialog>> dialogs;
    for (int i = 0; i < 17; i++) {
        dialogs.push_back(std::make_unique<TestDialog>(Keys));
        dialogs.back()->show(false);
    }
    TestDialog& last = *dialogs.back();
    TestDialog& first = *dialogs.front();
    // Tab, then Escape, on one dialog, with its events cleared first.
    auto tabAndEscape = [](TestDialog& d) {
        guitest::activate(d.getWindowHandle());
        guitest::insideLoop([&] {
            kvw::SetFocus(d.item(101));
            d.events.clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
    };
    // The 17th dialog gets neither: the focus stays on 101 and nothing is sent.
    tabAndEscape(last);
    EXPECT_EQ(last.item(101), guitest::focusWindow());
    EXPECT_TRUE(last.events.empty());
    // The first dialog still navigates: Tab reaches 102 and Escape sends 2.
    tabAndEscape(first);
    EXPECT_EQ(first.item(102), guitest::focusWindow());
    EXPECT_EQ(std::vector<std::string>{"2/0"}, first.events);
}

// A modal dialog runs its own loop with navigation and returns what close was given; its
// window and registration are gone afterwards.
TEST_F(DialogManager, ModalResult) {
    TestDialog d(Keys);
    HWND seen = nullptr;
    // onCreate runs inside show(true). The zero-delay timer fires only once the modal loop runs,
    // and Escape there sends IDCANCEL, which the handler below turns into close(5).
    d.onCreate = [&](TestDialog& t) {
        seen = t.getWindowHandle();
        QTimer::singleShot(0, [&t] {
            guitest::activate(t.getWindowHandle());
            kvw::SetFocus(t.item(102));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
    };
    d.onCommand = [](TestDialog& t, KvULong id) {
        if (id == IDCANCEL) {
            t.close(5);
        }
    };
    EXPECT_EQ(5, d.show(true));
    EXPECT_TRUE(d.isModal());
    // The order matters: creation first, then the cancel command from Escape.
    EXPECT_EQ((std::vector<std::string>{"create", "2/0"}), d.events);
    // After the modal show returns, the handle is cleared, the window is destroyed and KvSystem no
    // longer lists it as a dialog.
    EXPECT_EQ(nullptr, d.getWindowHandle());
    ASSERT_NE(nullptr, seen);
    EXPECT_FALSE(kvw::IsWindow(seen));
    EXPECT_FALSE(KvSystem::isDialogWindow(seen));
    // Ended before it was shown: no loop at all.
    TestDialog quick(Keys);
    // close during creation makes show return 9 at once, with no loop ever entered.
    quick.onCreate = [](TestDialog& t) { t.close(9); };
    EXPECT_EQ(9, quick.show(true));
}

// Arrows move within a group of items (WS_GROUP starts one), wrapping; an automatic radio
// button that gets the focus so is checked and clears the others.
TEST_F(DialogManager, ArrowsInARadioGroup) {
    // WS_GROUP on 201 starts a group of 201 to 203. The WS_GROUP on edit 204 starts the next
    // group, so the arrows never reach the edit.
    guitest::registerTemplate(
        9104, Framed | WS_VISIBLE, 120, 80,
        {{201, "BUTTON", "a", 5, 5, 50, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0},
         {202, "BUTTON", "b", 5, 17, 50, 10, BS_AUTORADIOBUTTON, 0},
         {203, "BUTTON", "c", 5, 29, 50, 10, BS_AUTORADIOBUTTON, 0},
         {204, "EDIT", "", 5, 45, 50, 14, WS_BORDER | WS_GROUP | WS_TABSTOP, 0}});
    TestDialog d(9104);
    d.show(false);
    guitest::activate(d.getWindowHandle());
    // BM_GETCHECK state of an item, compared against BST_CHECKED and BST_UNCHECKED.
    auto checked = [&](int id) { return kvw::SendMessageA(d.item(id), BM_GETCHECK, 0, 0); };
    guitest::insideLoop([&] {
        kvw::SetFocus(d.item(201));
        // Down moves from 201 to 202, and the auto radio button that gets the focus this way is
        // checked.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(d.item(202), guitest::focusWindow());
        EXPECT_EQ(BST_CHECKED, checked(202));
        // Two more Downs go to 203 and then wrap to 201.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // Wrapped inside the group, not into the edit.
        EXPECT_EQ(d.item(201), guitest::focusWindow());
        // Up from 201 wraps backwards to 203, the last item of the group.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(d.item(203), guitest::focusWindow());
    });
    // Each arrival checked its button and cleared the others, so only 203, the last one reached,
    // is left checked.
    EXPECT_EQ(BST_UNCHECKED, checked(201));
    EXPECT_EQ(BST_UNCHECKED, checked(202));
    EXPECT_EQ(BST_CHECKED, checked(203));
}
