#ifndef SERVER_HEADCOLLECTOR_H
#define SERVER_HEADCOLLECTOR_H

#include <chrono>
#include <deque>
#include <list>
#include <memory>

#include "http/DeferredOutput.h"
#include "http/HTTPHeadParser.h"
#include "http/HTTPLog.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvSocket.h"

// The listener's event loop: it accepts connections and reads each until its request head is
// complete, refused or past its deadline, and it sends what a worker left in a connection's
// output queue, then closes it; so slow or silent clients cost a little memory here and never
// hold a worker. Used by the listener thread only; owns every connection it holds (it hands a
// head out with its connection and takes the connection back as a Reply).
struct PreparedRequest;

class HeadCollector {
public:
    enum class Outcome {
        COMPLETE, // the head is in the parser; `early` holds the bytes after it
        REFUSED,  // a bad head (the parser says why): 400
        TIMED_OUT,     // no complete head within the deadline: 408
        BODY_TIMED_OUT // the body made no progress for the body time-out: 408
    };

    // What the epoll set points at: a Head or a Reply.
    struct Entry {
        bool isReply = false;
        bool watched = false; // registered with epoll
    };

    struct Head : Entry {
        KvSocket connection; // owns the handle
        HTTPHeadParser parser;
        KvString early;
        Outcome outcome = Outcome::COMPLETE;
        // After the head: body bytes read ahead into `early` before a worker takes the request.
        bool inBody = false;
        KvULong bodyWanted = 0;
        // Parsed and mapped by the loop, for the worker that answers it.
        std::shared_ptr<PreparedRequest> prepared;
        std::chrono::steady_clock::time_point deadline;
        std::list<std::unique_ptr<Head>>::iterator self;
    };
    using HeadPtr = std::unique_ptr<Head>;

    // A connection whose answer has been written into its output queue: the loop sends the
    // rest, waits a short bound for request bytes nobody read, and closes it.
    struct Reply : Entry {
        KvSocket connection; // owns the handle
        std::unique_ptr<DeferredOutput> output; // null: nothing left to send
        // Request bytes may still be arriving (a body nobody read, a refused head): the close
        // waits for them for up to the drain time, so that they do not turn it into a reset.
        bool unreadInput = false;

        // The loop's own.
        uint32_t events = 0;
        bool draining = false;
        // The last time the client had taken PROGRESS_BYTES more.
        std::chrono::steady_clock::time_point progressTime;
        uint64_t progressBytes = 0;
        std::chrono::steady_clock::time_point drainDeadline;
        KvULong drained = 0;
        std::list<std::unique_ptr<Reply>>::iterator self;
    };
    using ReplyPtr = std::unique_ptr<Reply>;

    struct Settings {
        // Connections held at most: heads arriving, heads waiting for a worker, replies.
        KvULong maxConnections = 1024;
        KvULong headTimeoutMs = 20000;
        // A body read ahead may go this long without a byte.
        KvULong bodyTimeoutMs = 30000;
        // The largest body read ahead (at most BODY_AHEAD_MAX): the largest one accepted.
        KvULong maxBodyAhead = BODY_AHEAD_MAX;
        // A client must take PROGRESS_BYTES of its answer within each of these (0: no limit).
        KvULong sendTimeoutMs = 30000;
        KvULong drainTimeMs = 2000;
        HTTPLog* log = nullptr; // the drops, at level 1
    };

    // A client that reads its answer slower than this per send time-out is dropped.
    static constexpr uint64_t PROGRESS_BYTES = 16384;
    // A request body up to this size is read before a worker takes the request; a larger one
    // streams to the worker.
    static constexpr KvULong BODY_AHEAD_MAX = 1024u * 1024u;
    // How much a closing connection drains of unread request bytes at most.
    static constexpr KvULong DRAIN_MAX_BYTES = 4u * 1024u * 1024u;
    static constexpr const char* TEXT_SEND_TIMEOUT =
        "Client %s took less than 16 KiB in %u seconds: dropped";

    enum class Status {
        OK,            // go on
        ACCEPT_FAILED, // out of descriptors or buffers: getAcceptError, pause before the next
        CLOSED         // the listening socket was shut down or closed
    };

    // `listenHandle` is made non-blocking; `wakeHandle` (an eventfd, or -1) is watched for
    // whoever wants to interrupt wait(). When the table is full, a new connection closes the
    // oldest that is still sending its head; when no head can make room, new ones wait in the
    // system's backlog.
    HeadCollector(SOCKET listenHandle, int wakeHandle, const Settings& settings);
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
    // For good: the engine stops, only the replies still go on.
    void stopAccepting();
    // Takes a served connection back and sends what its output queue holds.
    void addReply(ReplyPtr reply);
    KvULong getReplyCount() const { return static_cast<KvULong>(replies.size()); }

private:
    Status acceptAll(std::deque<HeadPtr>& done);
    // Reads what has arrived; true when the head is finished (moved to `done`).
    bool readSome(Head& head, std::deque<HeadPtr>& done);
    void finish(Head& head, Outcome outcome, std::deque<HeadPtr>& done);
    // True when the head's body is to be read ahead: the head then waits in `bodies`.
    bool startBody(Head& head);
    std::list<HeadPtr>& listOf(const Head& head) { return head.inBody ? bodies : pending; }
    // Takes the head out of the epoll set; before its descriptor is closed, always.
    void unwatch(Head& head);
    // Closes a connection nobody is left to answer.
    void drop(Head& head);
    void expire(std::deque<HeadPtr>& done);
    void watch(Reply& reply, uint32_t events);
    // Sends, then drains, as far as the socket allows now; closes the connection when done.
    void advance(Reply& reply);
    void close(Reply& reply);
    // Replies and bodies past their deadlines.
    void sweep(std::deque<HeadPtr>& done);
    KvULong heldCount(const std::deque<HeadPtr>& done) const {
        return static_cast<KvULong>(pending.size() + bodies.size() + done.size() + replies.size());
    }

    int epollHandle;
    SOCKET listenHandle;
    int wakeHandle;
    Settings settings;
    KvULong evicted;
    std::chrono::milliseconds headTimeout;
    bool listening;
    bool accepting;
    std::chrono::steady_clock::time_point nextSweep;
    int acceptError;
    // In order of arrival, which is also the order of their deadlines.
    std::list<HeadPtr> pending;
    // Heads whose bodies are read ahead; their deadlines move with every byte.
    std::list<HeadPtr> bodies;
    std::list<ReplyPtr> replies;
};

#endif
