#ifndef KVBASE_NET_KVMUTEXLOCKER_H
#define KVBASE_NET_KVMUTEXLOCKER_H

#include "kvbase/core/KvException.h"
#include "kvbase/net/KvMutex.h"

struct KvCriticalSection;

// Scope guard over a critical section (entered through KvSystem::enterMutex) or a KvMutex.
// Only the object of the last constructor or lock() is released by the destructor.
class KV_EXPORT KvMutexLocker {
public:
    KvMutexLocker();
    explicit KvMutexLocker(KvCriticalSection& section);
    explicit KvMutexLocker(KvMutex& mutex);
    KvMutexLocker(const KvMutexLocker&) = delete;
    KvMutexLocker& operator=(const KvMutexLocker&) = delete;
    ~KvMutexLocker();

    // Whatever was held before is not released.
    void lock(KvCriticalSection& section);
    void lock(KvMutex& mutex);

private:
    KvCriticalSection* section;
    KvMutex* mutex;
};

#endif
