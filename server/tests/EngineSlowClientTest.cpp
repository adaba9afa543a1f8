// Slow and hostile clients against a running engine with shortened deadlines: none of them may
// hold a worker, the PHP lock or the server for longer than its own deadline.

#include <algorithm>
#include <chrono>
#include <future>
#include <sys/socket.h>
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
const std::string MID(400 * 1024, 'm');

class EngineSlowClients : public EngineFixture {
protected:
    void prepareSite(TempSite& s) override {
        s.file("a.txt", "A");
        s.file("big.bin", BIG);
        s.file("quick.php", "<?php echo 'quick';");
        s.file("echo.php", "<?php echo strlen(file_get_contents('php://input'));");
        s.file("big.php", "<?php echo str_repeat('x', 8 * 1024 * 1024);");
        s.file("mid.bin", MID);
        s.file("mid.php", "<?php echo str_repeat('m', 400 * 1024);");
        s.file("long.pl", "sleep 30; print \"Content-Type: text/plain\\n\\nlong\";\n");
    }
    void adjustConfig(OstrelConfig& config) override {
        config.headTimeoutMs = 1500;
        config.sendTimeoutMs = 1000;
        config.recvTimeoutMs = 10000;
    }
    // A normal request, answered with `status` within the bound on a normal answer while the
    // hostile clients are held.
    void expectPrompt(const std::string& path, int status, const char* heldBy) const {
        const auto start = std::chrono::steady_clock::now();
        const HttpReply r = get(path);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, status) << path;
        EXPECT_LT(took, 1000ms) << path << " waited for " << heldBy;
    }
    // Whether every worker is idle within a moment (the one that answered last is handing its
    // connection back).
    bool workersIdleSoon() const {
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (busyWorkers() != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(10ms);
        }
        return busyWorkers() == 0;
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

// A send time-out longer than the bound on a normal answer: a worker held by a client would
// show as a late answer.
class EngineNonReaders : public EngineSlowClients {
protected:
    void adjustConfig(OstrelConfig& config) override {
        EngineSlowClients::adjustConfig(config);
        config.sendTimeoutMs = 4000;
    }
};

TEST_F(EngineNonReaders, ClientsThatNeverReadHoldNoWorkerAndAreDroppedAtTheSendTimeout) {
    std::vector<std::unique_ptr<SlowClient>> readers;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        readers.push_back(std::make_unique<SlowClient>(port, 4096));
        // More than the socket buffers hold, so that each answer stays queued.
        readers.back()->send(i % 3 == 0 ? "GET /mid.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                        : "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Every answer is written into its queue: the workers are free as soon as the scripts have
    // run (one at a time), long before the send time-out.
    const auto idle = std::chrono::steady_clock::now() + 2500ms;
    while (busyWorkers() != 0 && std::chrono::steady_clock::now() < idle) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(busyWorkers(), 0);
    for (const char* path : {"/a.txt", "/quick.php", "/a.txt"}) {
        expectPrompt(path, 200, "the non-readers");
    }
    const auto dropped = [&] {
        std::lock_guard<std::mutex> l(control.lock);
        return std::count_if(control.logs.begin(), control.logs.end(), [](const auto& entry) {
            return entry.first.find("took less than 16 KiB in 4 seconds: dropped") !=
                   std::string::npos;
        });
    };
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (dropped() < Ostrel::WORKER_COUNT && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    const auto after = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(dropped(), Ostrel::WORKER_COUNT) << control.dump();
    // Dropped once, at the figure configured: not before it, and not at twice it.
    EXPECT_GE(after, 4000ms);
    EXPECT_LT(after, 7000ms);
    for (auto& c : readers) {
        EXPECT_TRUE(c->wasDropped(10s));
    }
    EXPECT_EQ(get("/big.bin").body.size(), BIG.size());
}

TEST_F(EngineSlowClients, SlowReadersGetEveryByteWithoutHoldingAWorker) {
    // Each takes 20 KiB every 100 ms: slow, but more than 16 KiB per send time-out.
    std::vector<std::unique_ptr<SlowClient>> readers;
    std::vector<std::future<size_t>> received;
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        readers.push_back(std::make_unique<SlowClient>(port, 4096));
        readers.back()->send(i % 3 == 0 ? "GET /mid.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                        : "GET /mid.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const int fd = readers.back()->fd;
        received.push_back(std::async(std::launch::async, [fd] {
            std::string bytes;
            char buffer[20480];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_WAITALL);
                if (n <= 0) {
                    break;
                }
                bytes.append(buffer, static_cast<size_t>(n));
                std::this_thread::sleep_for(100ms);
            }
            return HttpReply(bytes).body.size();
        }));
    }
    std::this_thread::sleep_for(200ms);
    for (const char* path : {"/a.txt", "/quick.php"}) {
        expectPrompt(path, 200, "the slow readers");
    }
    EXPECT_TRUE(workersIdleSoon());
    for (auto& f : received) {
        EXPECT_EQ(f.get(), MID.size());
    }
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

TEST_F(EngineSlowClients, BodiesThatTrickleInHoldNoWorker) {
    std::vector<std::unique_ptr<SlowClient>> slow;
    const std::string body(30, 'b');
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        slow.push_back(std::make_unique<SlowClient>(port));
        slow.back()->drip("POST /echo.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 30\r\n\r\n", body, 100ms);
    }
    std::this_thread::sleep_for(300ms);
    for (const char* path : {"/a.txt", "/quick.php", "/a.txt"}) {
        expectPrompt(path, 200, "the slow bodies");
    }
    EXPECT_TRUE(workersIdleSoon());
    for (auto& c : slow) {
        EXPECT_EQ(c->readReply(20s).body, "30");
    }
}

TEST_F(EngineSlowClients, FilesAreAnsweredWhileEveryWorkerRunsALongProgram) {
    std::vector<std::unique_ptr<SlowClient>> waiting;
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        waiting.push_back(std::make_unique<SlowClient>(port));
        waiting.back()->send("GET /long.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (busyWorkers() < Ostrel::WORKER_COUNT && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(busyWorkers(), Ostrel::WORKER_COUNT);
    expectPrompt("/a.txt", 200, "a worker");
    expectPrompt("/mid.bin", 200, "a worker");
    expectPrompt("/missing.txt", 404, "a worker");
    EXPECT_EQ(busyWorkers(), Ostrel::WORKER_COUNT) << "the programs still run";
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
