/*
 * Tests KvWindow, the kvw window calls and the message loop across threads. Worker threads post or
 * send to a window created on the GUI thread, and the main thread checks what that window's
 * handler received. Every messageLoop run has a guard timer, so a test cannot hang. Results are
 * read only after the workers are joined or after the handler has seen the calls it expects.
 */
#include <QApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/KvWindowProc.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/gui/tests/RecordingHandler.h"
#include "kvbase/system/KvSystem.h"

namespace {

// Keeps what arrives per posting thread, in arrival order.
class OrderHandler : public KvWindow::EventHandler {
public:
    // One list per posting thread, indexed by the first message value, so only the values 0 to 3
    // fit.
    std::vector<std::vector<uintptr_t>> perThread = std::vector<std::vector<uintptr_t>>(4);
    int total = 0;
    void onWindowUserMessage(void* first, void* second) override {
        // The first value picks the list and the second is the sequence number; both travel as
        // pointers.
        perThread[reinterpret_cast<uintptr_t>(first)].push_back(reinterpret_cast<uintptr_t>(second));
        total++;
    }
};

// A loop that ends by itself if the test's own way of ending it fails.
int loopWithLimit(int limitMs) {
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code -99 marks a loop that the test itself failed to end within limitMs.
    QObject::connect(&guard, &QTimer::timeout, [] { KvSystem::exit(-99); });
    guard.start(limitMs);
    return KvSystem::messageLoop(nullptr, 0);
}

} // namespace

TEST(WindowThreads, PostsFromFourThreadsKeepTheirOrder) {
    OrderHandler h;
    KvWindow w;
    w.create(nullptr, "posts", &h, KvWindow::StyleFramed, 0, 0, 10, 10);
    // Each of the 4 workers posts 0 to 999 tagged with its index, 4000 messages in all; order is
    // checked only within one thread, since threads interleave freely.
    const uintptr_t perThread = 1000;
    std::vector<std::thread> threads;
    for (uintptr_t t = 0; t < 4; t++) {
        threads.emplace_back([&w, t] {
            for (uintptr_t i = 0; i < perThread; i++) {
                w.createUserMessage(reinterpret_cast<void*>(t), reinterpret_cast<void*>(i));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    ASSERT_TRUE(guitest::waitFor([&] { return h.total == 4000; }));
    for (const auto& seq : h.perThread) {
        ASSERT_EQ(perThread, seq.size());
        for (uintptr_t i = 0; i < perThread; i++) {
            ASSERT_EQ(i, seq[i]);
        }
    }
}

TEST(WindowThreads, PostsToDeadWindowsAreDropped) {
    guitest::RecordingHandler h;
    KvWindow w;
    w.create(nullptr, "dead", &h, KvWindow::StyleFramed, 0, 0, 10, 10);
    HWND hwnd = w.getWindowHandle();
    std::thread t([hwnd] { EXPECT_TRUE(kvw::PostMessageA(hwnd, WM_KV_USER, 1, 2)); });
    t.join();
    w.destroy();
    // The post was queued while the window lived; after clearing, handling the pending events must
    // reach the handler with nothing.
    h.clear();
    QApplication::processEvents();
    EXPECT_TRUE(h.calls.empty());
    // Once the window is destroyed, a post to its handle is refused outright.
    std::thread late([hwnd] { EXPECT_FALSE(kvw::PostMessageA(hwnd, WM_KV_USER, 1, 2)); });
    late.join();
}

TEST(WindowThreads, SendFromAnotherThreadRunsOnTheGuiThread) {
    struct Handler : KvWindow::EventHandler {
        QThread* ranOn = nullptr;
        LRESULT onWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message != WM_APP) {
                return 0;
            }
            ranOn = QThread::currentThread();
            return static_cast<LRESULT>(wParam) + lParam;
        }
    } h;
    KvWindow w;
    w.create(nullptr, "send", &h, KvWindow::StyleFramed, 0, 0, 10, 10);
    HWND hwnd = w.getWindowHandle();
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
        // The sum 5 + 0x100000000 = 0x100000005 shows that the upper half of a 64-bit LPARAM
        // survives the trip to the GUI thread.
        result = kvw::SendMessageA(hwnd, WM_APP, 5, static_cast<LPARAM>(0x100000000));
        // Window operations from here wait for the GUI thread as well.
        kvw::SetWindowTextA(hwnd, "from a worker");
        done = true;
    });
    // done is set only after both blocking calls have returned, so by then the GUI thread has
    // handled both.
    ASSERT_TRUE(guitest::waitFor([&] { return done.load(); }));
    t.join();
    EXPECT_EQ(static_cast<LRESULT>(0x100000005), result.load());
    EXPECT_EQ(QApplication::instance()->thread(), h.ranOn);
    char text[32];
    kvw::GetWindowTextA(hwnd, text, sizeof text);
    EXPECT_STREQ("from a worker", text);
}

