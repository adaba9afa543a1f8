#ifndef KVBASE_AUDIO_KVEVENT_H
#define KVBASE_AUDIO_KVEVENT_H

#include <condition_variable>
#include <mutex>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvTypes.h"

// An auto-reset event: signal() leaves it set until one wait takes it, so signals that come
// while nobody waits count once. Any thread may signal and wait.
class KV_EXPORT KvEvent {
public:
    static constexpr KvULong INFINITE_WAIT = 0xFFFFFFFFu;

    KvEvent();
    KvEvent(const KvEvent&) = delete;
    KvEvent& operator=(const KvEvent&) = delete;

    void signal();
    // Takes the signal; false when `timeoutMs` passed without one.
    bool wait(KvULong timeoutMs = INFINITE_WAIT);
    // Drops a pending signal.
    void clear();

private:
    std::mutex lock;
    std::condition_variable changed;
    bool set;
};

#endif
