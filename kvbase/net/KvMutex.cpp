/*
 * Wraps a heap-allocated pthread mutex, recursive and robust, behind a shared_ptr whose deleter
 * destroys and frees it when the last KvMutex copy lets go. Each operation works on a local copy
 * of that pointer, so a close() on another copy cannot free the mutex in the middle of a call.
 * Every lock result passes through acquired(), which turns an abandoned owner into a successful
 * acquisition.
 */
#include "kvbase/net/KvMutex.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

struct MutexDeleter {
    void operator()(pthread_mutex_t* m) const {
        pthread_mutex_destroy(m);
        delete m;
    }
};

// An abandoned mutex is handed on: the new owner marks it usable again.
bool acquired(pthread_mutex_t* m, int rc) {
    if (rc == EOWNERDEAD) {
        // Without being marked consistent, the mutex would become unrecoverable for every later
        // locker once it is unlocked.
        pthread_mutex_consistent(m);
        return true;
    }
    return rc == 0;
}

} // namespace

KvMutex::KvMutex() = default;

KvMutex::KvMutex(bool) {}

KvMutex::~KvMutex() {
    close();
}

void KvMutex::create(bool initialOwner) {
    if (mutex)
        return;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_t* m = new pthread_mutex_t;
    const int rc = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete m;
        return;
    }
    mutex.reset(m, MutexDeleter());
    if (initialOwner)
        acquired(m, pthread_mutex_lock(m));
}

bool KvMutex::enter(int timeoutMs) {
    std::shared_ptr<pthread_mutex_t> m = mutex;
    if (!m)
        return false;
    if (timeoutMs == 0)
        return acquired(m.get(), pthread_mutex_trylock(m.get()));
    if (timeoutMs < 0)
        return acquired(m.get(), pthread_mutex_lock(m.get()));
    // Timed in short slices of the wall clock, measured against the monotonic clock: a clock
    // change costs at most one slice.
    using Clock = std::chrono::steady_clock;
    // The deadline is kept on the steady clock, while the timed lock below needs an absolute
    // wall-clock time.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
#if defined(__SANITIZE_THREAD__)
    // The sanitizer does not follow an abandoned mutex through pthread_mutex_timedlock; it
    // does through trylock.
    for (;;) {
        const int rc = pthread_mutex_trylock(m.get());
        // Tries every 1 ms until the deadline; a lock that is still busy at the deadline makes
        // acquired() return false.
        if (rc != EBUSY || Clock::now() >= deadline)
            return acquired(m.get(), rc);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#endif
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return acquired(m.get(), pthread_mutex_trylock(m.get()));
        // Each slice is at most 50 ms: for 120 ms the waits are 50, 50 and 20 ms, followed by a
        // final trylock once the deadline has passed.
        const long sliceNs =
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::min<Clock::duration>(left, std::chrono::milliseconds(50)))
                                  .count());
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += sliceNs;
        // Carries whole seconds: 990,000,000 ns plus a 50 ms slice becomes one more second and
        // 40,000,000 ns.
        until.tv_sec += until.tv_nsec / 1000000000L;
        until.tv_nsec %= 1000000000L;
        const int rc = pthread_mutex_timedlock(m.get(), &until);
        if (rc != ETIMEDOUT)
            return acquired(m.get(), rc);
    }
}

void KvMutex::leave() {
    std::shared_ptr<pthread_mutex_t> m = mutex;
    if (m)
        pthread_mutex_unlock(m.get());
}

void KvMutex::close() {
    mutex.reset();
}
