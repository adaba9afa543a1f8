#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "kvbase/gui/KvControlButton.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/KvControlManager.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/DialogTestSupport.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvSystem.h"

using guitest::TestDialog;

namespace {

const uintptr_t Form = 9201;

class Panel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        guitest::registerTemplate(
            Form, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 200, 120,
            {{101, "EDIT", "", 5, 5, 100, 14, WS_BORDER | WS_TABSTOP, 0},
             {102, "EDIT", "", 5, 25, 100, 14, WS_BORDER | WS_TABSTOP, 0},
             {-1, "STATIC", "", 5, 45, 100, 10, SS_LEFT, 0},
             {103, "BUTTON", "Go", 5, 60, 40, 14, WS_TABSTOP, 0}});
    }
};

QRgb centre(QWidget* w) {
    QImage image = w->grab().toImage();
    return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            paints++;
        }
        return false;
    }
};

} // namespace

// WM_COMMAND: the id from wParam, the control looked up by its window; a control without a
// dialog id reports its "#<number>" name.
TEST_F(Panel, CommandsAndNotifications) {
    TestDialog d(Form);
    d.show(false);
    // A template item no object registered: no control, the item's id.
    kvw::SendMessageA(d.item(103), BM_CLICK, 0, 0);
    KvControlButton named(&d, "#1002", "named", 100, 5, 40, 20, KvControlButton::StylePush);
    QTest::mouseClick(kvw::widgetOf(named.getWindowHandle())->findChild<QWidget*>(), Qt::LeftButton);
    KvControlButton plain(&d, "plain", "plain", 100, 30, 40, 20, KvControlButton::StylePush);
    kvw::SendMessageA(plain.getWindowHandle(), BM_CLICK, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"create", "103/0", "1002/0", "0/0"}), d.events);
    EXPECT_EQ((std::vector<KvControl*>{nullptr, &named, &plain}), d.sources);

    // WM_NOTIFY the same way; its answer is onPanelNotify's.
    d.events.clear();
    d.sources.clear();
    NMHDR fromNamed{named.getWindowHandle(), 0, 77};
    NMHDR fromNobody{nullptr, 55, 78};
    NMHDR link{named.getWindowHandle(), 0, EN_LINK};
    EXPECT_EQ(7, kvw::SendMessageA(d.getWindowHandle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&fromNamed)));
    EXPECT_EQ(7, kvw::SendMessageA(d.getWindowHandle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&fromNobody)));
    EXPECT_EQ(0, kvw::SendMessageA(d.getWindowHandle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&link)));
    EXPECT_EQ((std::vector<std::string>{"notify 1002/77", "notify 55/78"}), d.events);
    EXPECT_EQ((std::vector<KvControl*>{&named, nullptr}), d.sources);
}

TEST_F(Panel, NameIds) {
    struct Case {
        const char* name;
        KvULong id;
    };
    const Case cases[] = {{"#1002", 1002}, {"1002", 0}, {"#", 0}, {"#x1", 0}, {"#-5", 0}, {"", 0}};
    TestDialog d(Form);
    d.show(false);
    for (const Case& c : cases) {
        KvControlEdit e(&d, c.name, 0, 0, 10, 0, KvControlEdit::StyleSingleLine, false);
        EXPECT_EQ(c.id, e.getNameId()) << c.name;
    }
}

// The close box reaches onDialogClose only for a registered dialog; close twice ends once; an
// object that dies with its window open leaves no registration behind.
TEST_F(Panel, ClosingAndTheRegistry) {
    auto d = std::make_unique<TestDialog>(Form);
    d->show(false);
    HWND h = d->getWindowHandle();
    EXPECT_TRUE(KvSystem::isDialogWindow(h));
    kvw::SendMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"create", "close"}), d->events);
    EXPECT_TRUE(kvw::IsWindow(h));
    KvSystem::removeDialogWindow(h);
    kvw::SendMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(2u, d->events.size());
    KvSystem::addDialogWindow(h);

    d->close(0);
    EXPECT_FALSE(kvw::IsWindow(h));
    EXPECT_FALSE(KvSystem::isDialogWindow(h));
    EXPECT_EQ(nullptr, d->getWindowHandle());
    d->close(0);
    EXPECT_EQ(nullptr, d->getWindowHandle());

    d = std::make_unique<TestDialog>(Form);
    d->show(false);
    h = d->getWindowHandle();
    d.reset();
    EXPECT_FALSE(kvw::IsWindow(h));
    EXPECT_FALSE(KvSystem::isDialogWindow(h));
}

// Background and colours: light grey without a brush; a panel brush colours the static texts;
// an edit with a brush of its own shows it (black on red for invalid fields) and goes back.
TEST_F(Panel, ColoursByPixel) {
    TestDialog d(Form);
    d.show(false);
    guitest::activate(d.getWindowHandle());
    QWidget* dialog = kvw::widgetOf(d.getWindowHandle());
    QImage whole = dialog->grab().toImage();
    EXPECT_EQ(0xC0C0C0u, whole.pixel(whole.width() - 5, whole.height() - 5) & 0xFFFFFF);

    KvControlEdit own(&d, "", 101);
    KvControlEdit plain(&d, "", 102);
    QWidget* ownWidget = kvw::widgetOf(own.getWindowHandle())->findChild<QLineEdit*>();
    QWidget* plainWidget = kvw::widgetOf(plain.getWindowHandle())->findChild<QLineEdit*>();
    const QRgb systemBase = centre(plainWidget);
    own.setColor(0, RGB(255, 0, 0));
    EXPECT_EQ(0xFF0000u, centre(ownWidget));
    own.setColor(0, RGB(255, 255, 255));
    EXPECT_EQ(0xFFFFFFu, centre(ownWidget));
    own.setColor(0, RGB(255, 0, 0));
    EXPECT_EQ(0xFF0000u, centre(ownWidget));

    // The panel's brush: the background and the static text's ground, not a brushless edit.
    d.setColor(RGB(0, 0, 255), RGB(0, 128, 0));
    whole = dialog->grab().toImage();
    EXPECT_EQ(0x008000u, whole.pixel(whole.width() - 5, whole.height() - 5) & 0xFFFFFF);
    HWND label = kvw::GetDlgItem(d.getWindowHandle(), -1);
    EXPECT_EQ(0x008000u, centre(kvw::widgetOf(label)->findChild<QWidget*>()));
    EXPECT_EQ(systemBase, centre(plainWidget));

    // Applying the colours does not keep repainting.
    PaintCounter counter;
    ownWidget->installEventFilter(&counter);
    ownWidget->update();
    guitest::waitFor([] { return false; }, 300);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 3);
    ownWidget->removeEventFilter(&counter);
}
