/*
 * Tests the GUI control wrappers (edit, static, list, combo, button) as they run on Qt widgets
 * behind window handles. The fixture registers one dialog template per suite, and every test
 * builds and shows a fresh TestDialog from it. Each test then attaches Kv controls to its items by
 * id, or creates new controls. Tests drive the controls through the Kv API, or as a user would
 * through QTest input on the Qt widget that inner() digs out. They check the results, and the
 * notification strings that the dialog records in dialog->events.
 */
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvControlButton.h"
#include "kvbase/gui/KvControlComboBox.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/KvControlListBox.h"
#include "kvbase/gui/KvControlManager.h"
#include "kvbase/gui/KvControlStatic.h"
#include "kvbase/gui/platform/KvwControlHost.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/DialogTestSupport.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/gui/tests/RecordingHandler.h"
#include "kvbase/system/KvSystem.h"

using guitest::TestDialog;

namespace {

// Template id, registered once and passed to every TestDialog; the tests attach to its item ids
// 101 to 106.
const uintptr_t Controls = 9301;

class Controls_ : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once before the suite, so each SetUp can build its dialog from this template; item
        // 105 is an automatic check box, which ButtonStates relies on.
        guitest::registerTemplate(
            Controls, WS_POPUP | WS_CAPTION | WS_VISIBLE, 220, 160,
            {{101, "EDIT", "", 5, 5, 100, 14, WS_BORDER | WS_TABSTOP, 0},
             {102, "EDIT", "", 5, 25, 100, 14, WS_BORDER | WS_TABSTOP, 0},
             {103, "LISTBOX", "", 5, 45, 100, 50, WS_TABSTOP | LBS_NOTIFY, 0},
             {104, "COMBOBOX", "", 110, 5, 100, 60, WS_TABSTOP | CBS_DROPDOWNLIST, 0},
             {105, "BUTTON", "check", 110, 70, 60, 10, WS_TABSTOP | BS_AUTOCHECKBOX, 0},
             {106, "STATIC", "", 110, 85, 60, 10, SS_LEFT, 0}});
    }
    void SetUp() override {
        // A new dialog per test keeps dialog->events starting from just "create", as
        // ListAndComboRules and ButtonStates expect.
        dialog = std::make_unique<TestDialog>(Controls);
        dialog->show(false);
    }
    QWidget* inner(HWND window) {
        // The Qt widget that implements a control is the first direct child of the handle's host
        // widget; the tests qobject_cast it to QLineEdit, QListWidget or QPushButton.
        return kvw::widgetOf(window)->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    std::unique_ptr<TestDialog> dialog;
};

// An edit-bound object that is no text control.
class PlainControl : public KvControl {
public:
    // Attaches to a dialog item with class "plain" rather than as a text control, so
    // KillFocusTrims can show that trimming skips it.
    PlainControl(KvWindowContext* context, KvULong id) { create(context, "plain", id); }
};

// Builds the string with the explicit length so the comparison covers every byte that getText
// returns.
std::string textOf(const KvControlEdit& e) {
    KvString s;
    e.getText(s);
    return std::string(s.c_str(), s.length());
}

} // namespace

// Texts go in and come out byte for byte, however long; a text that is no UTF-8 shows
// replacement characters and reads back as set until the user changes it.
TEST_F(Controls_, TextRoundTrips) {
    KvControlEdit edit(dialog.get(), "edit", 101);
    KvControlStatic label(dialog.get(), "label", 106);
    const std::string cases[] = {"", "plain", "Grüße ✓", "bad \xff\xfe end",
                                 std::string(100000, 'x')};
    for (const std::string& c : cases) {
        edit.setText(c.c_str());
        EXPECT_EQ(c, textOf(edit)) << c.size();
        label.setText(c.c_str());
        // GetWindowTextA fills at most 63 characters plus the terminator here, so the
        // 100000-character case reads back as 63 'x' and the shorter cases whole.
        char buffer[64];
        kvw::GetWindowTextA(label.getWindowHandle(), buffer, sizeof buffer);
        EXPECT_EQ(c.substr(0, 63), buffer);
    }
    KvControlEdit lines(dialog.get(), "lines", 5, 100, 100, 40, KvControlEdit::StyleMultiLine,
                        true);
    // A multi-line edit keeps newlines and invalid bytes through a round trip as well.
    for (const char* c : {"", "one\ntwo\n", "bad \xff\nline"}) {
        lines.setText(c);
        EXPECT_EQ(c, textOf(lines));
    }
    auto* line = qobject_cast<QLineEdit*>(inner(edit.getWindowHandle()));
    // The widget shows the invalid byte as U+FFFD, yet getText still returned the bytes as set in
    // the loop above.
    edit.setText("bad \xff");
    EXPECT_EQ(QString("bad \uFFFD"), line->text());
    line->setFocus();
    line->end(false);
    // Once the user types, the text is read from the widget, so the replacement character comes
    // back as its UTF-8 bytes EF BF BD, followed by the typed "!".
    QTest::keyClicks(line, "!");
    EXPECT_EQ("bad \xEF\xBF\xBD!", textOf(edit));
}

