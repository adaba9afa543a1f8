#include "kvbase/net/KvThread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cxxabi.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "kvbase/net/KvRunable.h"
#include "kvbase/net/KvSemaphore.h"

// Shared by every copy of a KvThread and by the running thread itself, so a thread that was
// given up by kill() still finds its semaphore and its state.
struct KvThread::Control {
    std::mutex m;
    std::condition_variable cv;
    pid_t tid = 0;
    bool tidKnown = false;
    bool created = false;
    bool finished = false;
    // Whether this thread is still counted in the runnable's runCount; whoever clears it first
    // (the thread when run() returns, or kill) lowers the count, so it drops exactly once.
    std::atomic<bool> counted{false};
    // KvThread objects referring to this block; only the last one gives the thread up.
    std::atomic<int> owners{0};
    KvRunable* runnable = nullptr;
    KvSemaphore sem;

    void uncount() {
        if (counted.exchange(false))
            runnable->runCount.fetch_sub(1);
    }
};

// Runs on the new thread.
void* KvThread::entry(void* arg) {
    auto* held = static_cast<std::shared_ptr<KvThread::Control>*>(arg);
    std::shared_ptr<KvThread::Control> c = std::move(*held);
    delete held;
    {
        std::lock_guard<std::mutex> l(c->m);
        c->tid = gettid();
        c->tidKnown = true;
    }
    c->cv.notify_all();

    // Also runs when run() ends the thread through unwinding.
    struct Finish {
        KvThread::Control& c;
        ~Finish() {
            c.uncount();
            {
                std::lock_guard<std::mutex> l(c.m);
                c.finished = true;
            }
            c.cv.notify_all();
        }
    } finish{*c};

    try {
        c->runnable->run();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // An exception escaping run() ends the thread like a normal return.
    }
    return nullptr;
}

KvThread::KvThread() : priority(PRIORITY_NORMAL) {}

KvThread::KvThread(const KvThread& other) : priority(PRIORITY_NORMAL) {
    std::lock_guard<std::mutex> l(other.lock);
    ctl = other.ctl;
    priority = other.priority;
    if (ctl)
        ctl->owners.fetch_add(1);
}

KvThread& KvThread::operator=(const KvThread& other) {
    if (this == &other)
        return *this;
    std::shared_ptr<Control> c;
    Priority p;
    {
        std::lock_guard<std::mutex> l(other.lock);
        c = other.ctl;
        p = other.priority;
    }
    if (c)
        c->owners.fetch_add(1);
    std::shared_ptr<Control> old;
    {
        std::lock_guard<std::mutex> l(lock);
        old = std::move(ctl);
        ctl = std::move(c);
    }
    if (old)
        old->owners.fetch_sub(1);
    priority = p;
    return *this;
}

KvThread::~KvThread() {
    std::shared_ptr<Control> c = control();
    try {
        // A copy going away leaves the thread to the other copies.
        if (c && c->owners.load() <= 1)
            terminate();
    } catch (const KvException&) {
    }
    close();
}

std::shared_ptr<KvThread::Control> KvThread::control() const {
    std::lock_guard<std::mutex> l(lock);
    return ctl;
}

void KvThread::initialize() {
    close();
    priority = PRIORITY_NORMAL;
}

void KvThread::close() {
    std::shared_ptr<Control> old;
    {
        std::lock_guard<std::mutex> l(lock);
        old = std::move(ctl);
        ctl.reset();
    }
    if (old)
        old->owners.fetch_sub(1);
    priority = PRIORITY_NORMAL;
}

void KvThread::terminate() {
    if (!kill())
        close();
}

bool KvThread::start(KvRunable* runable) {
    std::shared_ptr<Control> current = control();
    if (current && current->runnable && current->runnable->runCount.load() != 0)
        return false;
    initialize();

    auto c = std::make_shared<Control>();
    c->runnable = runable;
    c->sem.create(0);
    c->owners.store(1);
    {
        std::lock_guard<std::mutex> l(lock);
        ctl = c;
    }
    // Counted before the thread exists, so a short run() can never drive the count below 0.
    runable->runCount.fetch_add(1);
    c->counted.store(true);

    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        auto* arg = new std::shared_ptr<Control>(c);
        pthread_t handle;
        rc = pthread_create(&handle, &attr, entry, arg);
        pthread_attr_destroy(&attr);
        if (rc != 0)
            delete arg;
    }
    if (rc != 0) {
        c->uncount();
        throw KvThreadException("Cannot create new thread.", -1, static_cast<KvULong>(rc));
    }
    {
        std::unique_lock<std::mutex> l(c->m);
        c->created = true;
        c->cv.wait(l, [&] { return c->tidKnown; });
    }
    setPriority(priority);
    return true;
}

bool KvThread::isActive() const {
    std::shared_ptr<Control> c = control();
    return c && c->runnable && c->runnable->runCount.load() != 0;
}

bool KvThread::join(KvULong timeoutMs) {
    std::shared_ptr<Control> c = control();
    if (!c)
        return false;
    std::unique_lock<std::mutex> l(c->m);
    if (!c->created || (c->tidKnown && c->tid == gettid()))
        return false;
    auto done = [&] { return c->finished; };
    if (timeoutMs >= INFINITE_WAIT) {
        c->cv.wait(l, done);
        return true;
    }
    return c->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), done);
}

bool KvThread::kill() {
    std::shared_ptr<Control> c = control();
    if (!c)
        return false;
    {
        // A thread that has left run() leaves nothing to kill; its runnable may be gone.
        std::lock_guard<std::mutex> l(c->m);
        if (!c->created || c->finished)
            return false;
    }
    if (!isActive())
        return false;
    c->runnable->onKill(*this);
    c->sem.signal();
    c->uncount();
    close();
    return true;
}

void KvThread::setPriority(Priority value) {
    if (isActive()) {
        std::shared_ptr<Control> c = control();
        std::lock_guard<std::mutex> l(c->m);
        // While the thread has not finished its id cannot belong to another thread.
        if (c->created && !c->finished && c->tidKnown &&
            setpriority(PRIO_PROCESS, static_cast<id_t>(c->tid), static_cast<int>(value)) != 0) {
            const int err = errno;
            // Without privilege the value is only stored.
            if (err != EACCES && err != EPERM && err != ESRCH)
                throw KvThreadException("Cannot set the priority of thread.", -2,
                                        static_cast<KvULong>(err));
        }
    }
    priority = value;
}

bool KvThread::wait(KvULong timeoutMs) {
    std::shared_ptr<Control> c = control();
    if (!c)
        return false;
    const int t = static_cast<int>(timeoutMs);
    return c->sem.wait(t < 1 ? -1 : t);
}

void KvThread::signal() {
    std::shared_ptr<Control> c = control();
    if (c)
        c->sem.signal();
}

bool KvThread::suspend() {
    errno = ENOTSUP;
    return false;
}

bool KvThread::resume() {
    errno = ENOTSUP;
    return false;
}

KvULong KvThread::getThreadId() const {
    std::shared_ptr<Control> c = control();
    if (!c)
        return 0;
    std::lock_guard<std::mutex> l(c->m);
    return static_cast<KvULong>(c->tid);
}

KvRunable* KvThread::getRunable() const {
    std::shared_ptr<Control> c = control();
    return c ? c->runnable : nullptr;
}