TEST(WindowThreads, CreatingOffTheGuiThreadFails) {
    std::string message;
    int id = 0;
    std::thread t([&] {
        KvWindow w;
        try {
            w.create(nullptr, "worker", nullptr, KvWindow::StyleFramed, 0, 0, 10, 10);
        } catch (const KvSystemException& e) {
            message = e.getMessage().c_str();
            id = e.getId();
        }
        // Creation failed, so the handle left in w is not a window that can be destroyed.
        EXPECT_FALSE(kvw::DestroyWindow(w.getWindowHandle()));
    });
    t.join();
    EXPECT_EQ("Cannot create window.", message);
    EXPECT_EQ(-4, id);
}

TEST(MessageLoop, ExitFromAWorker) {
    std::thread t([] {
        QThread::msleep(50);
        KvSystem::exit(3);
    });
    // The worker's exit after 50 ms ends the loop with 3, long before the 5000 ms guard.
    EXPECT_EQ(3, loopWithLimit(5000));
    t.join();
}

TEST(MessageLoop, ExitBeforeTheLoopStillEndsIt) {
    KvSystem::exit(4);
    // Events handled before the loop must not use the quit up.
    QApplication::processEvents();
    // The quit requested before the loop is kept until the loop starts, and it ends the loop at
    // once with 4.
    EXPECT_EQ(4, loopWithLimit(5000));
    // Nothing is left over for the next loop.
    std::thread t([] {
        QThread::msleep(50);
        KvSystem::exit(5);
    });
    EXPECT_EQ(5, loopWithLimit(5000));
    t.join();
}

TEST(WindowTimer, FloorAndRestart) {
    guitest::RecordingHandler h;
    KvWindow w;
    w.create(nullptr, "timer", &h, KvWindow::StyleFramed, 0, 0, 10, 10);
    h.clear();
    w.setTimer(0);
    // This timer exits the loop with 0 after 300 ms; the ticks recorded during that time are then
    // counted.
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [] { KvSystem::exit(0); });
    stop.start(300);
    KvSystem::messageLoop(nullptr, 0);
    long ticks = std::count(h.calls.begin(), h.calls.end(), "timer");
    // 10 ms at the least: about 30 ticks in 300 ms, never thousands.
    EXPECT_GE(ticks, 3);
    EXPECT_LE(ticks, 40);

    // A tick handler may destroy its window, timer and all.
    h.onCall = [&](const std::string& c) {
        if (c == "timer") {
            w.destroy();
        }
    };
    h.clear();
    w.setTimer(20);
    EXPECT_TRUE(guitest::waitFor([&] { return w.getWindowHandle() == nullptr; }, 2000));
    // Exactly one tick and then the destroy call: no tick arrives after the handler has destroyed
    // the window.
    EXPECT_EQ((std::vector<std::string>{"timer", "destroy"}), h.calls);
    // Drains the pending events before the window and the handler go out of scope.
    QApplication::processEvents();
}
