/*
 * Tests how KvWindow and the kvw window layer turn Win32-style messages and Qt events into calls
 * on a KvWindow::EventHandler. RecordingHandler's calls and seen logs are the observable result.
 * The cases cover SendMessageA's message table, Qt input and window-state changes, and default
 * processing with no handler or a handler that passes input on. They also cover stale and forged
 * handles, destruction inside handlers, copy and ownership rules of KvWindow, creation styles and
 * failures, KvWindowContext operations, the current cursor and dialog binding at WM_INITDIALOG.
 * flushDeletes drains deferred Qt deletions so QPointer checks can see widgets actually freed.
 */
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/KvWindowProc.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwMenu.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/gui/tests/RecordingHandler.h"
#include "kvbase/system/KvSystem.h"

using guitest::RecordingHandler;
using Calls = std::vector<std::string>;

namespace {

void flushDeletes() {
    // QApplication::processEvents alone does not deliver DeferredDelete events, so they are sent
    // explicitly before the remaining events are processed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

} // namespace

// Message in → handler calls and result, on a window bound by create.
TEST(WindowDispatch, MessageTable) {
    RecordingHandler h;
    KvWindow w;
    w.create(nullptr, "table", &h, KvWindow::StyleFramed, 10, 10, 200, 100);
    // The handler is bound only after the window exists, so its one call is "create", and
    // WM_CREATE, sent before binding, never reaches seen.
    ASSERT_EQ((Calls{"create"}), h.calls);
    // Messages of the creation itself came before the binding.
    EXPECT_EQ(std::count(h.seen.begin(), h.seen.end(), WM_CREATE), 0);
    HWND hwnd = w.getWindowHandle();

    // Values above 32 bits check that wParam and lParam arrive at full pointer width. userText
    // formats them with %p, the same form RecordingHandler is expected to log for WM_KV_USER.
    void* high1 = reinterpret_cast<void*>(uintptr_t{0x123456789ABC});
    void* high2 = reinterpret_cast<void*>(uintptr_t{0xFEDCBA987654});
    char userText[64];
    std::snprintf(userText, sizeof userText, "user %p %p", high1, high2);

    // One row: the optional setup run before sending, the message and its parameters, the calls
    // expected in order and the result SendMessageA must return.
    struct Case {
        const char* what;
        std::function<void()> setup;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        Calls calls;
        LRESULT result;
    };
    // Rows depend on their order. The mouse rows track enter and leave state, so "move while
    // inside" needs the earlier move, and the second leave finds nothing tracked. A restored
    // WM_SIZE calls restore before resize, while maximised and minimised only resize. Close
    // returns 1 because RecordingHandler keeps the window. MAKELPARAM(-1, 32767) checks that both
    // halves are read as signed 16-bit values.
    const Case cases[] = {
        {"restore", nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 80),
         {"restore", "resize 120x80"}, 0},
        {"maximise", nullptr, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 480), {"resize 640x480"}, 0},
        {"minimise", nullptr, WM_SIZE, SIZE_MINIMIZED, 0, {"resize 0x0"}, 0},
        {"close keeps the window", nullptr, WM_CLOSE, 0, 0, {"close"}, 1},
        {"erase declined", nullptr, WM_ERASEBKGND, 0, 0, {"erase-nodc"}, 0},
        {"erase done", [&] { h.eraseResult = true; }, WM_ERASEBKGND, 0, 0, {"erase-nodc"}, 1},
        {"paint with pending erase", [&] { kvw::InvalidateRect(hwnd, nullptr, TRUE); }, WM_PAINT,
         0, 0, {"erase", "paint 0,0,200,100"}, 0},
        {"paint without erase", [&] { kvw::InvalidateRect(hwnd, nullptr, FALSE); }, WM_PAINT, 0,
         0, {"paint 0,0,200,100"}, 0},
        {"no frame to paint here", nullptr, WM_NCPAINT, 1, 0, {}, 0},
        {"key", nullptr, WM_KEYDOWN, 'A', 1, {"key 65"}, 0},
        {"timer", nullptr, WM_TIMER, 0, 0, {"timer"}, 0},
        {"enter then move", nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(1, 2), {"enter", "move 1,2"}, 0},
        {"move while inside", nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4), {"move 3,4"}, 0},
        {"leave", nullptr, WM_MOUSELEAVE, 0, 0, {"leave"}, 0},
        {"leave when not tracking", nullptr, WM_MOUSELEAVE, 0, 0, {}, 0},
        {"enter again", nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(-5, -6), {"enter", "move -5,-6"}, 0},
        {"left down, signed halves", nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-1, 32767),
         {"ldown -1,32767"}, 0},
        {"left up", nullptr, WM_LBUTTONUP, 0, MAKELPARAM(7, 8), {"lup 7,8"}, 0},
        {"double click", nullptr, WM_LBUTTONDBLCLK, 0, MAKELPARAM(7, 8), {"ldbl 7,8"}, 0},
        {"right down", nullptr, WM_RBUTTONDOWN, 0, MAKELPARAM(9, 10), {"rdown 9,10"}, 0},
        {"right up", nullptr, WM_RBUTTONUP, 0, MAKELPARAM(9, 10), {"rup 9,10"}, 0},
        {"pointers above 4 GiB", nullptr, WM_KV_USER, reinterpret_cast<WPARAM>(high1),
         reinterpret_cast<LPARAM>(high2), {userText}, 0},
        {"intercepted: nothing else runs",
         [&] {
             // An intercepted message returns interceptResult without any handler call, shown by
             // the empty calls.
             h.interceptMessage = WM_CLOSE;
             h.interceptResult = 42;
         },
         WM_CLOSE, 0, 0, {}, 42},
        {"intercepted: result may be a pointer",
         [&] {
             h.interceptMessage = WM_APP;
             // A result wider than 32 bits checks that LRESULT is not truncated on the way back.
             h.interceptResult = static_cast<LRESULT>(0x7FFF12345678);
         },
         WM_APP, 0, 0, {}, static_cast<LRESULT>(0x7FFF12345678)},
        {"unknown message goes to the default", nullptr, WM_APP + 5, 1, 2, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler's switches are reset for each row, so one row's setup never leaks into the
        // next.
        h.clear();
        h.eraseResult = false;
        h.interceptMessage = 0;
        if (c.setup) {
            c.setup();
        }
        EXPECT_EQ(c.result, kvw::SendMessageA(hwnd, c.message, c.wParam, c.lParam));
        EXPECT_EQ(c.calls, h.calls);
        // No row may destroy the window, not even the close row.
        ASSERT_TRUE(kvw::IsWindow(hwnd));
    }

    h.clear();
    // destroy produces only "destroy", kills the handle and clears the object's own handle.
    w.destroy();
    EXPECT_EQ((Calls{"destroy"}), h.calls);
    EXPECT_FALSE(kvw::IsWindow(hwnd));
    EXPECT_EQ(nullptr, w.getWindowHandle());
}

