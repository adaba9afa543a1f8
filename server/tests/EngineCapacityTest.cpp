// A full table of connections: idle and half-sent heads must never lock out a client that sends
// its request; the oldest of them make room.

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "testing/EngineFixture.h"
#include "testing/LoopbackClient.h"
#include "testing/SlowClient.h"

using namespace std::chrono_literals;

namespace {

constexpr int LIMIT = 20;

class EngineCapacity : public EngineFixture {
protected:
    void prepareSite(TempSite& s) override { s.file("a.txt", "A"); }
    void adjustConfig(OstrelConfig& config) override {
        config.maxConnections = LIMIT;
        // Far beyond the test: only making room can let the probe in.
        config.headTimeoutMs = 120000;
    }
};

TEST_F(EngineCapacity, AFullTableClosesTheOldestHeadsSoNewClientsGetIn) {
    std::vector<std::unique_ptr<SlowClient>> idle;
    for (int i = 0; i < 2 * LIMIT; i++) {
        idle.push_back(std::make_unique<SlowClient>(port));
        if (i % 2 == 0) {
            idle.back()->send("GET /a.txt HTTP/1.1\r\nHost: x\r\n"); // half a head
        }
    }
    // Answered while the table is full of heads that never end.
    for (int i = 0; i < 3; i++) {
        const HttpReply r = LoopbackClient::get(port, "/a.txt", "", 10s);
        EXPECT_EQ(r.body, "A") << r.describe();
    }
    // The oldest were closed without an answer; the newest still wait.
    for (int i = 0; i < LIMIT; i++) {
        EXPECT_TRUE(idle[i]->wasDropped(5s)) << "connection " << i;
    }
    for (int i = 2 * LIMIT - 5; i < 2 * LIMIT; i++) {
        EXPECT_FALSE(idle[i]->wasDropped(100ms)) << "connection " << i;
    }
}

TEST_F(EngineCapacity, StartRaisesTheDescriptorLimitToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
    if (saved.rlim_max <= 256) {
        GTEST_SKIP() << "hard descriptor limit " << saved.rlim_max;
    }
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
    engine->stop(true, 5000);
    engine->start();
    port = static_cast<int>(engine->getLocalPort()); // port 0: a new one
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(LoopbackClient::get(port, "/a.txt").body, "A");
}

} // namespace
