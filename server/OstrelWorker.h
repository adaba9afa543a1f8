#ifndef SERVER_OSTRELWORKER_H
#define SERVER_OSTRELWORKER_H

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvRunable.h"
#include "kvbase/net/KvSemaphore.h"
#include "kvbase/net/KvSocket.h"
#include "server/HeadCollector.h"
#include "server/OstrelConfig.h"
#include "server/RequestMapper.h"

class Ostrel;
class OstrelControl;

// One thread of the engine's pool: waits on its semaphore for a connection handed over by the
// listener, serves exactly one request on it into the connection's output queue, hands the
// connection back to the listener's loop (which sends the rest and closes it) and waits again. Shares the site's
// mapping with every other worker (setSite).
class OstrelWorker : public KvRunable {
public:
    // Signalled (under its lock) whenever a worker becomes idle; the listener waits on it when
    // every worker is busy.
    struct IdleSignal {
        std::mutex lock;
        std::condition_variable cv;
        // The listener waits in epoll, not on cv: when it has heads for busy workers it sets
        // `wanted`, and the next worker to become idle writes this eventfd.
        int wakeHandle = -1;
        std::atomic<bool> wanted{false};
        // Served connections whose answers the listener's loop finishes (under `lock`; the
        // eventfd tells the loop).
        std::vector<HeadCollector::ReplyPtr> replies;
    };

    // Default configuration, flags clear, semaphore with count 0, no connection, no control.
    OstrelWorker();
    // Stops the thread and waits until it has really left run().
    ~OstrelWorker() override;

    OstrelWorker(const OstrelWorker&) = delete;
    OstrelWorker& operator=(const OstrelWorker&) = delete;

    // Also allowed while the thread runs: the next request uses the new document path and
    // control.
    void configure(OstrelControl* control, const OstrelConfig& config);
    // The site tables the engine loaded once for all its workers, or (null) why they could not
    // be loaded: every request is then answered 500 with that text. Taken like configure().
    void setSite(std::shared_ptr<const RequestMapper> mapper, const KvString& error);
    // Starts the thread (flags reset first, so no stop or hand-over made afterwards is lost)
    // at PRIORITY_HIGHEST; a thread that is running already is left alone. A thread of an
    // earlier start that is still ending is waited for (bounded); when it does not end, the
    // worker stays unavailable.
    void start();
    // Takes over a head the listener collected, with its connection, when the worker is
    // available (`head` is null afterwards) and wakes the thread. False when the worker was not
    // available: `head` is left untouched.
    bool assignConnection(HeadCollector::HeadPtr& head);
    // Sets the stop flag and wakes the thread; with `wait`, joins it for timeoutMs and
    // interrupts it (kill) when it has not ended. A call on the worker's own thread never
    // waits.
    void stop(bool wait, KvULong timeoutMs);

    // Parts of stop() for an owner that stops many workers against one deadline.
    void requestStop();
    // True when the thread has left run() (or never ran) by `deadline`.
    bool waitEnded(std::chrono::steady_clock::time_point deadline);
    // Waits without limit until the thread has left run().
    void waitEnded();

    // From the hand-over until the worker waits again.
    bool isBusy() const { return busy.load(); }
    // Running, not busy and not asked to stop: it can take a connection.
    bool isAvailable() const { return accepting.load() && !busy.load(); }
    // Whether the thread is inside run(), as far as this object knows (also after a kill).
    bool isRunning() const;
    // Connections served since construction.
    KvULong getServedCount() const { return served.load(); }

    // Process group of the CGI child now running (0 when none), ended by a kill.
    std::atomic<pid_t>& getChildGroup() { return childGroup; }

protected:
    // The request cycle.
    void run() override;
    // Breaks what run() waits on: the connection, a CGI child, the semaphore.
    void onKill(KvThread& killed) override;

private:
    friend class Ostrel;

    // The engine of the worker whose run() the calling thread executes, or null.
    static const Ostrel* currentOwner();

    // Serves the connection and gives it up, with what its answer still has to send.
    HeadCollector::ReplyPtr serveConnection();
    void markEnded();

    OstrelConfig config;
    std::atomic<bool> stopRequested;
    std::atomic<bool> busy;
    KvSemaphore wakeUp;
    KvSocket connection;
    HeadCollector::HeadPtr head;
    std::atomic<OstrelControl*> control;

    // Set by start once the thread runs, cleared by a stop request.
    std::atomic<bool> accepting;
    std::atomic<KvULong> served;
    std::atomic<pid_t> childGroup;
    bool unreadInput;

    // Guards config and control against configure() from another thread, and inRun.
    mutable std::mutex stateLock;
    std::atomic<KvULong> configVersion;
    KvULong seenVersion;
    std::condition_variable stateCv;
    bool inRun;

    // The handle being served, for onKill on another thread; -1 when none.
    std::mutex liveLock;
    SOCKET liveHandle;

    // Snapshot of the settings taken on the worker's thread for each request (slashes only in
    // its document path).
    OstrelConfig activeConfig;
    OstrelControl* activeControl;
    std::shared_ptr<const RequestMapper> mapper; // guarded by stateLock
    KvString siteError;                          // guarded by stateLock
    std::shared_ptr<const RequestMapper> activeMapper;
    KvString activeSiteError;

    IdleSignal* idleSignal; // the owner's, or null
    const Ostrel* owner;    // the engine this worker belongs to, or null
};

#endif