// What Qt delivers reaches the handler as the matching messages.
TEST(WindowDispatch, QtEventsBecomeMessages) {
    RecordingHandler h;
    KvWindow w;
    w.create(nullptr, "events", &h, KvWindow::StyleFramed, 20, 20, 160, 120);
    QWidget* widget = kvw::widgetOf(w.getWindowHandle());
    ASSERT_NE(nullptr, widget);
    w.showWindow();
    // Waiting for exposure and the first full paint settles the window, so stray paints do not
    // land in calls after the clear below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    guitest::waitFor([&] { return std::count(h.calls.begin(), h.calls.end(), "paint 0,0,160,120") > 0; });

    h.clear();
    // Real Qt input: the first move gives enter before move, and each click gives down then up, in
    // client coordinates.
    QTest::mouseMove(widget, QPoint(5, 6));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, QPoint(7, 8));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
    QTest::keyClick(widget, Qt::Key_B);
    EXPECT_EQ((Calls{"enter", "move 5,6", "ldown 5,6", "lup 5,6", "rdown 7,8", "rup 7,8", "leave",
                     "key 66"}),
              h.calls);
    // The key press also yields WM_CHAR and the mouse yields WM_SETCURSOR; both reach seen without
    // a named call.
    EXPECT_NE(std::find(h.seen.begin(), h.seen.end(), WM_CHAR), h.seen.end());
    EXPECT_NE(std::find(h.seen.begin(), h.seen.end(), WM_SETCURSOR), h.seen.end());
    h.clear();
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(9, 9));
    EXPECT_EQ(1, std::count(h.calls.begin(), h.calls.end(), "ldbl 9,9"));

    // Close asks; the handler keeps the window.
    h.clear();
    // The widget's close goes through the handler's close, which keeps the window alive.
    widget->close();
    EXPECT_EQ((Calls{"close"}), h.calls);
    EXPECT_TRUE(kvw::IsWindow(w.getWindowHandle()));

    // Maximise and minimise resize without a restore; restoring calls both, restore first.
    h.clear();
    // State changes arrive asynchronously, so each step waits up to 1000 ms for calls.
    w.maximizeWindow();
    guitest::waitFor([&] { return !h.calls.empty(); }, 1000);
    ASSERT_FALSE(h.calls.empty());
    EXPECT_EQ(0, std::count(h.calls.begin(), h.calls.end(), "restore"));
    // rfind with position 0 is a prefix test: the first call must start with "resize ".
    EXPECT_EQ(0u, h.calls[0].rfind("resize ", 0));
    h.clear();
    w.restoreWindow();
    guitest::waitFor([&] { return h.calls.size() >= 2; }, 1000);
    ASSERT_GE(h.calls.size(), 2u);
    EXPECT_EQ("restore", h.calls[0]);
    EXPECT_EQ("resize 160x120", h.calls[1]);
    h.clear();
    w.minimizeWindow();
    guitest::waitFor([&] { return !h.calls.empty(); }, 1000);
    ASSERT_FALSE(h.calls.empty());
    // Minimising through Qt reports the restored size 160x120, unlike the direct WM_SIZE row,
    // which gave 0x0.
    EXPECT_EQ((Calls{"resize 160x120"}), h.calls);
}

