/*
 * Manages an unnamed, process-private POSIX semaphore held through a shared_ptr whose deleter
 * destroys and frees it with the last copy. Each call works on a local copy of that pointer.
 */
#include "kvbase/net/KvSemaphore.h"

#include <cerrno>
#include <climits>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

struct SemDeleter {
    void operator()(sem_t* s) const {
        sem_destroy(s);
        delete s;
    }
};

// Builds an absolute deadline on the monotonic clock: 1500 ms adds 1 s and 500,000,000 ns, and a
// second is carried when the nanoseconds reach 1,000,000,000.
timespec deadlineAfter(int timeoutMs) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

} // namespace

KvSemaphore::KvSemaphore() = default;

KvSemaphore::KvSemaphore(int initialCount) {
    create(initialCount);
}

KvSemaphore::~KvSemaphore() {
    close();
}

void KvSemaphore::create(int initialCount) {
    close();
    // A negative count leaves no semaphore, so wait() then returns false at once.
    if (initialCount < 0)
        return;
    sem_t* s = new sem_t;
    if (sem_init(s, 0, static_cast<unsigned>(initialCount)) != 0) {
        delete s;
        return;
    }
    sem.reset(s, SemDeleter());
}

bool KvSemaphore::wait(int timeoutMs) {
    std::shared_ptr<sem_t> s = sem;
    if (!s)
        return false;
    if (timeoutMs < 1) {
        while (sem_wait(s.get()) != 0 && errno == EINTR) {
        }
        return true;
    }
    const timespec deadline = deadlineAfter(timeoutMs);
    for (;;) {
        // Waiting against CLOCK_MONOTONIC keeps a wall-clock change from moving the deadline; an
        // interrupted wait retries with the same deadline.
        if (sem_clockwait(s.get(), CLOCK_MONOTONIC, &deadline) == 0) {
#if defined(__SANITIZE_THREAD__)
            // The sanitizer sees sem_post but not sem_clockwait: pair them by hand.
            __tsan_acquire(s.get());
#endif
            return true;
        }
        if (errno == EINTR)
            continue;
        return errno != ETIMEDOUT;
    }
}

void KvSemaphore::signal() {
    std::shared_ptr<sem_t> s = sem;
    if (s)
        sem_post(s.get()); // EOVERFLOW at the maximum count is ignored
}

void KvSemaphore::close() {
    sem.reset();
}