// Losing the focus trims the outer blanks of text controls only.
TEST_F(Controls_, KillFocusTrims) {
    KvControlEdit edit(dialog.get(), "edit", 101);
    PlainControl plain(dialog.get(), 102);
    // The dialog must be active for setFocusWindow to move the focus and so send the lost-focus
    // step.
    guitest::activate(dialog->getWindowHandle());
    edit.setText("  inner  space \t");
    kvw::SetWindowTextA(plain.getWindowHandle(), "  kept  ");
    // Moving the focus from edit to plain makes edit lose it and trims its blanks and tab; the
    // inner double space stays.
    edit.setFocusWindow(false, false);
    plain.setFocusWindow(false, false);
    EXPECT_EQ("inner  space", textOf(edit));
    // Now plain loses the focus, and its blanks are kept.
    edit.setFocusWindow(false, false);
    char buffer[32];
    kvw::GetWindowTextA(plain.getWindowHandle(), buffer, sizeof buffer);
    EXPECT_STREQ("  kept  ", buffer);
}

// The same rules for list and combo boxes: case-blind exact search from after item 0,
// wrapping; insertion by setItemText; -1 answers; nothing selected by itself; no notification
// for what the program does.
TEST_F(Controls_, ListAndComboRules) {
    KvControlListBox list(dialog.get(), "list", 103);
    KvControlComboBox combo(dialog.get(), "combo", 104);
    KvControlListInterface* boxes[] = {&list, &combo};
    // Pointer value -1 is the answer from getItemData when nothing is selected or the index is out
    // of range; nullptr stays a real stored value.
    const void* none = reinterpret_cast<void*>(intptr_t{-1});
    for (KvControlListInterface* box : boxes) {
        SCOPED_TRACE(box == &list ? "list" : "combo");
        KvString text("unchanged");
        // On an empty box getItemText fails and leaves the output string untouched.
        EXPECT_FALSE(box->getItemText(0, text));
        EXPECT_STREQ("unchanged", text.c_str());
        EXPECT_EQ(0xFFFFFFFFu, box->getItemIdx());
        EXPECT_EQ(none, box->getItemData());
        // Unsorted boxes append, so addItem returns 0, 1, 2, 3 in order.
        EXPECT_EQ(0u, box->addItem("alpha", reinterpret_cast<void*>(10)));
        EXPECT_EQ(1u, box->addItem("Beta", reinterpret_cast<void*>(20)));
        EXPECT_EQ(2u, box->addItem("ALPHA", reinterpret_cast<void*>(30)));
        EXPECT_EQ(3u, box->addItem("gamma", nullptr));
        EXPECT_EQ(0xFFFFFFFFu, box->getItemIdx());

        struct Find {
            const char* text;
            KvULong index;
        };
        // "alpha" matches items 0 and 2 without case, but the search starts after item 0, so item
        // 2 is found first. Partial ("alph") and empty texts match nothing.
        const Find finds[] = {{"alpha", 2}, {"ALPHA", 2}, {"beta", 1}, {"GAMMA", 3},
                              {"alph", 0xFFFFFFFFu}, {"", 0xFFFFFFFFu}};
        for (const Find& f : finds) {
            EXPECT_EQ(f.index, box->getItemIdx(f.text)) << f.text;
        }
        // setItemText inserts before index 1 instead of replacing: items become alpha, inserted,
        // Beta, ALPHA, gamma, count 5.
        box->setItemText(1, "inserted");
        EXPECT_EQ(5u, box->getItemCount());
        ASSERT_TRUE(box->getItemText(2, text));
        EXPECT_STREQ("Beta", text.c_str());
        ASSERT_TRUE(box->getItemText(1, text));
        EXPECT_STREQ("inserted", text.c_str());
        // Index 3 is now ALPHA, carrying the data 30 given when it was added.
        box->selectItem(3);
        EXPECT_EQ(3u, box->getItemIdx());
        EXPECT_EQ(reinterpret_cast<void*>(30), box->getItemData());
        ASSERT_TRUE(box->getItemText(text));
        EXPECT_STREQ("ALPHA", text.c_str());
        EXPECT_EQ(nullptr, box->getItemData(4));
        box->setItemData(4, reinterpret_cast<void*>(44));
        EXPECT_EQ(reinterpret_cast<void*>(44), box->getItemData(4));
        // Selecting -1 clears the selection.
        box->selectItem(0xFFFFFFFFu);
        EXPECT_EQ(0xFFFFFFFFu, box->getItemIdx());
        box->removeItem(0);
        EXPECT_EQ(4u, box->getItemCount());
        // After removing item 0 only four items remain, so index 9 is out of range and answers -1.
        EXPECT_EQ(none, box->getItemData(9));
        box->removeAll();
        EXPECT_EQ(0u, box->getItemCount());
    }
    // None of the program's calls above added a notification.
    EXPECT_EQ((std::vector<std::string>{"create"}), dialog->events);

    // The user's choices are reported.
    list.addItem("one", nullptr);
    list.addItem("two", nullptr);
    combo.addItem("one", nullptr);
    combo.addItem("two", nullptr);
    auto* widget = qobject_cast<QListWidget*>(inner(list.getWindowHandle()));
    QRect second = widget->visualItemRect(widget->item(1));
    // Clicks the centre of the second row, as a user would.
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(1u, list.getItemIdx());
    // With nothing selected, Down picks item 0.
    QTest::keyClick(inner(combo.getWindowHandle()), Qt::Key_Down);
    EXPECT_EQ(0u, combo.getItemIdx());
    // Each user choice adds one entry for the control's id, after "create".
    EXPECT_EQ((std::vector<std::string>{"create", "103/1", "104/1"}), dialog->events);
}

