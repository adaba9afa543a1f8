#ifndef KVBASE_NET_KVRUNABLE_H
#define KVBASE_NET_KVRUNABLE_H

#include <atomic>

#include "kvbase/core/KvException.h"
#include "kvbase/net/KvThread.h"

// Base of every object that does work on a thread: the work goes into run(), and the object
// starts itself with thread.start(this).
class KV_EXPORT KvRunable {
    friend class KvThread;
    // Declared before `thread`, which still lowers it while being destroyed.
    std::atomic<int> runCount;

public:
    // How many threads are inside run() as the library counts them.
    int getRunCount() const { return runCount.load(); }

    KvThread thread;

protected:
    KvRunable();
    KvRunable(const KvRunable& other);
    KvRunable& operator=(const KvRunable& other);
    // Owners stop and join their threads before their members are destroyed; this only gives
    // up a thread that is still running.
    virtual ~KvRunable();

    virtual void run() = 0;

    // Interrupt hook, called by KvThread::kill on the killing thread while `killed` may still
    // be inside run(): break what run() waits on (shut a connection down, end a child process,
    // signal a semaphore) so that it returns soon. Runs concurrently with run().
    virtual void onKill(KvThread& killed);
};

#endif
