#ifndef GATEWAYS_CGIREAPER_H
#define GATEWAYS_CGIREAPER_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

#include "kvbase/core/KvTypes.h"

// Takes CGI children off the worker once their answer is complete. A child that closed its
// output but keeps running is given a grace time, then its process group gets SIGTERM and,
// later, SIGKILL; every child handed over is reaped.
//
// Threads: one process-wide instance, safe from any thread. Its own thread runs only while it
// holds children. Ownership: a child handed over belongs to the reaper (nobody else may wait
// for it or signal its group); the instance ends what it still holds when the process exits.
class CGIReaper {
public:
    static CGIReaper& instance();

    // Takes over `pid`, the not yet reaped leader of its own process group. A child that has
    // already ended is reaped at once on the calling thread.
    void adopt(pid_t pid, KvULong exitWaitMs, KvULong killGraceMs);
    // Children held and not reaped yet.
    size_t pending();
    // Waits until no child is held; false when `timeout` came first.
    bool waitIdle(std::chrono::milliseconds timeout);

    CGIReaper(const CGIReaper&) = delete;
    CGIReaper& operator=(const CGIReaper&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    struct Child {
        pid_t pid;
        int pidfd; // readable once the child has ended; -1 where the system has none
        Clock::time_point termAt;
        Clock::time_point killAt;
        bool termed;
        bool killed;
    };

    CGIReaper();
    ~CGIReaper();

    void loop();
    // Reaps ended children and signals late ones; the time of the next deadline. Under lock.
    Clock::time_point sweep();
    void wake();

    std::mutex lock;
    std::condition_variable idle;
    std::list<Child> children;
    std::thread worker;
    bool running = false;
    bool shuttingDown = false;
    int wakeFd = -1;
};

#endif