TEST_F(Controls_, ButtonStates) {
    KvControlButton check(dialog.get(), "check", 105);
    guitest::activate(dialog->getWindowHandle());
    check.setFocusWindow(false, false);
    check.setChecked(true);
    EXPECT_TRUE(check.isChecked());
    // Checked and focused but not pushed.
    EXPECT_FALSE(check.isPushed());
    // The pushed state is set apart from the checked one, and clearing it leaves the check.
    check.setPushed(true);
    EXPECT_TRUE(check.isPushed());
    check.setPushed(false);
    EXPECT_TRUE(check.isChecked());
    // An automatic check box turns itself; a plain one only reports the click.
    QTest::mouseClick(inner(check.getWindowHandle()), Qt::LeftButton);
    EXPECT_FALSE(check.isChecked());
    KvControlButton manual(dialog.get(), "manual", "manual", 5, 120, 80, 20,
                           KvControlButton::StyleCheck);
    // The created check box is not automatic: the click is reported (as "0/0", after the "105/0"
    // of the first click) but the state stays unchecked.
    QTest::mouseClick(inner(manual.getWindowHandle()), Qt::LeftButton);
    EXPECT_FALSE(manual.isChecked());
    EXPECT_EQ((std::vector<std::string>{"create", "105/0", "0/0"}), dialog->events);
}

// Typed letters follow setUppercase / setLowercase; an edit made with height 0 is 24 high.
TEST_F(Controls_, EditCaseAndHeight) {
    KvControlEdit edit(dialog.get(), "typed", 10, 100, 100, 0, KvControlEdit::StyleSingleLine,
                       true);
    // A height of 0 asks for the default of 24.
    EXPECT_EQ(24u, edit.getWindowHeight());
    auto* line = qobject_cast<QLineEdit*>(inner(edit.getWindowHandle()));
    struct Case {
        void (KvControlEdit::*set)(bool);
        bool on;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {&KvControlEdit::setUppercase, true, "abC1ß", "ABC1SS"},
        {&KvControlEdit::setLowercase, true, "XyZ", "xyz"},
        {&KvControlEdit::setLowercase, false, "XyZ", "XyZ"},
        {&KvControlEdit::setUppercase, false, "aB", "aB"},
    };
    for (const Case& c : cases) {
        // The case settings carry over between rows, so each later row also checks that the
        // earlier setting no longer applies; uppercase turns "ß" into the two letters "SS".
        edit.setText("");
        (edit.*c.set)(c.on);
        QTest::keyClicks(line, QString::fromUtf8(c.typed));
        EXPECT_EQ(c.shown, textOf(edit)) << c.typed;
    }
}

