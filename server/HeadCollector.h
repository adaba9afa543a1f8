#ifndef SERVER_HEADCOLLECTOR_H
#define SERVER_HEADCOLLECTOR_H

#include <chrono>
#include <deque>
#include <list>
#include <memory>

#include "http/HTTPHeadParser.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvSocket.h"

// Where accepted connections wait without a worker: the listener thread accepts them and reads
// each until its request head is complete, refused or past its deadline, so that slow or silent
// clients cost a little memory here and never hold a worker. Used by the listener thread only;
// owns every connection it holds until it hands it out as a Head.
class HeadCollector {
public:
    enum class Outcome {
        COMPLETE, // the head is in the parser; `early` holds the bytes after it
        REFUSED,  // a bad head (the parser says why): 400
        TIMED_OUT // no complete head within the deadline: 408
    };

    struct Head {
        KvSocket connection; // owns the handle
        HTTPHeadParser parser;
        KvString early;
        Outcome outcome = Outcome::COMPLETE;
        bool watched = false; // registered with epoll
        std::chrono::steady_clock::time_point deadline;
        std::list<std::unique_ptr<Head>>::iterator self;
    };
    using HeadPtr = std::unique_ptr<Head>;

    enum class Status {
        OK,            // go on
        ACCEPT_FAILED, // out of descriptors or buffers: getAcceptError, pause before the next
        CLOSED         // the listening socket was shut down or closed
    };

    // `listenHandle` is made non-blocking; `wakeHandle` (an eventfd, or -1) is watched for
    // whoever wants to interrupt wait(). At most `maxConnections` are held, counting the heads
    // still arriving and the finished ones in `done`: when full, a new connection closes the
    // oldest that is still sending its head; when every held head waits for a worker, new ones
    // wait in the system's backlog.
    HeadCollector(SOCKET listenHandle, int wakeHandle, KvULong maxConnections,
                  KvULong headTimeoutMs);
    // Closes every connection still held.
    ~HeadCollector();

    HeadCollector(const HeadCollector&) = delete;
    HeadCollector& operator=(const HeadCollector&) = delete;

    // Waits at most `timeoutMs` (-1: until something happens) for new connections and bytes;
    // every head that is finished (also by its deadline) is appended to `done`. Pass the same
    // `done` every time: what it holds counts against the limit.
    Status wait(int timeoutMs, std::deque<HeadPtr>& done);
    int getAcceptError() const { return acceptError; }
    KvULong getPendingCount() const { return static_cast<KvULong>(pending.size()); }
    // Connections closed to make room for new ones.
    KvULong getEvictedCount() const { return evicted; }
    // Stops and resumes watching the listening socket (while the listener pauses accepting).
    void watchListener(bool on);

private:
    Status acceptAll(std::deque<HeadPtr>& done);
    // Reads what has arrived; true when the head is finished (moved to `done`).
    bool readSome(Head& head, std::deque<HeadPtr>& done);
    void finish(Head& head, Outcome outcome, std::deque<HeadPtr>& done);
    // Takes the head out of the epoll set; before its descriptor is closed, always.
    void unwatch(Head& head);
    // Closes a connection nobody is left to answer.
    void drop(Head& head);
    void expire(std::deque<HeadPtr>& done);

    int epollHandle;
    SOCKET listenHandle;
    int wakeHandle;
    KvULong maxConnections;
    KvULong evicted;
    std::chrono::milliseconds headTimeout;
    bool listening;
    int acceptError;
    // In order of arrival, which is also the order of their deadlines.
    std::list<HeadPtr> pending;
};

#endif
