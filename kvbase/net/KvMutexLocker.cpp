/*
 * Holds one lock for a scope and releases it in the destructor through whichever of its two
 * pointers is set.
 */
#include "kvbase/net/KvMutexLocker.h"

#include "kvbase/system/KvSystem.h"

KvMutexLocker::KvMutexLocker() : section(nullptr), mutex(nullptr) {}

KvMutexLocker::KvMutexLocker(KvCriticalSection& section) : section(nullptr), mutex(nullptr) {
    lock(section);
}

KvMutexLocker::KvMutexLocker(KvMutex& mutex) : section(nullptr), mutex(nullptr) {
    lock(mutex);
}

KvMutexLocker::~KvMutexLocker() {
    if (section)
        KvSystem::leaveMutex(*section);
    else if (mutex)
        mutex->leave();
}

void KvMutexLocker::lock(KvCriticalSection& cs) {
    KvSystem::enterMutex(cs);
    section = &cs;
    mutex = nullptr;
}

void KvMutexLocker::lock(KvMutex& m) {
    // Waits without limit before remembering the mutex for the destructor.
    m.enter(-1);
    mutex = &m;
    section = nullptr;
}