// The arrange handler gets the control's moves and clicks in the parent's coordinates, cut to
// 16 bits; the control itself sees none of them.
TEST_F(Controls_, ArrangeHandler) {
    // On a child pane, whose window rectangle is its client area.
    KvWindow pane;
    // The pane sits at 10,10 in the dialog, and the button at 30,40 in the pane; the handler sees
    // coordinates in the pane.
    pane.create(dialog.get(), "", nullptr, KvWindow::StyleChild, 10, 10, 200, 100);
    pane.showWindow();
    KvControlButton button(&pane, "moved", "moved", 30, 40, 60, 20, KvControlButton::StylePush);
    guitest::RecordingHandler arrange;
    button.setArangeHandler(&arrange);
    HWND h = button.getWindowHandle();
    int clicks = 0;
    QObject::connect(qobject_cast<QPushButton*>(inner(h)), &QPushButton::clicked, [&] { clicks++; });
    // The move at 5,6 in the button is reported as 35,46 in the pane.
    kvw::SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(5, 6));
    // 40 + 32767 = 32807, which cut to a signed 16-bit value is -32729; x is 30 - 3 = 27.
    kvw::SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, 32767));
    EXPECT_EQ(0, kvw::SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), 0));
    // The click at 2,3 reaches the handler as 32,43; the button is neither pushed nor clicked.
    QTest::mouseClick(inner(h), Qt::LeftButton, {}, QPoint(2, 3));
    EXPECT_EQ(0, kvw::SendMessageA(h, BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_EQ((std::vector<std::string>{"move 35,46 +source", "ldown 27,-32729 +source",
                                        "ldown 32,43 +source"}),
              arrange.calls);
    EXPECT_EQ(0, clicks);
    // Without a handler the same click reaches the button again.
    button.setArangeHandler(nullptr);
    QTest::mouseClick(inner(h), Qt::LeftButton);
    EXPECT_EQ(1, clicks);
}

// Registration: a missing item throws; a second object replaces the first; a destroyed
// window's last messages reach the class procedure; a stale handle does nothing.
TEST_F(Controls_, Registration) {
    try {
        // Id 999 is not in the template, so attaching throws, and the exception carries id -1.
        KvControlEdit missing(dialog.get(), "ghost", 999);
        ADD_FAILURE() << "attached";
    } catch (const KvControlException& e) {
        EXPECT_STREQ("Cannot create GUI control ghost", e.getMessage().c_str());
        EXPECT_EQ(-1, e.getId());
    }
    auto first = std::make_unique<KvControlEdit>(dialog.get(), "first", 101);
    HWND h = first->getWindowHandle();
    EXPECT_EQ(first.get(), KvControlManager::getControl(h));
    // A second object on the same item replaces the first in the manager, but both share the
    // handle, so text set through one is read through the other.
    auto second = std::make_unique<KvControlEdit>(dialog.get(), "second", 101);
    EXPECT_EQ(second.get(), KvControlManager::getControl(h));
    first->setText("through both");
    EXPECT_EQ("through both", textOf(*second));
    EXPECT_NE(nullptr, kvw::controlState(h));
    // Destroying the registered object destroys the window and drops both the manager entry and
    // the control state.
    second.reset();
    EXPECT_FALSE(kvw::IsWindow(h));
    EXPECT_EQ(nullptr, KvControlManager::getControl(h));
    EXPECT_EQ(nullptr, kvw::controlState(h));
    // The first object's handle is now stale: setText does nothing and getText gives an empty
    // text.
    first->setText("stale");
    EXPECT_EQ("", textOf(*first));
    first.reset();
    // The dialog no longer has an item 101.
    EXPECT_EQ(nullptr, kvw::GetDlgItem(dialog->getWindowHandle(), 101));
}

// Sorted lists: a new text goes after every text equal to it or before it without case; the
// exact search starts after its start, wraps, and reads a start outside the items as "from the
// first".
TEST(ControlListTexts, SortedPositionAndWrappingSearch) {
    const QStringList items = {"alpha", "Beta", "beta", "delta"};
    auto textAt = [&items](int i) { return items[i]; };
    struct Insert {
        const char* text;
        int at;
    };
    // Against alpha, Beta, beta, delta: "ALPHA" goes after alpha (1), "b" before Beta (1), "BETA"
    // after both betas (3), "zulu" at the end (4).
    for (const Insert& c : {Insert{"", 0}, Insert{"ALPHA", 1}, Insert{"b", 1}, Insert{"BETA", 3},
                            Insert{"charlie", 3}, Insert{"zulu", 4}}) {
        EXPECT_EQ(c.at, kvw::sortedPosition(static_cast<int>(items.size()), c.text, textAt))
            << c.text;
    }
    EXPECT_EQ(0, kvw::sortedPosition(0, "x", textAt));
    struct Find {
        int start;
        const char* text;
        int found;
    };
    // Start 2 with "beta" wraps to Beta at 1; start 0 with "alpha" wraps around to 0 itself;
    // starts 9 and -5 search from the first item.
    for (const Find& c : {Find{-1, "beta", 1}, Find{1, "BETA", 2}, Find{2, "beta", 1},
                          Find{3, "ALPHA", 0}, Find{0, "alpha", 0}, Find{9, "delta", 3},
                          Find{-5, "beta", 1}, Find{0, "gamma", -1}}) {
        const int found =
            kvw::findEqualText(static_cast<int>(items.size()), c.start, c.text, textAt);
        EXPECT_EQ(c.found, found) << c.start << " " << c.text;
    }
    // With no items the search finds nothing.
    EXPECT_EQ(-1, kvw::findEqualText(0, -1, "x", textAt));
}
