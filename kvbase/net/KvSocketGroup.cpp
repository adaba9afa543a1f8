/*
 * Keeps up to MAX_SOCKETS handles in a fixed array and waits on them with poll. add and remove
 * edit the array. wait polls every member for readability, then compacts the array so it holds
 * only the ready handles, so the set must be rebuilt before each wait.
 */
#include "kvbase/net/KvSocketGroup.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

KvSocketGroup::KvSocketGroup() : count(0), handles{} {}

void KvSocketGroup::add(SOCKET handle) {
    if (count >= MAX_SOCKETS || isEvent(handle))
        return;
    handles[count++] = handle;
}

void KvSocketGroup::remove(SOCKET handle) {
    for (KvULong i = 0; i < count; ++i) {
        if (handles[i] == handle) {
            for (KvULong j = i + 1; j < count; ++j)
                handles[j - 1] = handles[j];
            --count;
            return;
        }
    }
}

bool KvSocketGroup::isEvent(SOCKET handle) const {
    for (KvULong i = 0; i < count; ++i)
        if (handles[i] == handle)
            return true;
    return false;
}

int KvSocketGroup::wait(int timeoutMs) {
    // An empty set or a negative time other than "no limit" cannot be waited on.
    if (count == 0 || timeoutMs < -1) {
        errno = EINVAL;
        return -1;
    }
    pollfd fds[MAX_SOCKETS];
    for (KvULong i = 0; i < count; ++i)
        fds[i] = {handles[i], POLLIN, 0};

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int rc;
    for (;;) {
        int wait = -1;
        if (timeoutMs != -1) {
            // The remaining time is recomputed after each interrupted poll and rounded up, so 0.4
            // ms left polls for 1 ms instead of returning before the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        rc = poll(fds, count, wait);
        if (rc >= 0 || errno != EINTR)
            break;
    }
    if (rc < 0)
        return -1;
    for (KvULong i = 0; i < count; ++i) {
        // A member that is no open descriptor fails the whole wait and leaves the group unchanged.
        if (fds[i].revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
    }
    // What a read set reports: data, end of stream, error, or a pending connection.
    KvULong ready = 0;
    // Compacts in place, which works because ready never exceeds i: with A, B, C and only B
    // readable, the group becomes just B.
    for (KvULong i = 0; i < count; ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
            handles[ready++] = handles[i];
    count = ready;
    return static_cast<int>(ready);
}
