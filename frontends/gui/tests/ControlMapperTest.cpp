/*
 * Tests ControlMapper against a real dialog built from a registered template: edits 1001–1004, a
 * static 1007, a combo box 1008, a list box 1009 and a check box 1010. Each test maps local
 * variables to items and moves values both ways with updateControls and updateValues. The tests
 * check validation and the stored values, list filling and selection, the colours of marked
 * fields, the focus order, failures, and updates from another thread. The fixture shows a fresh
 * dialog per test and clears the mapper in TearDown.
 */
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "frontends/gui/ControlMapper.h"
#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/gui/KvControlComboBox.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/DialogTestSupport.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

using guitest::TestDialog;

namespace {

// Template id registered once for the suite and used by every test's dialog.
const uintptr_t Form = 9501;

class Mapper : public ::testing::Test {
protected:
    // Runs once for the suite. The edits are stacked 18 units apart: 1001 at y 5, 1004 at y 5 + 3
    // × 18 = 59.
    static void SetUpTestSuite() {
        std::vector<kvw::DialogItemTemplate> items;
        for (int id = 1001; id <= 1004; id++) {
            items.push_back({id, "EDIT", "", 5, 5 + (id - 1001) * 18, 100, 14,
                             WS_BORDER | WS_TABSTOP, 0});
        }
        items.push_back({1007, "STATIC", "", 5, 80, 100, 8, SS_LEFT, 0});
        items.push_back({1008, "COMBOBOX", "", 110, 5, 80, 60, CBS_DROPDOWNLIST | WS_TABSTOP, 0});
        items.push_back({1009, "LISTBOX", "", 110, 25, 80, 40, LBS_NOTIFY | WS_TABSTOP, 0});
        items.push_back({1010, "BUTTON", "check", 110, 70, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0});
        guitest::registerTemplate(Form, WS_POPUP | WS_CAPTION | WS_VISIBLE, 200, 100, items);
    }
    void SetUp() override {
        dialog = std::make_unique<TestDialog>(Form);
        dialog->show(false);
        // The mapper works on this test's dialog, which is already shown.
        mapper.setContext(dialog.get());
    }
    // Mappings refer to the test's locals, so they are dropped before those go.
    void TearDown() override { mapper.clear(); }

