// kvbase_gui against plain Qt on the offscreen platform: same-thread send, post and delivery,
// cross-thread send, a top-level window with 11 children created, shown and destroyed, and a
// dialog made from an 11-item template against the same widgets placed by hand.
// Prints one line per case: "<case> <ours µs> <raw Qt µs>", medians of alternating rounds.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwDialogTemplate.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

// The event type is unique to the bench, so RawObject::event can tell its own events from Qt's.
const QEvent::Type BenchEvent = static_cast<QEvent::Type>(QEvent::User + 7);

class Counter : public KvWindow::EventHandler {
public:
    long count = 0;
    // WM_APP is counted and answered with 1. Every other message returns 0.
    LRESULT onWindowMessage(HWND, UINT message, WPARAM, LPARAM) override {
        if (message == WM_APP) {
            count++;
            return 1;
        }
        return 0;
    }
};

class RawObject : public QObject {
public:
    long count = 0;
    // Only BenchEvent is counted. Every other event goes to QObject::event, so Qt's own events
    // keep working.
    bool event(QEvent* e) override {
        if (e->type() == BenchEvent) {
            count++;
            return true;
        }
        return QObject::event(e);
    }
    // The cross-thread reference calls this through a queued call. It returns its argument plus
    // one as the value carried back.
    long call(long v) {
        count++;
        return v + 1;
    }
};

