/*
 * Checks KvSemaphore, KvMutex, KvMutexLocker and KvCriticalSection across threads, timing timeouts
 * with a steady clock. The tests pin down two meanings of a zero timeout. For the semaphore,
 * wait(0) takes a free count or blocks until signalled. For the mutex, enter(0) only tries, and
 * fails while another thread holds it. Objects never created refuse every wait, and copies of a
 * semaphore share one underlying semaphore.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "kvbase/net/KvMutex.h"
#include "kvbase/net/KvMutexLocker.h"
#include "kvbase/net/KvSemaphore.h"
#include "kvbase/system/KvSystem.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(KvSemaphore, WithoutSemaphore) {
    KvSemaphore s;
    // With no semaphore created, every wait returns false, even -1, instead of blocking.
    EXPECT_FALSE(s.isCreated());
    EXPECT_FALSE(s.wait(0));
    EXPECT_FALSE(s.wait(-1));
    s.signal();
    EXPECT_FALSE(s.wait(1));
}

TEST(KvSemaphore, CountsAndTimeouts) {
    KvSemaphore s(2);
    EXPECT_TRUE(s.wait(1));
    EXPECT_TRUE(s.wait(0));
    const auto before = Clock::now();
    EXPECT_FALSE(s.wait(30));
    // The timed wait must not return before its full 30 ms have passed.
    EXPECT_GE(Clock::now() - before, 30ms);
    s.signal();
    EXPECT_TRUE(s.wait(-1));
    EXPECT_FALSE(s.wait(1));
}

TEST(KvSemaphore, CreateReplacesAndLosesCounts) {
    KvSemaphore s(0);
    s.signal();
    s.signal();
    // create replaces the semaphore, so the two earlier signals are lost and only the new count of
    // 1 remains.
    s.create(1);
    EXPECT_TRUE(s.wait(1));
    EXPECT_FALSE(s.wait(1));
    s.close();
    EXPECT_FALSE(s.wait(0));
}

TEST(KvSemaphore, CopiesShareOneSemaphore) {
    KvSemaphore a(0);
    KvSemaphore b = a;
    a.signal();
    EXPECT_TRUE(b.wait(1));
    a.close(); // b keeps the semaphore alive
    b.signal();
    EXPECT_TRUE(b.wait(1));
}

TEST(KvSemaphore, InfiniteWaitsBlockUntilSignalled) {
    // Both 0 and -1 mean waiting without limit here: after 20 ms the thread is still blocked until
    // the signal.
    for (int timeout : {0, -1}) {
        KvSemaphore s(0);
        std::atomic<bool> done{false};
        std::thread t([&] {
            EXPECT_TRUE(s.wait(timeout));
            done = true;
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(done.load()) << timeout;
        s.signal();
        t.join();
        EXPECT_TRUE(done.load());
    }
}

TEST(KvMutex, EnterLeaveRecursiveAndTry) {
    KvMutex m;
    EXPECT_FALSE(m.enter(0)); // no mutex
    m.create(false);
    ASSERT_TRUE(m.isCreated());
    ASSERT_TRUE(m.enter(-1));
    EXPECT_TRUE(m.enter(0)); // re-entrant for its owner
    std::thread other([&] {
        EXPECT_FALSE(m.enter(0));
        const auto before = Clock::now();
        EXPECT_FALSE(m.enter(30));
        EXPECT_GE(Clock::now() - before, 30ms);
    });
    other.join();
    m.leave();
    m.leave();
    std::thread after([&] {
        EXPECT_TRUE(m.enter(100));
        m.leave();
    });
    after.join();
}

TEST(KvMutex, InitialOwnerAndSecondCreate) {
    KvMutex m(true);
    EXPECT_FALSE(m.isCreated());
    m.create(true);
    std::thread([&] { EXPECT_FALSE(m.enter(0)); }).join();
    m.create(false); // keeps the first mutex, which this thread still holds
    std::thread([&] { EXPECT_FALSE(m.enter(0)); }).join();
    m.leave();
    std::thread([&] {
        EXPECT_TRUE(m.enter(0));
        m.leave();
    }).join();
}

TEST(KvMutex, OwnerThatEndsWithoutLeavingHandsItOn) {
    KvMutex m;
    m.create(false);
    // The thread ends while still holding the mutex, yet the next enter must get it.
    std::thread([&] { ASSERT_TRUE(m.enter(-1)); }).join();
    EXPECT_TRUE(m.enter(1000));
    m.leave();
    EXPECT_TRUE(m.enter(0));
    m.leave();
}

TEST(KvMutexLocker, HoldsMutexForItsScope) {
    KvMutex m;
    m.create(false);
    {
        KvMutexLocker locker(m);
        std::thread([&] { EXPECT_FALSE(m.enter(0)); }).join();
    }
    std::thread([&] {
        EXPECT_TRUE(m.enter(0));
        m.leave();
    }).join();
}

TEST(KvMutexLocker, SecondLockReleasesOnlyTheLastObject) {
    KvMutex first;
    KvMutex second;
    first.create(false);
    second.create(false);
    {
        KvMutexLocker locker;
        locker.lock(first);
        // Locking a second object makes the locker release only that one at scope end. first stays
        // held by this thread, which leaves it below.
        locker.lock(second);
    }
    std::thread([&] {
        EXPECT_FALSE(first.enter(0)); // still held
        EXPECT_TRUE(second.enter(0));
        second.leave();
    }).join();
    first.leave();
}

TEST(KvMutexLocker, CriticalSection) {
    KvCriticalSection cs;
    std::atomic<bool> entered{false};
    std::thread t;
    {
        KvMutexLocker locker(cs);
        // The inner locker blocks until the outer one is destroyed at the end of the scope.
        t = std::thread([&] {
            KvMutexLocker inner(cs);
            entered = true;
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(entered.load());
    }
    t.join();
    EXPECT_TRUE(entered.load());
}

} // namespace
