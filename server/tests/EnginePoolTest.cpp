// The listener and its worker pool: hand-over, queueing, stopping and start failures.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "testing/EngineFixture.h"
#include "testing/LoopbackClient.h"
#include "testing/TestFiles.h"

namespace {

using namespace std::chrono_literals;

// Polls `done` for up to `timeout`.
template <class F> bool eventually(F done, std::chrono::milliseconds timeout = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class EnginePool : public EngineFixture {
protected:
    void prepareSite(TempSite& s) override {
        s.file("a.txt", "A");
        std::filesystem::create_directories(s.docRoot / "sub");
        s.file("done.php", "<?php echo 'done';");
        s.file("done.pl", "print \"Content-Type: text/plain\\n\\ndone\";\n");
        s.file("slow.pl", "$| = 1; print \"Content-Type: text/plain\\n\\nstarted\";\nsleep 60;\n");
        // Holds its worker until the client has sent the whole body.
        s.file("hold.pl", "read(STDIN, my $b, $ENV{CONTENT_LENGTH});\n"
                          "print \"Content-Type: text/plain\\n\\nA\";\n");
    }

    int busyWorkers() const {
        int n = 0;
        for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
            n += engine->getWorker(i).isBusy() ? 1 : 0;
        }
        return n;
    }
    KvULong served(int i) const { return engine->getWorker(i).getServedCount(); }
};

TEST_F(EnginePool, ConsecutiveScriptRequestsGoToConsecutiveWorkers) {
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ("done", get("/done.php").body);
        // The worker counts a connection once it has closed it.
        ASSERT_TRUE(eventually([&] { return served(i) == 1; })) << "worker " << i;
    }
    for (int i = 4; i < Ostrel::WORKER_COUNT; i++) {
        EXPECT_EQ(0u, served(i));
    }
}

// The server's end of the connection whose client end is `client`: found among this
// process's descriptors by its two addresses. -1 when there is none.
int serverEndOf(int client) {
    sockaddr_in mine{};
    sockaddr_in theirs{};
    socklen_t len = sizeof mine;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &len);
    len = sizeof theirs;
    ::getpeername(client, reinterpret_cast<sockaddr*>(&theirs), &len);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t a = sizeof local;
        socklen_t b = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &a) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) == 0 &&
            local.sin_family == AF_INET && local.sin_port == theirs.sin_port &&
            peer.sin_port == mine.sin_port) {
            return fd;
        }
    }
    return -1;
}

TEST_F(EnginePool, AcceptedConnectionsCarryTheirBuffersAndTimeouts) {
    LoopbackClient c(port);
    c.send("GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // the listener holds the connection, no
                                                          // worker
    int fd = -1;
    ASSERT_TRUE(eventually([&] { return (fd = serverEndOf(c.fd)) >= 0; }));
    EXPECT_EQ(0, busyWorkers());
    int size = 0;
    socklen_t len = sizeof size;
    // The system reports twice the size asked for (its bookkeeping share).
    ASSERT_EQ(0, ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len));
    EXPECT_EQ(2 * 65535, size);
    ASSERT_EQ(0, ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len));
    EXPECT_EQ(2 * 65535, size);
    timeval timeout{};
    len = sizeof timeout;
    ASSERT_EQ(0, ::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, &len));
    EXPECT_EQ(30, timeout.tv_sec);
    EXPECT_EQ(0, timeout.tv_usec);
    ASSERT_EQ(0, ::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, &len));
    EXPECT_EQ(30, timeout.tv_sec);
    c.send("\r\n");
    EXPECT_EQ("A", HttpReply(c.readAll()).body);
}

TEST_F(EnginePool, HalfHeadsHoldNoWorker) {
    // Twenty clients that send only half a request head wait in the listener.
    std::vector<std::unique_ptr<LoopbackClient>> slow;
    for (int i = 0; i < 20; i++) {
        slow.push_back(std::make_unique<LoopbackClient>(port));
        slow.back()->send(i % 2 == 0 ? "GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n" : "G");
    }
    EXPECT_EQ("A", get("/a.txt").body);
    // The one that served it is idle again a moment after the answer.
    EXPECT_TRUE(eventually([&] { return busyWorkers() == 0; }));
    for (auto& c : slow) {
        c->send("\r\n\r\n");
    }
    for (int i = 0; i < 20; i += 2) {
        EXPECT_EQ("A", HttpReply(slow[i]->readAll()).body) << i;
    }
}