// body runs once under the timer. Dividing by n, the number of operations body performs, gives
// microseconds per operation.
double microsPer(long n, const std::function<void()>& body) {
    QElapsedTimer t;
    t.start();
    body();
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / static_cast<double>(n);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Posted messages and queued calls are delivered only while this loop runs processEvents.
void drain(const std::function<bool()>& done) {
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace

int main(int argc, char** argv) {
    KvSystem::startup("GuiBench", argc, argv);
    Counter handler;
    KvWindow window;
    window.create(nullptr, "bench", &handler, KvWindow::StyleFramed, 0, 0, 100, 100);
    HWND hwnd = window.getWindowHandle();
    RawObject raw;
    const int rounds = 5;

    std::vector<double> ours, theirs;
    // A same-thread send is handled during the call itself, so no event loop runs in this case.
    const long sends = 1000000;
    for (int r = 0; r < rounds; r++) {
        ours.push_back(microsPer(sends, [&] {
            for (long i = 0; i < sends; i++) {
                kvw::SendMessageA(hwnd, WM_APP, 0, 0);
            }
        }));
        theirs.push_back(microsPer(sends, [&] {
            // One stack event is reused for every call, because sendEvent does not take ownership
            // of it.
            QEvent e(BenchEvent);
            for (long i = 0; i < sends; i++) {
                QCoreApplication::sendEvent(&raw, &e);
            }
        }));
    }
    std::printf("send %.3f %.3f\n", median(ours), median(theirs));

    ours.clear();
    theirs.clear();
    const long posts = 100000;
    for (int r = 0; r < rounds; r++) {
        ours.push_back(microsPer(posts, [&] {
            // The target is taken from the current count, so earlier rounds' counts do not matter.
            // Timing ends only once every post has been delivered.
            long target = handler.count + posts;
            for (long i = 0; i < posts; i++) {
                kvw::PostMessageA(hwnd, WM_APP, 0, 0);
            }
            drain([&] { return handler.count >= target; });
        }));
        theirs.push_back(microsPer(posts, [&] {
            long target = raw.count + posts;
            for (long i = 0; i < posts; i++) {
                // postEvent takes ownership of each heap-allocated event and deletes it after
                // delivery.
                QCoreApplication::postEvent(&raw, new QEvent(BenchEvent));
            }
            drain([&] { return raw.count >= target; });
        }));
    }
    std::printf("post %.3f %.3f\n", median(ours), median(theirs));

    ours.clear();
    theirs.clear();
    const long cross = 20000;
    for (int r = 0; r < rounds; r++) {
        ours.push_back(microsPer(cross, [&] {
            std::atomic<bool> done{false};
            std::thread t([&] {
                for (long i = 0; i < cross; i++) {
                    kvw::SendMessageA(hwnd, WM_APP, 0, 0);
                }
                done = true;
            });
            // The main thread runs its event loop until the worker reports it has sent everything,
            // and only then joins it.
            drain([&] { return done.load(); });
            t.join();
        }));
        theirs.push_back(microsPer(cross, [&] {
            std::atomic<bool> done{false};
            std::thread t([&] {
                for (long i = 0; i < cross; i++) {
                    long v = 0;
                    // With BlockingQueuedConnection, the worker waits until the main thread, where
                    // raw lives, has run the lambda and stored its result in v. That happens only
                    // inside drain, so joining before draining would hang.
                    QMetaObject::invokeMethod(
                        &raw, [&raw, i] { return raw.call(i); }, Qt::BlockingQueuedConnection, &v);
                }
                done = true;
            });
            drain([&] { return done.load(); });
            t.join();
        }));
    }
    std::printf("cross-thread-send %.3f %.3f\n", median(ours), median(theirs));

    ours.clear();
    theirs.clear();
    const long trees = 200;
    for (int r = 0; r < rounds; r++) {
        ours.push_back(microsPer(trees, [&] {
            for (long i = 0; i < trees; i++) {
                KvWindow top;
                top.create(nullptr, "top", &handler, KvWindow::StyleFramed, 0, 0, 300, 200);
                // The 11 default-constructed windows are created as children of top. They are
                // destroyed before top below.
                std::vector<KvWindow> children(11);
                for (int c = 0; c < 11; c++) {
                    children[static_cast<size_t>(c)].create(&top, "child", &handler,
                                                            KvWindow::StyleChild, c * 20, 0, 20,
                                                            20);
                    children[static_cast<size_t>(c)].showWindow();
                }
                top.showWindow();
                // One event pass processes the new windows' show and paint work before they are
                // destroyed.
                QApplication::processEvents();
                for (KvWindow& c : children) {
                    c.destroy();
                }
                top.destroy();
            }
        }));
        theirs.push_back(microsPer(trees, [&] {
            for (long i = 0; i < trees; i++) {
                auto* top = new QWidget;
                top->setWindowTitle("top");
                top->setGeometry(0, 0, 300, 200);
                for (int c = 0; c < 11; c++) {
                    auto* child = new QWidget(top);
                    child->setGeometry(c * 20, 0, 20, 20);
                    child->show();
                }
                top->show();
                QApplication::processEvents();
                // Deleting top also deletes its 11 child widgets, because a Qt parent owns its
                // children.
                delete top;
            }
        }));
    }
    std::printf("create-destroy-11-children %.3f %.3f\n", median(ours), median(theirs));

    // The main dialog's template: 11 items in dialog units, created, shown, painted once and
    // destroyed; against the same widgets laid out by hand in a Qt::Dialog window.
    const kvw::DialogItemTemplate items[] = {
        {-1, "STATIC", "Webserver Host / IP", 7, 7, 66, 8, SS_LEFT, 0},
        {1002, "EDIT", "", 7, 18, 102, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
        {-1, "STATIC", "Port", 115, 7, 14, 8, SS_LEFT, 0},
        {1003, "EDIT", "", 115, 18, 40, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
        {-1, "STATIC", "Document Path", 7, 39, 50, 8, SS_LEFT, 0},
        {1004, "EDIT", "", 7, 50, 215, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
        {1010, "BUTTON", "...", 225, 50, 30, 14, WS_TABSTOP, 0},
        {1009, "BUTTON", "Start automatically when System starts up (no NT-Service!)", 8, 73, 206,
         10, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
        {1007, "STATIC", "", 7, 90, 248, 8, SS_LEFT, 0},
        {1001, "BUTTON", "Start", 7, 104, 50, 14, WS_TABSTOP, 0},
        {1008, "BUTTON", "Stop", 62, 104, 50, 14, WS_TABSTOP, 0},
    };
    // The fields are the caption, font and size, styles, position 0, 0, size 262 × 126 in dialog
    // units, and then the items with their count. The count, 11, must match the array.
    kvw::DialogTemplate dialog{"Ostrel 0.9", "MS Shell Dlg", 8,
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0,
                               0, 262, 126, items, 11};
    // The template is registered under 101, the id that CreateDialogParamA below looks up through
    // MAKEINTRESOURCEA.
    kvw::registerDialogTemplate(101, dialog);
    ours.clear();
    theirs.clear();
    const long dialogs = 100;
    for (int r = 0; r < rounds; r++) {
        ours.push_back(microsPer(dialogs, [&] {
            for (long i = 0; i < dialogs; i++) {
                // The dialog has no parent and no dialog procedure, so only creation, showing, one
                // event pass and destruction are timed.
                HWND d = kvw::CreateDialogParamA(nullptr, MAKEINTRESOURCEA(101), nullptr, nullptr, 0);
                kvw::ShowWindow(d, SW_SHOW);
                QApplication::processEvents();
                kvw::DestroyWindow(d);
            }
        }));
        theirs.push_back(microsPer(dialogs, [&] {
            for (long i = 0; i < dialogs; i++) {
                auto* top = new QWidget(nullptr, Qt::Dialog);
                top->setWindowTitle("Ostrel 0.9");
                QFont font("DejaVu Sans");
                font.setPixelSize(11);
                top->setFont(font);
                // The template is converted by hand at about 1.75 px per horizontal unit and 1.63
                // px per vertical unit. 262 × 1.75 ≈ 459 and 126 × 1.63 ≈ 205, and the first
                // label's 7, 7 becomes 12, 11.
                top->resize(459, 205);
                auto place = [top](QWidget* w, int x, int y, int width, int height) {
                    // Each widget is parented to top before it is placed, so it is shown with top
                    // and deleted with it.
                    w->setParent(top);
                    w->setGeometry(x, y, width, height);
                };
                place(new QLabel("Webserver Host / IP"), 12, 11, 116, 13);
                place(new QLineEdit, 12, 29, 179, 23);
                place(new QLabel("Port"), 201, 11, 25, 13);
                place(new QLineEdit, 201, 29, 70, 23);
                place(new QLabel("Document Path"), 12, 63, 88, 13);
                place(new QLineEdit, 12, 81, 376, 23);
                place(new QPushButton("..."), 394, 81, 53, 23);
                place(new QCheckBox("Start automatically when System starts up (no NT-Service!)"),
                      14, 119, 361, 16);
                place(new QLabel(""), 12, 146, 434, 13);
                place(new QPushButton("Start"), 12, 169, 88, 23);
                place(new QPushButton("Stop"), 109, 169, 88, 23);
                top->show();
                QApplication::processEvents();
                delete top;
            }
        }));
    }
    std::printf("dialog-from-11-item-template %.3f %.3f\n", median(ours), median(theirs));
    return 0;
}