    // Sets the item's text directly, without key events.
    void type(int id, const char* text) { kvw::SetWindowTextA(dialog->item(id), text); }
    std::string shown(int id) {
        char buffer[256];
        // Text longer than 255 bytes comes back cut.
        kvw::GetWindowTextA(dialog->item(id), buffer, sizeof buffer);
        return buffer;
    }
    QWidget* inner(int id) {
        // The first direct child widget of the item's Qt widget; the colour and selection checks
        // read from it.
        return kvw::widgetOf(dialog->item(id))->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    QRgb centre(int id) {
        QImage image = inner(id)->grab().toImage();
        // Masks off alpha so colours compare as 0xRRGGBB.
        return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
    }

    std::unique_ptr<TestDialog> dialog;
    ControlMapper mapper;
};

std::string dateText(const KvDate& d) {
    // Day, month, year and time, the form used by the expected date values.
    return d.format("%d.%m.%Y %H:%M:%S").c_str();
}

} // namespace

// (kind, text, settings) → valid and the value updateValue stores.
TEST_F(Mapper, EdgeCases) {
    struct Case {
        int kind;
        const char* text;
        const char* pattern;
        bool required;
        bool readOnly;
        bool decimalComma;
        KvULong precision;
        bool valid;
        std::string value;
    };
    const char* none = nullptr;
    // Fields: kind, typed text, pattern, required, read-only, decimal comma, precision, then
    // validate()'s result and the stored value. Rows to note: empty required text fails unless
    // read-only; unsigned 0 fails when required; "0x50" passes yet stores 0; integers read "010"
    // as 8 and "0x1F" as 31; a trailing minus makes 12,5 negative; precision 0 rounds 7.5 to 8;
    // dates store 12:00:00; a bad date keeps the old value.
    const Case cases[] = {
        {ControlMapper::KindText, "", none, true, false, false, 2, false, ""},
        {ControlMapper::KindText, "", none, true, true, false, 2, true, ""},
        {ControlMapper::KindText, " x ", none, true, false, false, 2, true, " x "},
        {ControlMapper::KindText, "abc", "^[a-z]+$", true, false, false, 2, true, "abc"},
        {ControlMapper::KindText, "ab1", "^[a-z]+$", true, false, false, 2, false, "ab1"},
        // UTF-8: a dot is one character; bytes that are no UTF-8 match nothing.
        {ControlMapper::KindText, "日本", "^..$", true, false, false, 2, true, "日本"},
        {ControlMapper::KindText, "\xff", "^.$", true, false, false, 2, false, "\xff"},
        {ControlMapper::KindText, "abc", "([", true, false, false, 2, false, "abc"},
        {ControlMapper::KindText, "abcdefghij", "^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)$", true, false,
         false, 2, true, "abcdefghij"},
        {ControlMapper::KindText, "xbcdefghij", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", true, false,
         false, 2, false, "xbcdefghij"},
        {ControlMapper::KindUnsigned, "0", none, true, false, false, 2, false, "0"},
        {ControlMapper::KindUnsigned, "abc", none, true, false, false, 2, false, "0"},
        {ControlMapper::KindUnsigned, "0x50", none, true, false, false, 2, true, "0"},
        {ControlMapper::KindUnsigned, "8080", none, true, false, false, 2, true, "8080"},
        {ControlMapper::KindUnsigned, "", none, false, false, false, 2, true, "0"},
        // A number with anything but blanks after it is refused, even where empty would pass.
        {ControlMapper::KindUnsigned, "18459xyz", none, true, false, false, 2, false, "18459"},
        {ControlMapper::KindUnsigned, "8080 8081", none, true, false, false, 2, false, "8080"},
        {ControlMapper::KindUnsigned, "0abc", none, false, false, false, 2, false, "0"},
        {ControlMapper::KindUnsigned, "18459 ", none, true, false, false, 2, true, "18459"},
        {ControlMapper::KindUnsigned, "abc", none, false, false, false, 2, true, "0"},
        {ControlMapper::KindInteger, "010", none, false, false, false, 2, true, "8"},
        {ControlMapper::KindInteger, "-12", none, true, false, false, 2, true, "-12"},
        {ControlMapper::KindInteger, "0x1F", none, true, false, false, 2, true, "31"},
        {ControlMapper::KindInteger, "-12-", none, true, false, false, 2, false, "-12"},
        {ControlMapper::KindInteger, "0x1Fg", none, true, false, false, 2, false, "31"},
        {ControlMapper::KindFloat, "3,14159", none, true, false, true, 2, true, "3.1400"},
        {ControlMapper::KindFloat, "12,5-", none, true, false, true, 2, true, "-12.5000"},
        // Read in single precision: 2.675 is 2.67499995, so two decimals give 2.67.
        {ControlMapper::KindFloat, "2.675", none, true, false, false, 2, true, "2.6700"},
        {ControlMapper::KindFloat, "7.5", none, true, false, false, 0, true, "8.0000"},
        {ControlMapper::KindFloat, "abc", none, true, false, false, 2, false, "0.0000"},
        {ControlMapper::KindFloat, "2.5kg", none, true, false, false, 2, false, "2.5000"},
        {ControlMapper::KindFloat, "3,14", none, true, false, false, 2, false, "3.0000"},
        {ControlMapper::KindFloat, "12,5--", none, true, false, true, 2, false, "-12.5000"},
        // Two-digit years fail the pattern but are read as 20xx.
        {ControlMapper::KindDate, "1.2.24", none, true, false, false, 2, false,
         "01.02.2024 12:00:00"},
        {ControlMapper::KindDate, "1.2.2024", none, true, false, false, 2, true,
         "01.02.2024 12:00:00"},
        {ControlMapper::KindDate, "01.12.1999", none, true, false, false, 2, true,
         "01.12.1999 12:00:00"},
        {ControlMapper::KindDate, "1.2", none, true, false, false, 2, false, "05.06.2020 10:11:12"},
        {ControlMapper::KindDate, "1/2/2024", none, true, false, false, 2, false,
         "05.06.2020 10:11:12"},
        {ControlMapper::KindDate, "31.02.2024", none, true, false, false, 2, false,
         "05.06.2020 10:11:12"},
        {ControlMapper::KindDate, "", none, true, false, false, 2, false, "05.06.2020 10:11:12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + " text '" + c.text + "'");
        // Each variable starts from a known value, so a case that stores nothing shows that value.
        KvString text("old");
        KvULong number = 99;
        int integer = 99;
        double real = 99;
        KvDate date;
        date.parse(2020, 6, 5, 10, 11, 12);
        switch (c.kind) {
        case ControlMapper::KindText: mapper.mapText(1001, text); break;
        case ControlMapper::KindUnsigned: mapper.mapUnsigned(1001, number); break;
        case ControlMapper::KindInteger: mapper.mapInteger(1001, integer); break;
        case ControlMapper::KindFloat: mapper.mapFloat(1001, real); break;
        // The default arm stands for KindDate.
        default: mapper.mapDate(1001, date); break;
        }
        if (c.pattern != nullptr) {
            // The pattern and the settings below are applied after the mapping, fresh for each
            // case.
            mapper.setPattern(1001, c.pattern);
        }
        mapper.setRequired(1001, c.required);
        mapper.setReadOnly(1001, c.readOnly);
        mapper.setDecimalFormat(1001, c.decimalComma, c.precision);
        type(1001, c.text);
        // validate() runs before updateValue, and a value is stored even when invalid, as with
        // "ab1" and "18459xyz".
        EXPECT_EQ(c.valid, mapper.validate());
        mapper.updateValue(1001);
        std::string value;
        switch (c.kind) {
        // Built with the length, so bytes such as \xff compare whole.
        case ControlMapper::KindText: value.assign(text.c_str(), text.length()); break;
        case ControlMapper::KindUnsigned: value = std::to_string(number); break;
        case ControlMapper::KindInteger: value = std::to_string(integer); break;
        // Four decimals show the rounding to the precision: 3,14159 at precision 2 is stored as
        // 3.14.
        case ControlMapper::KindFloat: value = KvFormattedString("%.4f", real).c_str(); break;
        default: value = dateText(date); break;
        }
        EXPECT_EQ(c.value, value);
    }
}

// Values into the controls.
TEST_F(Mapper, ValuesToControls) {
    KvString text("host");
    KvULong port = 8080;
    int offset = -3;
    double amount = 3.14;
    KvDate date;
    date.parse(2024, 2, 1, 12, 0, 0);
    bool flag = true;
    // A static item shows its mapped text like an edit.
    mapper.mapText(1007, text);
    mapper.mapUnsigned(1001, port);
    mapper.mapInteger(1002, offset);
    mapper.mapFloat(1003, amount);
    // With a decimal comma and two decimals, 3.14 shows as "3,14".
    mapper.setDecimalFormat(1003, true, 2);
    mapper.mapDate(1004, date);
    mapper.mapCheckBox(1010, flag);
    mapper.updateControls();
    EXPECT_EQ("host", shown(1007));
    EXPECT_EQ("8080", shown(1001));
    EXPECT_EQ("-3", shown(1002));
    EXPECT_EQ("3,14", shown(1003));
    // A date shows without its time.
    EXPECT_EQ("01.02.2024", shown(1004));
    EXPECT_EQ(BST_CHECKED, kvw::SendMessageA(dialog->item(1010), BM_GETCHECK, 0, 0));
    // The later setDecimalFormat sets precision 3, overriding the 0 set here, which gives "3.140".
    mapper.setPrecision(1003, 0);
    mapper.setDecimalFormat(1003, false, 3);
    mapper.updateControl(1003);
    EXPECT_EQ("3.140", shown(1003));

    ControlMapper::StringTable table;
    table.put("docPath", "/srv/www");
    mapper.mapTableEntry(1001, "docPath", table);
    // A missing key shows an empty field. After typing, updateValues adds the key with the typed
    // text.
    mapper.mapTableEntry(1002, "missing", table);
    mapper.updateControls();
    EXPECT_EQ("/srv/www", shown(1001));
    EXPECT_EQ("", shown(1002));
    type(1002, "new");
    // Emptying the label leaves the check state alone; flag becomes false only through
    // BM_SETCHECK.
    type(1010, "");
    kvw::SendMessageA(dialog->item(1010), BM_SETCHECK, BST_UNCHECKED, 0);
    mapper.updateValues();
    ASSERT_NE(nullptr, table.get("missing"));
    EXPECT_STREQ("new", table.get("missing")->c_str());
    EXPECT_FALSE(flag);
}

// Lists: filled in table order with the key as data; the matching item or the first one is
// selected; back comes the chosen key, -1 / "" without a choice.
TEST_F(Mapper, Lists) {
    ControlMapper::StringTable items;
    items.put("10", "ten");
    items.put("20", "twenty");
    items.put("30", "thirty");
    int key = 20;
    KvString name("30");
    mapper.mapListKey(1008, key, &items, true);
    mapper.mapListText(1009, name, &items, false);
    mapper.updateControls();
    // Key 20 is the second table entry (index 1); "30" is the third (index 2).
    EXPECT_EQ(1, kvw::SendMessageA(dialog->item(1008), CB_GETCURSEL, 0, 0));
    EXPECT_EQ(2, kvw::SendMessageA(dialog->item(1009), LB_GETCURSEL, 0, 0));
    EXPECT_EQ(3, kvw::SendMessageA(dialog->item(1008), CB_GETCOUNT, 0, 0));
    key = 99;
    name = "nothing";
    mapper.updateControls();
    // With no matching entry, both lists select their first item.
    EXPECT_EQ(0, kvw::SendMessageA(dialog->item(1008), CB_GETCURSEL, 0, 0));
    EXPECT_EQ(0, kvw::SendMessageA(dialog->item(1009), LB_GETCURSEL, 0, 0));
    // Still three entries after refilling: the items are replaced, not appended.
    EXPECT_EQ(3, kvw::SendMessageA(dialog->item(1008), CB_GETCOUNT, 0, 0));

    kvw::SendMessageA(dialog->item(1008), CB_SETCURSEL, 2, 0);
    kvw::SendMessageA(dialog->item(1009), LB_SETCURSEL, 1, 0);
    // The table changing afterwards does not change what the list was filled with.
    items.removeAll();
    mapper.updateValues();
    // Index 2 gives key 30 from the list's own data, though the table is empty now.
    EXPECT_EQ(30, key);
    EXPECT_STREQ("20", name.c_str());
    kvw::SendMessageA(dialog->item(1008), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    kvw::SendMessageA(dialog->item(1009), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    mapper.updateValues();
    // No selection stores -1 for a key and "" for a text.
    EXPECT_EQ(-1, key);
    EXPECT_STREQ("", name.c_str());
    // Lists are never invalid.
    EXPECT_TRUE(mapper.validate());
}

// Invalid fields turn black on red, and back to white once valid; others stay unmarked.
TEST_F(Mapper, MarkingColours) {
    KvString host;
    KvULong port = 0;
    KvString status;
    // 1001 and 1002 are empty and fail validation; 1003 is unmapped and serves as the unmarked
    // reference.
    mapper.mapText(1001, host);
    mapper.mapUnsigned(1002, port);
    mapper.setRequired(1002, true);
    mapper.mapText(1007, status);
    // The read-only status item is not marked.
    mapper.setReadOnly(1007, true);
    mapper.updateControls();
    guitest::activate(dialog->getWindowHandle());
    // The reference colour is sampled from the unmapped edit before validation.
    const QRgb plain = centre(1003);
    EXPECT_FALSE(mapper.validate());
    EXPECT_EQ(0xFF0000u, centre(1001));
    EXPECT_EQ(0xFF0000u, centre(1002));
    EXPECT_EQ(plain, centre(1003));
    // 1001 gets real key events in its inner widget, while 1002 is set directly; both paths make
    // the field valid.
    QTest::keyClicks(inner(1001), "localhost");
    type(1002, "80");
    EXPECT_TRUE(mapper.validate());
    // Once valid, a field turns white.
    EXPECT_EQ(0xFFFFFFu, centre(1001));
    EXPECT_EQ(0xFFFFFFu, centre(1002));
    mapper.updateValues();
    EXPECT_STREQ("localhost", host.c_str());
    EXPECT_EQ(80u, port);
}

// The order of insertion rules transfers and focus; focusNext skips read-only fields and
// wraps from the last mapping with false.
TEST_F(Mapper, FocusAndOrder) {
    KvString a, b, c, d;
    // The mapping order, not the ids, gives the focus order: 1003, 1001, 1002, 1004.
    mapper.mapText(1003, c);
    mapper.mapText(1001, a);
    mapper.mapText(1002, b);
    mapper.setReadOnly(1001, true);
    mapper.mapText(1004, d);
    guitest::activate(dialog->getWindowHandle());
    type(1002, "selected");
    // After 1003 comes 1001, which is read-only, so 1002 gets focus.
    EXPECT_TRUE(mapper.focusNext(1003));
    EXPECT_EQ(dialog->item(1002), guitest::focusWindow());
    EXPECT_TRUE(mapper.focusNext(1002));
    EXPECT_EQ(dialog->item(1004), guitest::focusWindow());
    // From the last mapping, focus wraps to the first (1003) and false is returned.
    EXPECT_FALSE(mapper.focusNext(1004));
    EXPECT_EQ(dialog->item(1003), guitest::focusWindow());
    // An unmapped id gives false.
    EXPECT_FALSE(mapper.focusNext(999));
    mapper.focusNext(1003);
    // Focus moved by focusNext selects the field's text.
    EXPECT_EQ(QString("selected"), qobject_cast<QLineEdit*>(inner(1002))->selectedText());
    // Mapped again: the same item, now last.
    mapper.mapText(1003, c);
    // The order is now 1001, 1002, 1004, 1003, so from 1003 focus wraps to 1001 with false.
    EXPECT_FALSE(mapper.focusNext(1003));
    EXPECT_EQ(dialog->item(1001), guitest::focusWindow());
    mapper.setReadOnly(1002, true);
    mapper.setReadOnly(1004, true);
    // 1002 and 1004 are skipped as read-only, reaching 1003 with true.
    EXPECT_TRUE(mapper.focusNext(1001));
    EXPECT_EQ(dialog->item(1003), guitest::focusWindow());
    mapper.setReadOnly(1003, true);
    // Every field is now read-only: false, and focus stays on 1003.
    EXPECT_FALSE(mapper.focusNext(1001));
    EXPECT_EQ(dialog->item(1003), guitest::focusWindow());
}

// A bad date leaves its variable and the fields after it are still transferred; a missing
// item throws and stores nothing; clearing leaves the dialog's items in place.
TEST_F(Mapper, FailuresStayLocal) {
    KvDate date;
    date.parse(2020, 6, 5, 10, 11, 12);
    KvString after;
    mapper.mapDate(1001, date);
    mapper.mapText(1002, after);
    // 31.02.2024 is no date, so the date keeps its old value while 1002 is still transferred.
    type(1001, "31.02.2024");
    type(1002, "after");
    EXPECT_NO_THROW(mapper.updateValues());
    EXPECT_EQ("05.06.2020 10:11:12", dateText(date));
    EXPECT_STREQ("after", after.c_str());

    KvString ghost;
    try {
        // 999 is not in the template, so mapping it throws KvControlException.
        mapper.mapText(999, ghost);
        ADD_FAILURE() << "mapped";
    } catch (const KvControlException& e) {
        EXPECT_STREQ("Cannot create GUI control ", e.getMessage().c_str());
    }
    // The failed mapping left nothing behind for focusNext to find.
    EXPECT_FALSE(mapper.focusNext(999));
    mapper.removeMapping(1001);
    // clear drops mappings only; the dialog's items remain.
    mapper.clear();
    EXPECT_NE(nullptr, dialog->item(1001));
    EXPECT_NE(nullptr, dialog->item(1002));
    // The same item can be mapped again after clear.
    mapper.mapText(1002, after);
    mapper.updateControls();
    EXPECT_EQ("after", shown(1002));
}

// The status line is updated from the engine's threads (one at a time): the text reaches the
// item through the GUI thread.
TEST_F(Mapper, UpdateFromAnotherThread) {
    KvString status;
    mapper.mapText(1007, status);
    mapper.setReadOnly(1007, true);
    std::atomic<bool> done{false};
    // The worker changes status and calls updateControl twenty times, all from outside the GUI
    // thread.
    std::thread worker([&] {
        for (int i = 0; i < 20; i++) {
            status.assignFormat("line %d", i);
            mapper.updateControl(1007);
        }
        done = true;
    });
    // Waits for the worker's flag before joining, so the join does not block.
    EXPECT_TRUE(guitest::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ("line 19", shown(1007));
}