TEST_F(EnginePool, SixteenthScriptWaitsForAFreeWorkerWhileFilesGoOn) {
    // Fifteen clients that do not send their chunked bodies (a worker reads those) keep every
    // worker busy.
    std::vector<std::unique_ptr<LoopbackClient>> slow;
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        slow.push_back(std::make_unique<LoopbackClient>(port));
        slow.back()->send(
            "POST /hold.pl HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        ASSERT_TRUE(eventually([&] { return busyWorkers() == i + 1; }));
    }

    LoopbackClient sixteenth(port);
    sixteenth.send("GET /done.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    LoopbackClient seventeenth(port);
    ASSERT_TRUE(seventeenth.connected);
    seventeenth.send("GET /done.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_FALSE(sixteenth.readable(300));
    // Static files need no worker: the listener answers them meanwhile.
    EXPECT_EQ("A", get("/a.txt").body);

    slow[0]->send("5\r\n12345\r\n0\r\n\r\n");
    EXPECT_EQ("A", HttpReply(slow[0]->readAll()).body);
    EXPECT_EQ("done", HttpReply(sixteenth.readAll()).body);
    EXPECT_EQ("done", HttpReply(seventeenth.readAll()).body);
    for (size_t i = 1; i < slow.size(); i++) {
        slow[i]->send("5\r\n12345\r\n0\r\n\r\n");
    }
    for (size_t i = 1; i < slow.size(); i++) {
        EXPECT_EQ("A", HttpReply(slow[i]->readAll()).body) << "slow client " << i;
    }
}

TEST_F(EnginePool, StopAndStartAreIdempotentAndOnStoppedComesOnce) {
    engine->start(); // running: nothing happens
    EXPECT_EQ(port, static_cast<int>(engine->getLocalPort()));
    EXPECT_TRUE(engine->isRunning());

    engine->stop(true, 3000);
    EXPECT_FALSE(engine->isRunning());
    ASSERT_TRUE(control.waitStopped(1, 1000ms));
    engine->stop(true, 1000); // stopped: nothing happens
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1, control.getStopped());
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        EXPECT_FALSE(engine->getWorker(i).isRunning()) << "worker " << i;
    }
    EXPECT_TRUE(control.hasLog("Create HTTP server: Host=127.0.0.1, Port=" + std::to_string(port),
                               OstrelControl::LOG_ENGINE));

    // A second run of the same engine serves again.
    engine->start();
    port = static_cast<int>(engine->getLocalPort());
    EXPECT_EQ("A", get("/a.txt").body);
    engine->stop(true, 3000);
    ASSERT_TRUE(control.waitStopped(2, 1000ms));
    EXPECT_EQ(2, control.started);
}

class EngineStopFromScript : public EnginePool,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(EngineStopFromScript, StopFromOnScriptDoneEndsEverything) {
    control.onScript = [this] { engine->stop(true, 1000); };
    const auto begin = std::chrono::steady_clock::now();
    HttpReply r = get(GetParam());
    EXPECT_EQ("done", r.body);
    ASSERT_TRUE(control.waitStopped(1, 2000ms));
    EXPECT_LT(control.stoppedAt - begin, 2000ms);
    EXPECT_TRUE(eventually([&] { return !engine->isRunning(); }));
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        EXPECT_TRUE(eventually([&] { return !engine->getWorker(i).isRunning(); }))
            << "worker " << i;
    }
    EXPECT_EQ(1, control.getScriptsDone());
    // The listening socket is closed.
    LoopbackClient late(port);
    EXPECT_FALSE(late.connected);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1, control.getStopped());
}

INSTANTIATE_TEST_SUITE_P(Scripts, EngineStopFromScript, ::testing::Values("/done.php", "/done.pl"));

