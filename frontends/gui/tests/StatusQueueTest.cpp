/*
 * Tests StatusQueue, which gathers Change entries pushed from any thread and posts a message to a
 * window so the GUI thread can take them in batches. Taker is that window's handler: on each
 * MESSAGE it moves everything take returns into taken. The test checks that a change pushed before
 * setWindow is still announced, and that each thread's changes keep their order. It also checks
 * that after close a push neither queues nor posts.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frontends/gui/StatusQueue.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

namespace {

// A number in the WM_APP range, which is kept for messages a program defines itself.
constexpr UINT MESSAGE = WM_APP + 7;

class Taker : public KvWindow::EventHandler {
public:
    explicit Taker(StatusQueue& queue) : queue(queue) {}
    LRESULT onWindowMessage(HWND, UINT message, WPARAM, LPARAM) override {
        if (message == MESSAGE) {
            posts++;
            // One post can deliver many changes at once, so posts is not tied to the number of
            // changes.
            for (StatusQueue::Change& c : queue.take()) {
                taken.push_back(std::move(c));
            }
        }
        return 0;
    }
    StatusQueue& queue;
    int posts = 0;
    std::vector<StatusQueue::Change> taken;
};

} // namespace

// Eight threads report at once while the GUI thread keeps taking: nothing is lost, each
// thread's changes arrive in its order.
TEST(StatusQueue, ChangesFromManyThreadsArriveInOrder) {
    StatusQueue queue;
    Taker taker(queue);
    KvWindow window;
    window.create(nullptr, "status", &taker, KvWindow::StyleFramed, 0, 0, 50, 50);
    // Changes from before the window existed are announced when it is set.
    queue.push(StatusQueue::Change::STARTED);
    queue.setWindow(window.getWindowHandle(), MESSAGE);

    constexpr int THREADS = 8;
    constexpr int EACH = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < EACH; i++) {
                queue.push(StatusQueue::Change::STATUS,
                           (std::to_string(t) + " " + std::to_string(i)).c_str());
            }
        });
    }
    // 1 + 8 × 300 = 2401: the STARTED change plus every STATUS change.
    const size_t total = 1 + THREADS * EACH;
    EXPECT_TRUE(guitest::waitFor([&] { return taker.taken.size() == total; }, 20000));
    for (std::thread& t : threads) {
        t.join();
    }
    QApplication::processEvents();
    ASSERT_EQ(total, taker.taken.size());
    EXPECT_EQ(StatusQueue::Change::STARTED, taker.taken[0].kind);
    std::map<int, int> next;
    // Each text is "t i". next[t] starts at 0 through map's default, so thread t's indices must
    // arrive as 0, 1, 2… The threads may still interleave with each other.
    for (size_t k = 1; k < taker.taken.size(); k++) {
        const std::string text = taker.taken[k].text.c_str();
        const int t = std::stoi(text);
        EXPECT_EQ(next[t]++, std::stoi(text.substr(text.find(' ') + 1))) << text;
    }

    // Closed: nothing is queued or posted any more.
    queue.close();
    // The count before the push, compared after processEvents has had the chance to deliver any
    // post.
    const int posts = taker.posts;
    queue.push(StatusQueue::Change::STOPPED);
    QApplication::processEvents();
    EXPECT_EQ(posts, taker.posts);
    EXPECT_TRUE(queue.take().empty());
    window.destroy();
}
