#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "kvbase/net/KvRunable.h"
#include "kvbase/net/KvSemaphore.h"
#include "kvbase/net/KvThread.h"

namespace {

using namespace std::chrono_literals;

// Runs until released through its gate (or through the kill hook).
class GatedRunable : public KvRunable {
public:
    KvSemaphore gate{0};
    std::atomic<int> runs{0};
    std::atomic<int> kills{0};
    std::atomic<int> exits{0};
    std::atomic<bool> throwInRun{false};

    ~GatedRunable() override {
        gate.signal();
        thread.join(KvThread::INFINITE_WAIT);
    }
    void release() { gate.signal(); }

protected:
    void run() override {
        runs.fetch_add(1);
        if (throwInRun)
            throw std::runtime_error("lost on purpose");
        gate.wait(-1);
        exits.fetch_add(1);
    }
    void onKill(KvThread&) override {
        kills.fetch_add(1);
        gate.signal();
    }
};

// Waits on its own thread's semaphore until signalled `rounds` times.
class SignalledRunable : public KvRunable {
public:
    std::atomic<int> woken{0};
    int rounds = 2;
    ~SignalledRunable() override { thread.join(KvThread::INFINITE_WAIT); }

protected:
    void run() override {
        for (int i = 0; i < rounds; ++i)
            if (thread.wait(0))
                woken.fetch_add(1);
    }
};

class SelfJoiner : public KvRunable {
public:
    std::atomic<int> selfJoin{-1};
    ~SelfJoiner() override { thread.join(KvThread::INFINITE_WAIT); }

protected:
    void run() override { selfJoin = thread.join(KvThread::INFINITE_WAIT) ? 1 : 0; }
};

TEST(KvThread, StartRunJoinAndRestart) {
    GatedRunable r;
    EXPECT_FALSE(r.thread.isActive());
    ASSERT_TRUE(r.thread.start(&r));
    EXPECT_TRUE(r.thread.isActive());
    EXPECT_NE(r.thread.getThreadId(), 0u);
    EXPECT_EQ(r.getRunCount(), 1);
    // A second start while run() is busy is refused and changes nothing.
    EXPECT_FALSE(r.thread.start(&r));
    EXPECT_FALSE(r.thread.join(20));
    EXPECT_TRUE(r.thread.isActive());

    r.release();
    EXPECT_TRUE(r.thread.join(KvThread::INFINITE_WAIT));
    EXPECT_FALSE(r.thread.isActive());
    EXPECT_EQ(r.getRunCount(), 0);
    // Joining an ended thread succeeds at once, again and again.
    EXPECT_TRUE(r.thread.join(0));
    EXPECT_TRUE(r.thread.join(5));

    ASSERT_TRUE(r.thread.start(&r));
    r.release();
    EXPECT_TRUE(r.thread.join(KvThread::INFINITE_WAIT));
    EXPECT_EQ(r.runs.load(), 2);
}

TEST(KvThread, SeveralThreadsJoinTheSameThread) {
    GatedRunable r;
    ASSERT_TRUE(r.thread.start(&r));
    std::atomic<int> joined{0};
    std::thread a([&] { joined += r.thread.join(KvThread::INFINITE_WAIT) ? 1 : 0; });
    std::thread b([&] { joined += r.thread.join(60000) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    r.release();
    a.join();
    b.join();
    EXPECT_EQ(joined.load(), 2);
}

TEST(KvThread, ExceptionInRunEndsThreadNormally) {
    GatedRunable r;
    r.throwInRun = true;
    ASSERT_TRUE(r.thread.start(&r));
    EXPECT_TRUE(r.thread.join(KvThread::INFINITE_WAIT));
    EXPECT_FALSE(r.thread.isActive());
    EXPECT_EQ(r.getRunCount(), 0);
}

TEST(KvThread, IdleObject) {
    KvThread t;
    EXPECT_FALSE(t.isActive());
    EXPECT_FALSE(t.join(0));
    EXPECT_FALSE(t.join(KvThread::INFINITE_WAIT));
    EXPECT_FALSE(t.kill());
    EXPECT_FALSE(t.wait(1));
    EXPECT_FALSE(t.wait(0)); // no semaphore: no wait at all
    t.signal();
    EXPECT_EQ(t.getThreadId(), 0u);
    EXPECT_FALSE(t.suspend());
    EXPECT_FALSE(t.resume());
    // Stored without a thread; start resets it.
    t.setPriority(KvThread::PRIORITY_HIGHEST);
    EXPECT_EQ(t.getPriority(), KvThread::PRIORITY_HIGHEST);
}

TEST(KvThread, StartResetsPriorityAndSetPriorityNeverThrows) {
    GatedRunable r;
    r.thread.setPriority(KvThread::PRIORITY_LOWEST);
    ASSERT_TRUE(r.thread.start(&r));
    EXPECT_EQ(r.thread.getPriority(), KvThread::PRIORITY_NORMAL);
    // Raising needs privilege; without it the value is only stored.
    EXPECT_NO_THROW(r.thread.setPriority(KvThread::PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(r.thread.getPriority(), KvThread::PRIORITY_TIME_CRITICAL);
    EXPECT_NO_THROW(r.thread.setPriority(KvThread::PRIORITY_IDLE));
    r.release();
    EXPECT_TRUE(r.thread.join(KvThread::INFINITE_WAIT));
}

TEST(KvThread, JoinOnItselfReturnsFalse) {
    SelfJoiner r;
    ASSERT_TRUE(r.thread.start(&r));
    ASSERT_TRUE(r.thread.join(KvThread::INFINITE_WAIT));
    EXPECT_EQ(r.selfJoin.load(), 0);
}

TEST(KvThread, WaitAndSignalOnTheThreadSemaphore) {
    SignalledRunable r;
    ASSERT_TRUE(r.thread.start(&r));
    EXPECT_FALSE(r.thread.join(30)); // blocked in wait(0)
    r.thread.signal();
    r.thread.signal();
    EXPECT_TRUE(r.thread.join(KvThread::INFINITE_WAIT));
    EXPECT_EQ(r.woken.load(), 2);
    // The semaphore stays until the next start: a timed wait runs out.
    EXPECT_FALSE(r.thread.wait(1));
}

TEST(KvThread, KillRunsHookAndAllowsRestart) {
    GatedRunable r;
    ASSERT_TRUE(r.thread.start(&r));
    ASSERT_TRUE(r.thread.isActive());

    EXPECT_TRUE(r.thread.kill());
    EXPECT_EQ(r.kills.load(), 1);
    EXPECT_FALSE(r.thread.isActive());
    EXPECT_EQ(r.getRunCount(), 0);
    EXPECT_EQ(r.thread.getThreadId(), 0u);
    EXPECT_FALSE(r.thread.wait(0)); // semaphore gone: returns at once
    EXPECT_FALSE(r.thread.join(0));
    EXPECT_FALSE(r.thread.kill());

    // The killed thread's run() returns (the hook opened the gate); the count must not drop
    // a second time, and a new start must be active only while its thread runs.
    while (r.exits.load() == 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.getRunCount(), 0);
    ASSERT_TRUE(r.thread.start(&r));
    EXPECT_TRUE(r.thread.isActive());
    EXPECT_EQ(r.getRunCount(), 1);
    r.release();
    EXPECT_TRUE(r.thread.join(KvThread::INFINITE_WAIT));
    EXPECT_FALSE(r.thread.isActive());
    EXPECT_EQ(r.getRunCount(), 0);
}

TEST(KvThread, KillOfAThreadThatEndedReturnsFalse) {
    GatedRunable r;
    ASSERT_TRUE(r.thread.start(&r));
    r.release();
    ASSERT_TRUE(r.thread.join(KvThread::INFINITE_WAIT));
    EXPECT_FALSE(r.thread.kill());
    EXPECT_EQ(r.kills.load(), 0);
}

TEST(KvThread, CopiesShareTheThread) {
    GatedRunable r;
    ASSERT_TRUE(r.thread.start(&r));
    {
        KvThread copy(r.thread);
        EXPECT_TRUE(copy.isActive());
        EXPECT_EQ(copy.getThreadId(), r.thread.getThreadId());
        EXPECT_FALSE(copy.join(10));
    } // a copy going away leaves the thread running
    EXPECT_TRUE(r.thread.isActive());
    EXPECT_EQ(r.kills.load(), 0);
    KvThread other;
    other = r.thread;
    r.release();
    EXPECT_TRUE(other.join(KvThread::INFINITE_WAIT));
    EXPECT_FALSE(r.thread.isActive());
}

} // namespace
