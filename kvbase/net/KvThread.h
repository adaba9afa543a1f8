#ifndef KVBASE_NET_KVTHREAD_H
#define KVBASE_NET_KVTHREAD_H

#include <memory>
#include <mutex>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvTypes.h"

class KvRunable;

// Handle of one system thread that executes the run() of one KvRunable. Copies share the
// thread's control block (thread, its "finished" state and its semaphore).
//
// start, join, kill, setPriority and destruction belong to one controlling thread; wait and
// signal may be called from any thread.
class KV_EXPORT KvThread {
public:
    // Nice values of the thread; the names keep the levels of the original interface.
    enum Priority {
        PRIORITY_IDLE = 19,
        PRIORITY_LOWEST = 10,
        PRIORITY_BELOW_NORMAL = 5,
        PRIORITY_NORMAL = 0,
        PRIORITY_ABOVE_NORMAL = -5,
        PRIORITY_HIGHEST = -10,
        PRIORITY_TIME_CRITICAL = -20
    };

    // Timeouts at or above this value wait without limit.
    static constexpr KvULong INFINITE_WAIT = 0xFFFFFFFFu;

    KvThread();
    KvThread(const KvThread& other);
    KvThread& operator=(const KvThread& other);
    // Gives the thread up as kill() does when it is still inside run(). A derived runnable has
    // to stop and join its threads in its own destructor: by the time this runs, the runnable's
    // own members may be gone.
    ~KvThread();

    // Starts a thread executing runable->run(); false while the current runnable still runs.
    // Throws KvThreadException -1 "Cannot create new thread.".
    bool start(KvRunable* runable);
    // True while the runnable is running.
    bool isActive() const;
    // Waits at most timeoutMs (INFINITE_WAIT: no limit) for the thread to end. Repeatable and
    // callable by several threads; false for an object without a thread and when called on the
    // thread itself.
    bool join(KvULong timeoutMs);
    // There is no safe forced end of a thread: runs the runnable's onKill hook, wakes a wait()
    // on this object, marks the thread ended (the run count lowered), lets it go and returns
    // true. False when nothing runs.
    bool kill();
    // Applies the nice value while the thread runs; a refusal for lack of privilege keeps the
    // value stored. Throws KvThreadException -2 "Cannot set the priority of thread." otherwise.
    void setPriority(Priority priority);
    Priority getPriority() const { return priority; }
    // Takes one count of the thread's semaphore. timeoutMs as a signed value below 1 waits
    // without limit and returns true; else false on time-out. False at once without semaphore.
    bool wait(KvULong timeoutMs);
    // Raises the thread's semaphore by one.
    void signal();
    // Threads cannot be suspended safely: both report failure and change nothing.
    bool suspend();
    bool resume();

    // Kernel thread id of the running thread, 0 when idle.
    KvULong getThreadId() const;
    // The runnable of the current or last start, null when idle.
    KvRunable* getRunable() const;

    struct Control;

private:
    static void* entry(void* control);
    void initialize();
    void close();
    void terminate();
    std::shared_ptr<Control> control() const;

    mutable std::mutex lock; // guards ctl against wait()/signal() from other threads
    std::shared_ptr<Control> ctl;
    Priority priority;
};

#endif