// A window without a handler closes by default; input a handler keeps is not given to Qt.
TEST(WindowDispatch, DefaultProcessing) {
    KvWindow w;
    w.create(nullptr, "plain", nullptr, KvWindow::StyleFramed, 0, 0, 50, 50);
    HWND hwnd = w.getWindowHandle();
    // With no handler, WM_CLOSE falls to default processing, which destroys the window and returns
    // 0.
    EXPECT_EQ(0, kvw::SendMessageA(hwnd, WM_CLOSE, 0, 0));
    EXPECT_FALSE(kvw::IsWindow(hwnd));

    // A child swallows what it does not pass on: the parent sees no press.
    RecordingHandler ph, ch;
    KvWindow parent, child;
    parent.create(nullptr, "parent", &ph, KvWindow::StyleFramed, 0, 0, 100, 100);
    // The child sits at (10,10) in the parent, so a press at (2,2) in the child is (12,12) in
    // parent coordinates.
    child.create(&parent, "child", &ch, KvWindow::StyleChild, 10, 10, 30, 30);
    child.showWindow();
    parent.showWindow();
    ph.interceptMessage = 0;
    // The child intercepts WM_LBUTTONDOWN with result 1, so Qt never passes the press up to the
    // parent.
    ch.interceptMessage = WM_LBUTTONDOWN;
    ch.interceptResult = 1;
    ph.clear();
    QTest::mousePress(kvw::widgetOf(child.getWindowHandle()), Qt::LeftButton, Qt::NoModifier,
                      QPoint(2, 2));
    EXPECT_EQ(0, std::count(ph.calls.begin(), ph.calls.end(), "ldown 12,12"));
    // The release ends the first press before the second one is made.
    QTest::mouseRelease(kvw::widgetOf(child.getWindowHandle()), Qt::LeftButton, Qt::NoModifier,
                        QPoint(2, 2));
    // Passed on (windowProc's default), Qt hands the press up to the parent.
    ch.interceptMessage = 0;
    QTest::mousePress(kvw::widgetOf(child.getWindowHandle()), Qt::LeftButton, Qt::NoModifier,
                      QPoint(2, 2));
    EXPECT_EQ(1, std::count(ph.calls.begin(), ph.calls.end(), "ldown 12,12"));
    QTest::mouseRelease(kvw::widgetOf(child.getWindowHandle()), Qt::LeftButton, Qt::NoModifier,
                        QPoint(2, 2));
}

