#ifndef SERVER_OSTREL_H
#define SERVER_OSTREL_H

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvRunable.h"
#include "kvbase/net/KvServerSocket.h"
#include "server/HeadCollector.h"
#include "server/OstrelConfig.h"
#include "server/OstrelWorker.h"

class OstrelControl;
struct ServeSite;

// The server engine: one listening socket, a listener thread and a fixed pool of workers that
// answer every connection with exactly one request and one response. Its lifetime brackets
// PHP's process-wide state. Reports to its owner through OstrelControl, which it never deletes.
class Ostrel : public KvRunable {
public:
    static constexpr int WORKER_COUNT = 15;
    static constexpr KvULong SOCKET_BUFFER_SIZE = 65535;

    // Default configuration, no control; starts PHP's process-wide state.
    Ostrel();
    Ostrel(OstrelControl* control, const OstrelConfig& config);
    // Stops and joins the listener and every worker, then ends PHP's process-wide state.
    ~Ostrel() override;

    Ostrel(const Ostrel&) = delete;
    Ostrel& operator=(const Ostrel&) = delete;

    // Takes effect at the next start().
    void configure(OstrelControl* control, const OstrelConfig& config);
    // Raises the process's descriptor limit to its hard limit, opens the listening socket and
    // starts the listener; nothing when it runs already. Throws KvSocketException -7 "Cannot bind
    // to %s:%u", -8 "Cannot listen socket." or KvUnknownHostException; the engine then stays
    // stopped. A fallback script (engine-wide or of a virtual directory) that is not a readable
    // file refuses the start first, with a message naming it (FallbackScript::verifyAll). Hands a
    // non-empty openURL to the desktop afterwards.
    void start();
    // Asks the listener to stop (it stops the workers, closes the socket and calls onStopped);
    // with `wait`, joins it for timeoutMs and interrupts it when it has not ended. Called on
    // one of the engine's own threads (from a callback such as onScriptDone) it never waits.
    void stop(bool wait, KvULong timeoutMs);
    // Whether the listener thread is active.
    bool isRunning() const;

    // The port the listening socket is bound to (the chosen one for port 0); 0 before start.
    KvULong getLocalPort() const;
    const OstrelWorker& getWorker(int index) const { return workers[index]; }

protected:
    // The listener.
    void run() override;
    // Wakes the listener wherever it waits.
    void onKill(KvThread& killed) override;

private:
    void listen();
    // Gives the head to the next available worker; false when none is available.
    bool handOver(HeadCollector::HeadPtr& head, int& nextWorker);
    // Answers a finished head on the loop when it needs no worker (true: `head` is gone, its
    // connection a reply); a script's head is left prepared for a worker.
    bool answerInLoop(HeadCollector::HeadPtr& head, HeadCollector& collector,
                      const ServeSite& site);
    bool anyWorkerAvailable() const;
    // Signals every running worker, joins them against one shared deadline, interrupts the
    // rest.
    void stopWorkers();
    void closeServerSocket();
    void waitListenerEnded();
    bool isEngineThread() const;
    void notifyIdle();

    OstrelConfig config;
    KvServerSocket serverSocket;
    std::atomic<bool> stopRequested;
    OstrelWorker workers[WORKER_COUNT];
    OstrelControl* control;

    // Guards the server socket's handle against stop() on another thread.
    mutable std::mutex socketLock;
    std::atomic<KvULong> localPort;
    // config.maxConnections, or what the descriptor limit allows; set by start().
    KvULong connectionLimit;
    // inRun of the listener, guarded by stateLock.
    std::mutex stateLock;
    std::condition_variable stateCv;
    bool listenerInRun;
    OstrelWorker::IdleSignal idle;
};

#endif
