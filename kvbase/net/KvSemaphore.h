#ifndef KVBASE_NET_KVSEMAPHORE_H
#define KVBASE_NET_KVSEMAPHORE_H

#include <memory>
#include <semaphore.h>

#include "kvbase/core/KvException.h"

// Counting semaphore (maximum 2147483647). Copies share one system semaphore, which lives
// until the last copy lets it go. Never throws.
class KV_EXPORT KvSemaphore {
public:
    KvSemaphore();
    explicit KvSemaphore(int initialCount);
    KvSemaphore(const KvSemaphore& other) = default;
    KvSemaphore& operator=(const KvSemaphore& other) = default;
    ~KvSemaphore();

    // Replaces the semaphore by a fresh one with that count (counts of the old one are lost).
    void create(int initialCount);
    // Takes one count: timeoutMs below 1 waits without limit and returns true; otherwise false
    // when the time ran out. False at once without semaphore.
    bool wait(int timeoutMs);
    // Raises the count by one.
    void signal();
    void close();
    bool isCreated() const { return sem != nullptr; }

private:
    std::shared_ptr<sem_t> sem;
};

#endif
