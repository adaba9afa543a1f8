#ifndef KVBASE_NET_KVMUTEX_H
#define KVBASE_NET_KVMUTEX_H

#include <memory>
#include <pthread.h>

#include "kvbase/core/KvException.h"

// Recursive, robust system mutex: a thread that ends while holding it hands it on to the next
// enter(). Copies share one mutex, which lives until the last copy lets it go. Never throws.
class KV_EXPORT KvMutex {
public:
    KvMutex();
    // Makes no mutex either; create() does.
    explicit KvMutex(bool initialOwner);
    KvMutex(const KvMutex& other) = default;
    KvMutex& operator=(const KvMutex& other) = default;
    ~KvMutex();

    // Creates the mutex unless the object already holds one (then nothing happens).
    void create(bool initialOwner);
    // Acquires the mutex: 0 only tries, a negative value waits without limit, else at most
    // timeoutMs. True also when the previous owner ended without leaving it.
    bool enter(int timeoutMs);
    void leave();
    void close();
    bool isCreated() const { return mutex != nullptr; }

private:
    std::shared_ptr<pthread_mutex_t> mutex;
};

#endif
