/*
 * Keeps a mutex-guarded, singly linked list of running scripts. A Watch constructor adds each
 * script on its own thread, and the script leaves the list through its destructor or when it
 * fires. One watcher thread, started by the first watch that has a limit, sleeps until the
 * earliest deadline, then unlinks and fires each watch whose deadline has passed. interruptAll
 * fires every listed watch at once. Firing writes the script's executor flags and sends
 * interruptSignal to its thread, whose empty handler only cuts a blocked call short. The limit is
 * read once per watch, so setTimeLimit only affects scripts that start afterwards.
 */
#include "gateways/PhpWatchdog.h"

#include <algorithm>
#include <csignal>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

extern "C" {
#include "php.h"
}

// timeoutSeconds is an int64_t* aimed at the executor's zend_long, so the two must have the same
// size.
static_assert(sizeof(zend_long) == sizeof(int64_t), "zend_long is 64 bits");

namespace {

std::mutex watchMutex;
std::condition_variable wakeUp;
std::thread watcher;
bool stopping = false;
long timeLimit = 0;
PhpWatchdog::Watch* watches = nullptr; // scripts running now
// When the thread wakes next; a new watch only wakes it when its deadline comes earlier.
std::chrono::steady_clock::time_point nextWake;
// Read by isInterrupting without the list lock; interruptAll sets it before it takes the lock.
std::atomic<bool> interrupting{false};

void onInterruptSignal(int) {}

// The disposition is set once per process and never restored; sa_mask stays empty, so no other
// signal is held off while the empty handler runs.
void installInterruptHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = onInterruptSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the blocked call must return
        sigaction(PhpWatchdog::interruptSignal(), &action, nullptr);
    });
}

} // namespace

int PhpWatchdog::interruptSignal() {
    return SIGRTMIN + 2;
}

PhpWatchdog::Watch::Watch(zend_atomic_bool_s* timedOut, zend_atomic_bool_s* interrupt,
                          int64_t* timeoutSeconds)
    : timedOut(timedOut), interrupt(interrupt), timeoutSeconds(timeoutSeconds),
      thread(pthread_self()), limit(0), listed(false), next(nullptr) {
    installInterruptHandler();
    std::lock_guard<std::mutex> lock(watchMutex);
    // Listed even without a limit, so that interruptAll reaches it.
    next = watches;
    watches = this;
    listed = true;
    // With no limit the deadline stays at its maximum, so run never fires this watch and only
    // interruptAll can end it.
    if (timeLimit <= 0) {
        deadline = std::chrono::steady_clock::time_point::max();
        return;
    }
    limit = timeLimit;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    // Only a watch with a limit starts the thread; once it runs, a wake-up is needed only if this
    // deadline comes before the time the thread already sleeps to.
    if (!watcher.joinable()) {
        stopping = false;
        watcher = std::thread(&PhpWatchdog::run);
    } else if (deadline < nextWake) {
        wakeUp.notify_all();
    }
}

PhpWatchdog::Watch::~Watch() {
    std::lock_guard<std::mutex> lock(watchMutex);
    // fire has already unlinked a watch it raised, so only a still-listed watch is searched for
    // here.
    if (!listed) {
        return;
    }
    for (Watch** link = &watches; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

void PhpWatchdog::run() {
    std::unique_lock<std::mutex> lock(watchMutex);
    while (!stopping) {
        auto now = std::chrono::steady_clock::now();
        // With no deadline pending the thread still wakes hourly; an early or spurious wake-up
        // just leads to another scan.
        auto wake = now + std::chrono::hours(1);
        for (Watch** link = &watches; *link != nullptr;) {
            Watch* watch = *link;
            if (watch->deadline > now) {
                wake = std::min(wake, watch->deadline);
                link = &watch->next;
                continue;
            }
            *link = watch->next;
            fire(watch);
        }
        nextWake = wake;
        wakeUp.wait_until(lock, wake);
    }
}

bool PhpWatchdog::isInterrupting() {
    return interrupting.load();
}

void PhpWatchdog::resume() {
    interrupting = false;
}

void PhpWatchdog::interruptAll() {
    interrupting = true;
    std::lock_guard<std::mutex> lock(watchMutex);
    while (watches != nullptr) {
        Watch* watch = watches;
        watches = watch->next;
        watch->byStop = true;
        fire(watch);
    }
}

void PhpWatchdog::fire(Watch* watch) {
    // PHP names its own limit in the error text; the script's thread reads it only after
    // seeing the flags.
    *watch->timeoutSeconds = watch->limit;
    zend_atomic_bool_store(reinterpret_cast<zend_atomic_bool*>(watch->timedOut), true);
    zend_atomic_bool_store(reinterpret_cast<zend_atomic_bool*>(watch->interrupt), true);
    watch->listed = false;
    // The watch (and so its thread) lives until it is unlisted under this same lock.
    pthread_kill(watch->thread, PhpWatchdog::interruptSignal());
}

void PhpWatchdog::setTimeLimit(long seconds) {
    std::lock_guard<std::mutex> lock(watchMutex);
    // A negative limit counts as 0, which switches the watch off for later scripts.
    timeLimit = std::max(0L, seconds);
}

long PhpWatchdog::getTimeLimit() {
    std::lock_guard<std::mutex> lock(watchMutex);
    return timeLimit;
}

void PhpWatchdog::stop() {
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        stopping = true;
        wakeUp.notify_all();
    }
    if (watcher.joinable()) {
        watcher.join();
    }
    std::lock_guard<std::mutex> lock(watchMutex);
    stopping = false;
}
