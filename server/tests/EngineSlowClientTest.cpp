// Slow and hostile clients against a running engine with shortened deadlines: none of them may
// hold a worker, the PHP lock or the server for longer than its own deadline.

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/EngineFixture.h"
#include "testing/PhpEnvironment.h"
#include "testing/SlowClient.h"

using namespace std::chrono_literals;

namespace {

::testing::Environment* const phpEnvironment =
    ::testing::AddGlobalTestEnvironment(new PhpEnvironment);

const std::string BIG(8 * 1024 * 1024, 'x');

class EngineSlowClients : public EngineFixture {
protected:
    void prepareSite(TempSite& s) override {
        s.file("a.txt", "A");
        s.file("big.bin", BIG);
        s.file("quick.php", "<?php echo 'quick';");
        s.file("echo.php", "<?php echo strlen(file_get_contents('php://input'));");
        s.file("big.php", "<?php echo str_repeat('x', 8 * 1024 * 1024);");
    }
    void adjustConfig(OstrelConfig& config) override {
        config.headTimeoutMs = 1500;
        config.sendTimeoutMs = 1000;
        config.recvTimeoutMs = 10000;
    }
    int busyWorkers() const {
        int n = 0;
        for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
            n += engine->getWorker(i).isBusy() ? 1 : 0;
        }
        return n;
    }
};

TEST_F(EngineSlowClients, SlowHeadsWaitInTheListenerAndEndWith408) {
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 20; i++) {
        slow.push_back(std::make_unique<SlowClient>(port));
        slow.back()->drip("GET /a.txt HTTP/1.1\r\n", "Host: 127.0.0.1\r\nX: yyyyyyyyyyyy", 200ms);
    }
    // Served while all twenty drip, without a worker held by any of them.
    EXPECT_EQ(get("/a.txt").body, "A");
    EXPECT_EQ(get("/quick.php").body, "quick");
    // The worker that answered is idle a moment after the answer; none is held by a head.
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (busyWorkers() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(busyWorkers(), 0);
    for (auto& c : slow) {
        const HttpReply r = c->readReply(10s);
        EXPECT_EQ(r.status, 408) << r.describe();
        EXPECT_NE(r.body.find("Max. 2 Seconds"), std::string::npos) << r.body;
        EXPECT_FALSE(c->dripDone()) << "answered only after the whole head";
    }
    EXPECT_EQ(get("/a.txt").body, "A");
}

TEST_F(EngineSlowClients, ClientsThatNeverReadAreDroppedAfterTheSendTimeout) {
    std::vector<std::unique_ptr<SlowClient>> readers;
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        readers.push_back(std::make_unique<SlowClient>(port, 4096));
        readers.back()->send(i % 3 == 0 ? "GET /big.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                        : "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Every worker may be stuck in a send for a while; the next client is served once the
    // send time-out has freed them.
    const HttpReply r = get("/a.txt");
    EXPECT_EQ(r.body, "A");
    const auto dropped = [&] {
        std::lock_guard<std::mutex> l(control.lock);
        return std::count_if(control.logs.begin(), control.logs.end(), [](const auto& entry) {
            return entry.first.find("read nothing for 1 seconds: dropped") != std::string::npos;
        });
    };
    // Nothing is read before all are dropped: reading would be progress.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (dropped() < Ostrel::WORKER_COUNT && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(dropped(), Ostrel::WORKER_COUNT) << control.dump();
    for (auto& c : readers) {
        EXPECT_TRUE(c->wasDropped(10s));
    }
    EXPECT_EQ(get("/big.bin").body.size(), BIG.size());
}

TEST_F(EngineSlowClients, ASlowPostDoesNotHoldOtherPhpRequests) {
    SlowClient slow(port);
    const std::string body(40, 'b');
    slow.drip("POST /echo.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40\r\n\r\n", body,
              100ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(get("/quick.php").body, "quick");
    EXPECT_FALSE(slow.dripDone()) << "the quick script waited for the slow body";
    const HttpReply r = slow.readReply(20s);
    EXPECT_EQ(r.body, "40");
}

TEST_F(EngineSlowClients, ASlowReaderOfPhpOutputDoesNotHoldOtherPhpRequests) {
    SlowClient slow(port, 4096);
    slow.send("GET /big.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::this_thread::sleep_for(300ms);
    // The big script is done and waits only on its client; PHP is free.
    EXPECT_EQ(get("/quick.php").body, "quick");
    // A client that reads, however late, within the send time-out gets every byte.
    const HttpReply r = slow.readReply(20s);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), BIG.size());
}

class EngineSilentBodies : public EngineSlowClients {
protected:
    void adjustConfig(OstrelConfig& config) override {
        EngineSlowClients::adjustConfig(config);
        config.recvTimeoutMs = 500;
    }
};

TEST_F(EngineSilentBodies, ABodyThatNeverComesEndsWith408BeforeTheScript) {
    SlowClient slow(port);
    slow.send("POST /echo.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nxyz");
    EXPECT_EQ(get("/quick.php").body, "quick");
    const HttpReply r = slow.readReply(20s);
    EXPECT_EQ(r.status, 408) << r.describe();
    EXPECT_EQ(control.getScriptsDone(), 1); // only the quick one ran
}

} // namespace
