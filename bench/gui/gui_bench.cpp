// kvbase_gui against plain Qt on the offscreen platform: same-thread send, post and delivery,
// cross-thread send, and a top-level window with 11 children created, shown and destroyed.
// Prints one line per case: "<case> <ours µs> <raw Qt µs>", medians of alternating rounds.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

const QEvent::Type BenchEvent = static_cast<QEvent::Type>(QEvent::User + 7);

class Counter : public KvWindow::EventHandler {
public:
    long count = 0;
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
    bool event(QEvent* e) override {
        if (e->type() == BenchEvent) {
            count++;
            return true;
        }
        return QObject::event(e);
    }
    long call(long v) {
        count++;
        return v + 1;
    }
};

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
    const long sends = 1000000;
    for (int r = 0; r < rounds; r++) {
        ours.push_back(microsPer(sends, [&] {
            for (long i = 0; i < sends; i++) {
                kvw::SendMessageA(hwnd, WM_APP, 0, 0);
            }
        }));
        theirs.push_back(microsPer(sends, [&] {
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
            long target = handler.count + posts;
            for (long i = 0; i < posts; i++) {
                kvw::PostMessageA(hwnd, WM_APP, 0, 0);
            }
            drain([&] { return handler.count >= target; });
        }));
        theirs.push_back(microsPer(posts, [&] {
            long target = raw.count + posts;
            for (long i = 0; i < posts; i++) {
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
            drain([&] { return done.load(); });
            t.join();
        }));
        theirs.push_back(microsPer(cross, [&] {
            std::atomic<bool> done{false};
            std::thread t([&] {
                for (long i = 0; i < cross; i++) {
                    long v = 0;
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
                std::vector<KvWindow> children(11);
                for (int c = 0; c < 11; c++) {
                    children[static_cast<size_t>(c)].create(&top, "child", &handler,
                                                            KvWindow::StyleChild, c * 20, 0, 20,
                                                            20);
                    children[static_cast<size_t>(c)].showWindow();
                }
                top.showWindow();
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
                delete top;
            }
        }));
    }
    std::printf("create-destroy-11-children %.3f %.3f\n", median(ours), median(theirs));
    return 0;
}
