// Connections that end before their head while CGI children are being spawned: a child between
// its fork and its exec holds a copy of every descriptor, so a connection the listener closed
// stays registered with epoll unless it is taken out first. Found as a crash under `ab -c 64`
// on a CGI page; the sanitizer build reports the freed head at once.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/EngineFixture.h"
#include "testing/Loopback.h"

using namespace std::chrono_literals;

namespace {

class EngineCgiChurn : public EngineFixture {
protected:
    void prepareSite(TempSite& s) override {
        s.file("h.pl", "print \"Content-Type: text/plain\\r\\n\\r\\nhello\\n\";\n");
        s.file("a.txt", "A");
    }
};

TEST_F(EngineCgiChurn, ClientsLeavingBeforeTheirHeadDuringCgiSpawnsLeaveTheListenerSound) {
    std::atomic<bool> stop{false};
    std::atomic<int> cgiAnswers{0};
    std::atomic<int> cgiWrong{0};
    std::atomic<int> dropped{0};
    std::mutex firstWrongLock;
    std::string firstWrong;
    std::vector<std::thread> threads;
    // Enough CGI requests at once that some worker is nearly always inside a spawn.
    for (int t = 0; t < 12; t++) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const HttpReply r = Loopback::get(port, "/h.pl", 30s);
                if (r.status == 200 && r.body == "hello\n") {
                    cgiAnswers++;
                } else if (cgiWrong++ == 0) {
                    std::lock_guard<std::mutex> l(firstWrongLock);
                    firstWrong = r.describe() + " " + HttpReply::printable(r.raw);
                }
            }
        });
    }
    // Half end with a reset, half close without a byte: the two ways a head is dropped unread.
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                const int fd = Loopback::connectTo(port);
                if (fd < 0) {
                    continue;
                }
                if (t % 2 == 0) {
                    const linger hard{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                }
                std::this_thread::sleep_for(1ms);
                ::close(fd);
                dropped++;
            }
        });
    }
    // Seen to fail within a second before the fault was mended; the run gives it several.
    const auto end = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < end && cgiAnswers.load() < 3000) {
        std::this_thread::sleep_for(50ms);
    }
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_GT(cgiAnswers.load(), 100);
    EXPECT_GT(dropped.load(), 100);
    EXPECT_EQ(cgiWrong.load(), 0) << firstWrong;
    // Still listening and sound afterwards.
    EXPECT_EQ(get("/a.txt").body, "A");
    EXPECT_EQ(get("/h.pl").body, "hello\n");
}

} // namespace
