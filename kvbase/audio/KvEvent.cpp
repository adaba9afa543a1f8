/*
 * Keeps one flag under a mutex: signal sets it and wakes one waiter, and a successful wait
 * consumes it.
 */
#include "kvbase/audio/KvEvent.h"

#include <chrono>

KvEvent::KvEvent() : set(false) {}

void KvEvent::signal() {
    {
        std::lock_guard<std::mutex> l(lock);
        set = true;
    }
    changed.notify_one();
}

bool KvEvent::wait(KvULong timeoutMs) {
    std::unique_lock<std::mutex> l(lock);
    auto isSet = [this] { return set; };
    if (timeoutMs == INFINITE_WAIT) {
        changed.wait(l, isSet);
    } else if (!changed.wait_for(l, std::chrono::milliseconds(timeoutMs), isSet)) {
        return false;
    }
    // Taking the flag is what makes the event auto-reset: two signals before one wait wake it
    // once.
    set = false;
    return true;
}

void KvEvent::clear() {
    std::lock_guard<std::mutex> l(lock);
    set = false;
}