// The parent hears a move at the cursor in its own client coordinates when a child is left.
TEST(WindowDispatch, LeaveNotifiesParentInClientCoordinates) {
    RecordingHandler ph, ch;
    KvWindow parent, child;
    parent.create(nullptr, "parent", &ph, KvWindow::StyleFramed, 200, 100, 300, 200);
    child.create(&parent, "child", &ch, KvWindow::StyleChild, 10, 10, 50, 50);
    // A first move puts the child into tracking, which WM_MOUSELEAVE needs before it reports a
    // leave.
    kvw::SendMessageA(child.getWindowHandle(), WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    ph.clear();
    QCursor::setPos(QPoint(250, 140));
    POINT screen;
    // The cursor is read back after setPos, and the expectation is built from that point.
    // ASSERT_NE confirms that the parent at (200,100) really shifts it, so a missing
    // screen-to-client conversion would be caught.
    kvw::GetCursorPos(&screen);
    QPoint expected =
        kvw::widgetOf(parent.getWindowHandle())->mapFromGlobal(QPoint(screen.x, screen.y));
    ASSERT_NE(QPoint(screen.x, screen.y), expected);
    kvw::SendMessageA(child.getWindowHandle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ((Calls{"leave"}), std::vector<std::string>(ch.calls.end() - 1, ch.calls.end()));
    std::string move =
        "move " + std::to_string(expected.x()) + "," + std::to_string(expected.y());
    // The parent gets enter, then a move at the mapped cursor point, as if the pointer had come
    // back into it.
    EXPECT_EQ((Calls{"enter", move}), ph.calls);
}

// A handle of a window that is gone fails every call; a reused slot does not revive it.
TEST(WindowDispatch, StaleHandles) {
    RecordingHandler h;
    KvWindow w;
    w.create(nullptr, "stale", &h, KvWindow::StyleFramed, 0, 0, 40, 40);
    HWND stale = w.getWindowHandle();
    w.destroy();
    KvWindow reuse;
    // A new window is created after the destroy so a freed slot can be reused; its handle must
    // still differ from the stale one.
    reuse.create(nullptr, "reuse", nullptr, KvWindow::StyleFramed, 0, 0, 40, 40);
    ASSERT_NE(stale, reuse.getWindowHandle());

    h.clear();
    RECT r{1, 2, 3, 4};
    POINT p{5, 6};
    // A menu handle reinterpreted as HWND checks that a handle of another kind is not taken for a
    // window.
    HWND forged = reinterpret_cast<HWND>(kvw::CreateMenu());
    // Stale, null and wrong-kind handles must fail every call with 0, FALSE or null.
    for (HWND bad : {stale, static_cast<HWND>(nullptr), forged}) {
        EXPECT_FALSE(kvw::IsWindow(bad));
        EXPECT_EQ(0, kvw::SendMessageA(bad, WM_CLOSE, 0, 0));
        EXPECT_FALSE(kvw::PostMessageA(bad, WM_CLOSE, 0, 0));
        EXPECT_FALSE(kvw::DestroyWindow(bad));
        EXPECT_FALSE(kvw::ShowWindow(bad, SW_SHOW));
        EXPECT_FALSE(kvw::MoveWindow(bad, 0, 0, 1, 1, TRUE));
        EXPECT_FALSE(kvw::GetWindowRect(bad, &r));
        EXPECT_FALSE(kvw::ScreenToClient(bad, &p));
        EXPECT_EQ(0u, kvw::SetTimer(bad, 0, 10, nullptr));
        EXPECT_EQ(0, kvw::GetWindowLongPtrA(bad, GWLP_USERDATA));
        EXPECT_EQ(0, kvw::SetWindowLongPtrA(bad, GWLP_USERDATA, 1));
        EXPECT_FALSE(kvw::SetWindowTextA(bad, "x"));
        EXPECT_EQ(nullptr, kvw::GetParent(bad));
    }
    // GetWindowRect must leave r untouched on failure.
    EXPECT_EQ((RECT{1, 2, 3, 4}).left, r.left);
    // The destroyed window's handler hears nothing, not even the WM_CLOSE sent to its old handle.
    EXPECT_TRUE(h.calls.empty());

    // The object wrappers do nothing with it either.
    KvWindowContext c;
    // A KvWindowContext holding a stale handle does nothing on its operations, and its getters
    // return 0 or false; the live window reuse stays valid.
    c.setWindowHandle(stale);
    c.showWindow();
    c.setWindowPos(1, 2, 3, 4, true);
    EXPECT_EQ(0u, c.getWindowWidth());
    EXPECT_FALSE(c.isWindowEnabled());
    EXPECT_TRUE(kvw::IsWindow(reuse.getWindowHandle()));
}

// Destroying inside a handler: handle dead and widget hidden at once, widget gone later.
TEST(WindowDispatch, DestroyInsideHandler) {
    RecordingHandler h;
    KvWindow w;
    w.create(nullptr, "self", &h, KvWindow::StyleFramed, 0, 0, 80, 80);
    HWND hwnd = w.getWindowHandle();
    w.showWindow();
    QPointer<QWidget> widget = kvw::widgetOf(hwnd);
    // onCall runs inside the handler. Destroying there must invalidate the handle and hide the
    // widget before returning, while the widget object itself lives until deferred deletes run.
    h.onCall = [&](const std::string& call) {
        if (call == "close") {
            kvw::DestroyWindow(hwnd);
            EXPECT_FALSE(kvw::IsWindow(hwnd));
            EXPECT_FALSE(widget->isVisible());
        }
    };
    h.clear();
    widget->close();
    // One widget close yields close then destroy; the QPointer turns null only after flushDeletes.
    EXPECT_EQ((Calls{"close", "destroy"}), h.calls);
    EXPECT_FALSE(kvw::IsWindow(hwnd));
    flushDeletes();
    EXPECT_TRUE(widget.isNull());

    // A child's handler destroys its parent: parent first, then child; both gone.
    RecordingHandler ph, ch;
    KvWindow parent, child;
    parent.create(nullptr, "parent", &ph, KvWindow::StyleFramed, 0, 0, 100, 100);
    child.create(&parent, "child", &ch, KvWindow::StyleChild, 0, 0, 50, 50);
    parent.showWindow();
    child.showWindow();
    std::vector<std::string> order;
    // Both handlers log into order, so the sequence across the two windows is visible.
    ph.onCall = [&](const std::string& c) { order.push_back("parent " + c); };
    ch.onCall = [&](const std::string& c) {
        order.push_back("child " + c);
        if (c.rfind("ldown", 0) == 0) {
            // The child destroys the parent from its press handler. Both destroys are reported,
            // the parent's first, and no further calls follow the press.
            kvw::DestroyWindow(parent.getWindowHandle());
        }
    };
    QPointer<QWidget> childWidget = kvw::widgetOf(child.getWindowHandle());
    QTest::mousePress(childWidget, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ((Calls{"child ldown 3,3", "parent destroy", "child destroy"}), order);
    EXPECT_FALSE(kvw::IsWindow(parent.getWindowHandle()));
    EXPECT_FALSE(kvw::IsWindow(child.getWindowHandle()));
    flushDeletes();
    EXPECT_TRUE(childWidget.isNull());

    // Destroying twice, the second time from onWindowDestroy itself, does nothing more.
    RecordingHandler again;
    KvWindow x;
    x.create(nullptr, "again", &again, KvWindow::StyleFramed, 0, 0, 10, 10);
    HWND xh = x.getWindowHandle();
    // A DestroyWindow made while the first one is still reporting destroy returns FALSE and adds
    // no second "destroy".
    again.onCall = [&](const std::string& c) {
        if (c == "destroy") {
            EXPECT_FALSE(kvw::DestroyWindow(xh));
        }
    };
    EXPECT_TRUE(kvw::DestroyWindow(xh));
    EXPECT_EQ((Calls{"create", "destroy"}), again.calls);
}

namespace {

// A window that is its own handler, as dialogs and panels are.
class SelfWindow : public KvWindow, public KvWindow::EventHandler {
public:
    // Logs its destructor and onWindowDestroy into a shared vector, so the test sees whether
    // teardown called into it before or after its own destructor ran.
    explicit SelfWindow(std::vector<std::string>& log) : log(log) {}
    ~SelfWindow() override { log.push_back("~SelfWindow"); }
    void onWindowDestroy() override { log.push_back("onWindowDestroy"); }
    std::vector<std::string>& log;
};

} // namespace

TEST(WindowOwnership, CopiesAssignmentAndDestructor) {
    // Copies are views: they never destroy.
    RecordingHandler h;
    // Heap-allocated so it can be deleted while a copy lives on.
    auto* owner = new KvWindow;
    owner->create(nullptr, "owner", &h, KvWindow::StyleFramed, 0, 0, 10, 10);
    HWND hwnd = owner->getWindowHandle();
    {
        // Copies and assignments from an owner share its handle but own nothing: they have no
        // context, and leaving this scope keeps the window.
        KvWindow copy(*owner);
        KvWindow assigned;
        assigned = *owner;
        EXPECT_EQ(hwnd, copy.getWindowHandle());
        EXPECT_EQ(hwnd, assigned.getWindowHandle());
        EXPECT_EQ(nullptr, copy.getWindowContext());
    }
    EXPECT_TRUE(kvw::IsWindow(hwnd));
    KvWindow survivor(*owner);
    // Only deleting the owner destroys the window; the surviving copy still holds the now-dead
    // handle.
    delete owner;
    EXPECT_FALSE(kvw::IsWindow(hwnd));
    EXPECT_EQ(hwnd, survivor.getWindowHandle());
    survivor.destroy();

    // Assigning over an owning object destroys the window it owned first.
    RecordingHandler ha, hb;
    KvWindow a, b;
    a.create(nullptr, "a", &ha, KvWindow::StyleFramed, 0, 0, 10, 10);
    b.create(nullptr, "b", &hb, KvWindow::StyleFramed, 0, 0, 10, 10);
    HWND ah = a.getWindowHandle();
    // a owned its window, so the assignment destroys it first (ha logs destroy), and a then only
    // views b's handle. Destroying through that view leaves b's window alive.
    a = b;
    EXPECT_FALSE(kvw::IsWindow(ah));
    EXPECT_EQ((Calls{"create", "destroy"}), ha.calls);
    EXPECT_EQ(b.getWindowHandle(), a.getWindowHandle());
    a.destroy();
    EXPECT_TRUE(kvw::IsWindow(b.getWindowHandle()));

    // The destructor does not call back into an object whose derived part is gone.
    std::vector<std::string> log;
    HWND selfHandle;
    {
        // SelfWindow's destructor runs before KvWindow's, so by the time the base tears down the
        // window the handler part is gone. The log must therefore hold only "~SelfWindow".
        SelfWindow self(log);
        self.create(nullptr, "self", &self, KvWindow::StyleFramed, 0, 0, 10, 10);
        selfHandle = self.getWindowHandle();
    }
    EXPECT_EQ((Calls{"~SelfWindow"}), log);
    EXPECT_FALSE(kvw::IsWindow(selfHandle));
    // destroy() on a live object still tells it.
    log.clear();
    {
        SelfWindow self(log);
        self.create(nullptr, "self", &self, KvWindow::StyleFramed, 0, 0, 10, 10);
        // An explicit destroy while the object is whole reports onWindowDestroy before the
        // destructor runs.
        self.destroy();
    }
    EXPECT_EQ((Calls{"onWindowDestroy", "~SelfWindow"}), log);
}

TEST(WindowCreate, StylesAndFailures) {
    struct Case {
        int style;
        LONG_PTR windowStyle;
        LONG_PTR exStyle;
    };
    // Each Style maps to a window style and an extended style; the values 0 and 7 are expected to
    // give the framed pair.
    const Case cases[] = {
        {KvWindow::StyleOverlapped, WS_OVERLAPPED, 0},
        {KvWindow::StylePopup, static_cast<LONG_PTR>(WS_POPUP), WS_EX_CONTROLPARENT},
        {KvWindow::StyleFramed, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW},
        {KvWindow::StyleChild, WS_CHILD, 0},
        {0, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW},
        {7, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW},
    };
    KvWindow parent;
    parent.create(nullptr, "parent", nullptr, KvWindow::StyleFramed, 0, 0, 100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        KvWindow w;
        // Only the child style gets a parent, since a child without one fails, as checked at the
        // end.
        w.create(c.style == KvWindow::StyleChild ? &parent : nullptr, "s", nullptr,
                 static_cast<KvWindow::Style>(c.style), 0, 0, 10, 10);
        EXPECT_EQ(c.windowStyle, kvw::GetWindowLongPtrA(w.getWindowHandle(), GWL_STYLE));
        EXPECT_EQ(c.exStyle, kvw::GetWindowLongPtrA(w.getWindowHandle(), GWL_EXSTYLE));
    }

    // create on a held handle changes nothing and binds nobody.
    RecordingHandler first, second;
    KvWindow w;
    w.create(nullptr, "held", &first, KvWindow::StyleFramed, 0, 0, 10, 10);
    HWND held = w.getWindowHandle();
    // A second create on an object already holding a window is ignored: same handle, the second
    // handler is never called, and getWindowContext stays null.
    w.create(&parent, "again", &second, KvWindow::StyleChild, 0, 0, 10, 10);
    EXPECT_EQ(held, w.getWindowHandle());
    EXPECT_TRUE(second.calls.empty());
    EXPECT_EQ(nullptr, w.getWindowContext());

    // Every creation failure is expected to throw KvSystemException with id -4 and the same
    // message.
    auto expectFailure = [](const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const KvSystemException& e) {
            EXPECT_STREQ("Cannot create window.", e.getMessage().c_str());
            EXPECT_EQ(-4, e.getId());
        }
    };
    KvWindow unknown;
    expectFailure([&] {
        // An unknown class name fails and leaves the object without a handle.
        unknown.create(nullptr, "x", nullptr, KvWindowStyle("NoSuchClass", 0, 0), 0, 0, 1, 1);
    });
    EXPECT_EQ(nullptr, unknown.getWindowHandle());
    // A child without a parent, or under a parent that is gone.
    KvWindowContext gone;
    {
        KvWindow p;
        p.create(nullptr, "p", nullptr, KvWindow::StyleFramed, 0, 0, 1, 1);
        // gone keeps p's handle after p's destructor destroyed that window, giving a dead parent.
        gone.setWindowHandle(p.getWindowHandle());
    }
    expectFailure([&] { unknown.create(nullptr, "x", nullptr, KvWindow::StyleChild, 0, 0, 1, 1); });
    expectFailure([&] { unknown.create(&gone, "x", nullptr, KvWindow::StyleChild, 0, 0, 1, 1); });
}

TEST(WindowContext, Operations) {
    KvWindow w;
    w.create(nullptr, "ops", nullptr, KvWindow::StyleFramed, 30, 40, 120, 90);
    // setWindowPos sets position and size together. resizeWindow below changes only the size, so
    // the 50,60 origin stays and right and bottom become 120 and 140.
    w.setWindowPos(50, 60, 200, 150, true);
    RECT r;
    w.getWindowArea(r);
    EXPECT_EQ(50, r.left);
    EXPECT_EQ(60, r.top);
    EXPECT_EQ(200u, w.getWindowWidth());
    EXPECT_EQ(150u, w.getWindowHeight());
    w.resizeWindow(70, 80, false);
    w.getWindowArea(r);
    EXPECT_EQ((RECT{50, 60, 120, 140}).right, r.right);
    EXPECT_EQ(140, r.bottom);
    // Client coordinates start at 0, and right equals the 70 set by resizeWindow.
    w.getClientArea(r);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(70, r.right);

    w.enableWindow(false);
    EXPECT_FALSE(w.isWindowEnabled());
    w.enableWindow(true);
    EXPECT_TRUE(w.isWindowEnabled());
    w.showWindow();
    EXPECT_TRUE(kvw::IsWindowVisible(w.getWindowHandle()));
    w.hideWindow();
    EXPECT_FALSE(kvw::IsWindowVisible(w.getWindowHandle()));

    // Text is passed as UTF-8: the title has 11 characters, but GetWindowTextA returns 12, the
    // byte count, because one character takes two bytes.
    w.setWindowText("Überschrift");
    char text[64];
    EXPECT_EQ(12, kvw::GetWindowTextA(w.getWindowHandle(), text, sizeof text));
    EXPECT_STREQ("Überschrift", text);

    // setExStyle sets or clears one bit and keeps the rest; the framed window starts with
    // WS_EX_APPWINDOW.
    w.setExStyle(WS_EX_TOOLWINDOW, true);
    EXPECT_EQ(static_cast<LONG_PTR>(WS_EX_APPWINDOW | WS_EX_TOOLWINDOW),
              kvw::GetWindowLongPtrA(w.getWindowHandle(), GWL_EXSTYLE));
    w.setExStyle(WS_EX_APPWINDOW, false);
    EXPECT_EQ(static_cast<LONG_PTR>(WS_EX_TOOLWINDOW),
              kvw::GetWindowLongPtrA(w.getWindowHandle(), GWL_EXSTYLE));

    // Stays on top, and stays shown although Qt hides a window whose flags change.
    w.showWindow();
    // Changing the stay-on-top flag would make Qt hide the widget, so visibility is checked after
    // each flag change.
    w.setForegroundWindow(true);
    QWidget* widget = kvw::widgetOf(w.getWindowHandle());
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(widget->isVisible());
    w.setBackgroundWindow();
    EXPECT_FALSE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(widget->isVisible());

    // Program-registered icons.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    // Icons are looked up by the id given to kvw::registerIcon; an id never registered, such as
    // 999, loads as null.
    kvw::registerIcon(102, icon);
    w.setIcon(102);
    EXPECT_FALSE(widget->windowIcon().isNull());
    EXPECT_EQ(nullptr, kvw::LoadIconA(nullptr, MAKEINTRESOURCEA(999)));

    // Focus to the next sibling.
    KvWindow a, b;
    a.create(&w, "a", nullptr, KvWindow::StyleChild, 0, 0, 10, 10);
    b.create(&w, "b", nullptr, KvWindow::StyleChild, 0, 0, 10, 10);
    // GW_HWNDNEXT follows creation order among siblings, so b comes after a.
    EXPECT_EQ(b.getWindowHandle(), kvw::GetWindow(a.getWindowHandle(), GW_HWNDNEXT));
    EXPECT_EQ(w.getWindowHandle(), kvw::GetParent(a.getWindowHandle()));
}

// The current cursor of KvSystem is what a window shows under the mouse.
TEST(WindowDispatch, CurrentCursor) {
    KvWindow w;
    RecordingHandler h;
    w.create(nullptr, "cursor", &h, KvWindow::StyleFramed, 0, 0, 60, 60);
    w.showWindow();
    QWidget* widget = kvw::widgetOf(w.getWindowHandle());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    // Each cursor is checked after a mouse move over the widget: CURSOR_HAND shows as Qt's
    // pointing hand and CURSOR_MOVE as size-all.
    KvSystem::setCurrentCursor(KvSystem::CURSOR_HAND);
    QTest::mouseMove(widget, QPoint(4, 4));
    EXPECT_EQ(Qt::PointingHandCursor, widget->cursor().shape());
    KvSystem::setCurrentCursor(KvSystem::CURSOR_MOVE);
    QTest::mouseMove(widget, QPoint(5, 5));
    EXPECT_EQ(Qt::SizeAllCursor, widget->cursor().shape());
    KvSystem::setCurrentCursor(KvSystem::CURSOR_NONE);
    // CURSOR_NONE leaves no current cursor handle.
    EXPECT_EQ(nullptr, KvSystem::getSystemInfo().getCurrentCursorHandle());
}

// A dialog is bound at WM_INITDIALOG; what its handler leaves goes to the dialog manager (0),
// not to the default procedure.
TEST(WindowDispatch, DialogBinding) {
    KvWindow w;
    w.create(nullptr, "before", nullptr, KvWindow::StyleFramed, 0, 0, 40, 40);
    HWND hwnd = w.getWindowHandle();
    RecordingHandler h;
    KvWindow view;
    // KvDialogInit pairs the view to fill with the handler to bind. Its address travels in lParam,
    // the view then holds the window's handle, and the reply is 1.
    KvDialogInit init{&view, &h};
    EXPECT_EQ(1, kvw::SendMessageA(hwnd, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&init)));
    EXPECT_EQ((Calls{"create"}), h.calls);
    EXPECT_EQ(hwnd, view.getWindowHandle());

    h.clear();
    // Once bound, messages the handler leaves return 0 instead of default processing, so
    // WM_SETTEXT leaves the title unchanged.
    EXPECT_EQ(0, kvw::SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("changed")));
    EXPECT_EQ("before", kvw::widgetOf(hwnd)->windowTitle().toStdString());
    // WM_CLOSE still reaches the handler, which keeps the window and answers 1, as in the message
    // table.
    EXPECT_EQ(1, kvw::SendMessageA(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(0, kvw::SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(4, 5)));
    EXPECT_EQ((Calls{"close", "restore", "resize 4x5"}), h.calls);

    // Without a pair nothing is bound; the answer stays 1.
    KvWindow other;
    other.create(nullptr, "other", nullptr, KvWindow::StyleFramed, 0, 0, 40, 40);
    // An lParam of 0 carries no pair, so nothing is bound and only w's handler sees the destroy
    // below.
    EXPECT_EQ(1, kvw::SendMessageA(other.getWindowHandle(), WM_INITDIALOG, 0, 0));
    h.clear();
    w.destroy();
    EXPECT_EQ((Calls{"destroy"}), h.calls);
}