TEST_F(EnginePool, StopInterruptsAWorkerThatDoesNotEnd) {
    LoopbackClient c(port);
    c.send("GET /slow.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(c.readable(5000)); // the script runs and has started its answer
    const auto begin = std::chrono::steady_clock::now();
    engine->stop(true, 5000);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(1, control.getStopped());
    EXPECT_GE(took, 1900ms); // the workers had their time
    EXPECT_LT(took, 4000ms);
    // Interrupted, the worker leaves its request at once (the script would sleep for a
    // minute) and the client sees the end of the answer.
    EXPECT_TRUE(eventually([&] { return !engine->getWorker(0).isRunning(); }, 1000ms));
    EXPECT_FALSE(engine->getWorker(0).isBusy());
    const auto readBegin = std::chrono::steady_clock::now();
    EXPECT_NE(std::string::npos, c.readAll().find("started"));
    EXPECT_LT(std::chrono::steady_clock::now() - readBegin, 1000ms);
}

TEST_F(EnginePool, ClientsThatResetDoNotStopTheServer) {
    for (int i = 0; i < 8; i++) {
        LoopbackClient c(port);
        if (i % 2 == 0) {
            c.send("GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        c.reset();
    }
    EXPECT_EQ("A", get("/a.txt").body);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(0, control.getStopped());
}

TEST_F(EnginePool, AMissingOrUnusableDocumentFolderRefusesTheStart) {
    const std::string root = site->root.string();
    writeFile(site->root / "plain.txt", "x");
    std::filesystem::create_directories(site->root / "closed");
    std::filesystem::permissions(site->root / "closed", std::filesystem::perms::none);
    struct Case {
        std::string docPath;
        std::string message;
    };
    std::vector<Case> cases = {
        {root + "/nothere", "Document folder not found: " + root +
                                "/nothere (No such file or directory). Create it or change the "
                                "document path."},
        {root + "/plain.txt",
         "Document folder is not a folder: " + root + "/plain.txt. Give the path of a folder."},
    };
    if (::geteuid() != 0) { // root reads every folder
        cases.push_back({root + "/closed", "Document folder cannot be read: " + root +
                                               "/closed (Permission denied). Give the server "
                                               "read access or change the document path."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.docPath);
        OstrelConfig config;
        config.host = "127.0.0.1";
        config.port = 0;
        config.docPath = c.docPath.c_str();
        EngineControl other;
        Ostrel refused(&other, config);
        try {
            refused.start();
            ADD_FAILURE() << "started";
        } catch (KvException& e) {
            EXPECT_EQ(c.message, std::string(e.getMessage().c_str()));
        }
        EXPECT_FALSE(refused.isRunning());
        EXPECT_EQ(0u, refused.getLocalPort());
    }
    std::filesystem::permissions(site->root / "closed", std::filesystem::perms::owner_all);
}

TEST_F(EnginePool, BindRefusedLeavesTheEngineStopped) {
    // A listening socket holds the port.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, ::listen(holder, 1));
    socklen_t len = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    const int taken = ntohs(a.sin_port);

    OstrelConfig config;
    config.host = "127.0.0.1";
    config.port = taken;
    config.docPath = site->docRoot.c_str();
    EngineControl other;
    Ostrel second(&other, config);
    try {
        second.start();
        ADD_FAILURE() << "start succeeded on a port in use";
    } catch (KvSocketException& e) {
        EXPECT_EQ(-7, e.getId());
        EXPECT_EQ("Cannot bind to 127.0.0.1:" + std::to_string(taken),
                  std::string(e.getMessage().c_str()));
    }
    EXPECT_FALSE(second.isRunning());
    EXPECT_EQ(0, other.started);
    ::close(holder);
}

TEST_F(EnginePool, RunningOutOfDescriptorsOnlyDelaysAConnection) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the undefined-behaviour checks need descriptors of their own";
#endif
    // One request per worker: each has loaded its tables before descriptors run out.
    for (int i = 0; i < Ostrel::WORKER_COUNT; i++) {
        ASSERT_EQ("A", get("/a.txt").body);
    }
    ASSERT_TRUE(eventually([&] { return busyWorkers() == 0; }));
    LoopbackClient c(port, false); // the descriptors exist before the limit drops
    LoopbackClient first(port, false);
    // The lowest free descriptor number as the limit: no new descriptor can be made.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
    // A blocked accept has its descriptor already: the first connection still gets in and
    // keeps its worker (and the descriptor) waiting for the request.
    first.connect();
    c.connect();
    c.send("GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const bool reported = eventually([&] { return control.exceptionCount() > 0; });
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));

    EXPECT_TRUE(reported);
    EXPECT_TRUE(engine->isRunning());
    HttpReply r = HttpReply(c.readAll());
    EXPECT_EQ("A", r.body) << r.raw << control.dump();
    first.send("GET /sub HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(301, HttpReply(first.readAll()).status);
    std::lock_guard<std::mutex> g(control.lock);
    ASSERT_EQ(1u, control.exceptions.size()); // one report for the whole run of failures
    EXPECT_EQ("Cannot accept socket.", control.exceptions[0]);
}

TEST_F(EnginePool, OpenUrlGoesToTheDesktopOncePerStart) {
    // A stand-in for the desktop's opener records what it was given.
    const std::filesystem::path bin = site->root / "bin";
    const std::filesystem::path record = site->root / "opened.txt";
    writeFile(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + record.string() + "'\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string savedPath = getenv("PATH");
    engine->stop(true, 3000);
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

    OstrelConfig config;
    config.host = "127.0.0.1";
    config.port = 0;
    config.docPath = site->docRoot.c_str();
    config.openURL = "http://127.0.0.1/start page";
    engine->configure(&control, config);
    engine->start();
    engine->start(); // running: not opened again
    const bool opened = eventually([&] { return std::filesystem::exists(record); });
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(opened);
    std::this_thread::sleep_for(200ms);
    std::ifstream in(record);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("http://127.0.0.1/start page\n", all);
}

// Short time-outs, so that a test can outwait them.
class EngineShortTimeouts : public EnginePool {
protected:
    void prepareSite(TempSite& s) override {
        EnginePool::prepareSite(s);
        s.file("linger.pl", "print \"Content-Type: text/plain\\n\\npid=$$\";\n"
                            "close STDOUT; close STDERR; sleep 30;\n");
    }
    void adjustConfig(OstrelConfig& config) override {
        config.recvTimeoutMs = 300;
        config.headTimeoutMs = 300;
        config.cgiExitWaitMs = 1500;
        config.cgiKillGraceMs = 300;
    }
};

TEST_F(EngineShortTimeouts, IdleLongerThanTheReceiveTimeoutStillAnswers) {
    EXPECT_EQ("A", get("/a.txt").body);
    std::this_thread::sleep_for(1000ms); // several receive time-outs with nobody connecting
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ("A", get("/a.txt").body);
    EXPECT_EQ(0, control.getStopped());
    // The time-out still bounds a silent client.
    LoopbackClient silent(port);
    silent.send("GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const HttpReply r = HttpReply(silent.readAll());
    EXPECT_EQ(408, r.status);
    EXPECT_NE(std::string::npos, r.body.find("Max. 1 Seconds")) << r.body;
}

TEST_F(EngineShortTimeouts, ChildThatOutlivesItsAnswerFreesTheWorkerAndIsEnded) {
    const HttpReply r = get("/linger.pl");
    ASSERT_EQ(0u, r.body.rfind("pid=", 0)) << r.raw;
    const pid_t pid = std::stoi(r.body.substr(4));
    // Answered and the worker free again while the child still lives...
    EXPECT_TRUE(eventually([&] { return busyWorkers() == 0; }, 1000ms));
    EXPECT_EQ(0, ::kill(pid, 0));
    EXPECT_EQ("A", get("/a.txt").body);
    // ...which it does only until its grace time has passed.
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }, 10000ms));
}

class EngineWithoutMimeTypes : public EnginePool {
protected:
    void prepareSite(TempSite& s) override {
        EnginePool::prepareSite(s);
        std::filesystem::remove(s.root / "cfg" / "mime.txt");
    }
};

TEST_F(EngineWithoutMimeTypes, ConnectionsAreAnsweredWithAnError) {
    HttpReply r = get("/a.txt");
    EXPECT_EQ(500, r.status);
    EXPECT_NE(std::string::npos, r.body.find("mime.txt")) << r.body;
}

TEST_F(EngineWithoutMimeTypes, TheMissingFileIsReportedOncePerStart) {
    EXPECT_EQ(500, get("/a.txt").status);
    engine->stop(true, 3000); // the listener loaded the tables once, at its start
    EXPECT_EQ(1u, control.exceptionCount()) << control.dump();
    engine->start();
    port = static_cast<int>(engine->getLocalPort());
    EXPECT_EQ(500, get("/a.txt").status);
    engine->stop(true, 3000);
    EXPECT_EQ(2u, control.exceptionCount()) << control.dump();
}

} // namespace
