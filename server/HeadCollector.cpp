#include "server/HeadCollector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "kvbase/core/KvFormattedString.h"

namespace {

constexpr int MAX_EVENTS = 64;
constexpr size_t READ_SIZE = 16384;
constexpr int SWEEP_MS = 250;

// Tags of the two handles that are not connections.
char listenTag;
char wakeTag;

} // namespace

HeadCollector::HeadCollector(SOCKET listenHandle, int wakeHandle, const Settings& settings)
    : epollHandle(::epoll_create1(EPOLL_CLOEXEC)), listenHandle(listenHandle),
      wakeHandle(wakeHandle), settings(settings), evicted(0),
      headTimeout(settings.headTimeoutMs), listening(false), accepting(true), acceptError(0) {
    if (this->settings.maxConnections == 0) {
        this->settings.maxConnections = 1;
    }
    const int flags = ::fcntl(listenHandle, F_GETFL);
    if (flags >= 0) {
        ::fcntl(listenHandle, F_SETFL, flags | O_NONBLOCK);
    }
    if (wakeHandle >= 0) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = &wakeTag;
        ::epoll_ctl(epollHandle, EPOLL_CTL_ADD, wakeHandle, &e);
    }
    watchListener(true);
}

HeadCollector::~HeadCollector() {
    for (HeadPtr& head : pending) {
        unwatch(*head);
    }
    for (HeadPtr& head : bodies) {
        unwatch(*head);
    }
    pending.clear(); // each Head closes its connection
    bodies.clear();
    accepting = false;
    while (!replies.empty()) {
        close(*replies.front());
    }
    watchListener(false);
    if (wakeHandle >= 0) {
        ::epoll_ctl(epollHandle, EPOLL_CTL_DEL, wakeHandle, nullptr);
    }
    if (epollHandle >= 0) {
        ::close(epollHandle);
    }
}

void HeadCollector::unwatch(Head& head) {
    // Never left to close(): a CGI child between its fork and its exec holds a copy of the
    // descriptor, the registration outlives the close, and epoll would hand back a freed Head.
    if (head.watched) {
        ::epoll_ctl(epollHandle, EPOLL_CTL_DEL, head.connection.getHandle(), nullptr);
        head.watched = false;
    }
}

void HeadCollector::drop(Head& head) {
    unwatch(head);
    listOf(head).erase(head.self);
    watchListener(true);
}

void HeadCollector::stopAccepting() {
    watchListener(false);
    accepting = false;
}

void HeadCollector::watchListener(bool on) {
    if (on == listening || (on && !accepting)) {
        return;
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = &listenTag;
    ::epoll_ctl(epollHandle, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listenHandle, &e);
    listening = on;
}

HeadCollector::Status HeadCollector::wait(int timeoutMs, std::deque<HeadPtr>& done) {
    // Workers took heads from `done` since the last wait: room again.
    if (heldCount(done) < settings.maxConnections) {
        watchListener(true);
    }
    if (!pending.empty()) {
        // Never sleep past the oldest deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              pending.front()->deadline - std::chrono::steady_clock::now())
                              .count() +
                          1;
        const int bound = left < 0 ? 0 : static_cast<int>(left);
        if (timeoutMs < 0 || bound < timeoutMs) {
            timeoutMs = bound;
        }
    }
    if ((!replies.empty() || !bodies.empty()) && (timeoutMs < 0 || timeoutMs > SWEEP_MS)) {
        // Deadlines of replies are looked at a few times a second, not one timer each.
        timeoutMs = SWEEP_MS;
    }
    epoll_event events[MAX_EVENTS];
    const int n = ::epoll_wait(epollHandle, events, MAX_EVENTS, timeoutMs);
    Status status = Status::OK;
    bool incoming = false;
    for (int i = 0; i < n; i++) {
        void* tag = events[i].data.ptr;
        if (tag == &wakeTag) {
            eventfd_t count;
            ::eventfd_read(wakeHandle, &count);
        } else if (tag == &listenTag) {
            incoming = true;
        } else if (static_cast<Entry*>(tag)->isReply) {
            advance(*static_cast<Reply*>(tag));
        } else {
            readSome(*static_cast<Head*>(tag), done);
        }
    }
    // After the batch: accepting may close a head whose event is still in it.
    if (incoming) {
        status = acceptAll(done);
    }
    expire(done);
    if ((!replies.empty() || !bodies.empty()) && std::chrono::steady_clock::now() >= nextSweep) {
        sweep(done);
    }
    return status;
}

HeadCollector::Status HeadCollector::acceptAll(std::deque<HeadPtr>& done) {
    for (;;) {
        if (pending.empty() && heldCount(done) >= settings.maxConnections) {
            // No head can make room: new connections wait in the backlog.
            watchListener(false);
            return Status::OK;
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // Accepted sockets stay blocking (workers use them so); the loop only ever reads them
        // with MSG_DONTWAIT, and makes them non-blocking once they come back as replies.
        const int fd =
            ::accept4(listenHandle, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return Status::OK;
            }
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
                continue;
            }
            acceptError = errno;
            if (errno == EINVAL || errno == EBADF || errno == ENOTSOCK) {
                return Status::CLOSED;
            }
            return Status::ACCEPT_FAILED;
        }
        if (heldCount(done) >= settings.maxConnections) {
            // Full: the oldest head still arriving makes room, so a flood of idle connections
            // can never lock out a client that sends its request.
            drop(*pending.front());
            evicted++;
        }
        auto head = std::make_unique<Head>();
        head->connection.init(fd, address);
        head->deadline = std::chrono::steady_clock::now() + headTimeout;
        Head& h = *head;
        pending.push_back(std::move(head));
        h.self = std::prev(pending.end());
        // A client usually sends its request right after connecting: try before watching.
        if (readSome(h, done)) {
            continue;
        }
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.ptr = &h;
        h.watched = ::epoll_ctl(epollHandle, EPOLL_CTL_ADD, fd, &e) == 0;
    }
}

bool HeadCollector::readSome(Head& head, std::deque<HeadPtr>& done) {
    char buffer[READ_SIZE];
    const ssize_t n = ::recv(head.connection.getHandle(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return false;
        }
        // Reset by the peer: nobody to answer.
        drop(head);
        return true;
    }
    if (head.inBody) {
        // The end of the stream ends the body too: the request sees it short.
        if (n > 0) {
            head.early.append(buffer, static_cast<KvULong>(n));
            head.deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.bodyTimeoutMs);
        }
        if (n > 0 && head.early.length() < head.bodyWanted) {
            return false;
        }
        finish(head, Outcome::COMPLETE, done);
        return true;
    }
    if (n == 0) {
        // The peer ended its side: what it sent is the head, as when a worker reads it.
        const HTTPHeadParser::Result r = head.parser.finish();
        if (r.state == HTTPHeadParser::State::REFUSED) {
            finish(head, Outcome::REFUSED, done);
        } else if (head.parser.getLines().size() == 0) {
            // Nothing at all (a port probe, the stop's wake-up): closed without an answer.
            drop(head);
        } else {
            finish(head, Outcome::COMPLETE, done);
        }
        return true;
    }
    const HTTPHeadParser::Result r = head.parser.feed(buffer, static_cast<size_t>(n));
    if (r.state == HTTPHeadParser::State::NEED_MORE) {
        return false;
    }
    if (r.state == HTTPHeadParser::State::COMPLETE) {
        head.early.append(buffer + r.consumed, static_cast<KvULong>(n) - r.consumed);
        if (startBody(head)) {
            return false;
        }
        finish(head, Outcome::COMPLETE, done);
    } else {
        finish(head, Outcome::REFUSED, done);
    }
    return true;
}

namespace {

// Whether `line` is the field `name` (any case); `value` then points past the colon.
bool fieldOf(const KvString& line, const char* name, const char*& value) {
    const size_t n = std::strlen(name);
    if (line.length() <= n || line.getBuf()[n] != ':' || strncasecmp(line.c_str(), name, n) != 0) {
        return false;
    }
    value = line.c_str() + n + 1;
    return true;
}

// The body bytes worth reading ahead: a Content-Length body up to `limit`. A chunked body, one a client
// waits to be asked for (100-continue), or a length the request will refuse go to the worker
// as they are.
KvULong bodyAhead(HTTPRequest::LineList& lines, KvULong limit) {
    unsigned long long length = 0;
    bool first = true;
    for (auto* n = lines.getFirst(); n != nullptr; n = n->next) {
        if (first) {
            first = false; // the request line
            continue;
        }
        const char* value;
        if (fieldOf(n->value, "Transfer-Encoding", value) || fieldOf(n->value, "Expect", value)) {
            return 0;
        }
        if (!fieldOf(n->value, "Content-Length", value)) {
            continue;
        }
        while (*value == ' ' || *value == '\t') {
            value++;
        }
        unsigned long long v = 0;
        const char* p = value;
        while (*p >= '0' && *p <= '9' && v <= limit) {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            p++;
        }
        length = v > length ? v : length;
    }
    // A larger body streams to its worker (or is refused 413 before anything is read).
    return static_cast<KvULong>(length <= limit ? length : 0);
}

} // namespace

bool HeadCollector::startBody(Head& head) {
    const KvULong limit = settings.maxBodyAhead < BODY_AHEAD_MAX ? settings.maxBodyAhead
                                                                  : BODY_AHEAD_MAX;
    const KvULong wanted = bodyAhead(head.parser.getLines(), limit);
    if (wanted == 0 || head.early.length() >= wanted) {
        return false;
    }
    head.bodyWanted = wanted;
    bodies.splice(bodies.end(), pending, head.self);
    head.inBody = true;
    head.deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.bodyTimeoutMs);
    if (bodies.size() == 1 && replies.empty()) {
        nextSweep = std::chrono::steady_clock::now() + std::chrono::milliseconds(SWEEP_MS);
    }
    return true;
}

void HeadCollector::finish(Head& head, Outcome outcome, std::deque<HeadPtr>& done) {
    unwatch(head);
    head.outcome = outcome;
    std::list<HeadPtr>& list = listOf(head);
    done.push_back(std::move(*head.self));
    list.erase(head.self);
    watchListener(true);
}

void HeadCollector::expire(std::deque<HeadPtr>& done) {
    const auto now = std::chrono::steady_clock::now();
    while (!pending.empty() && pending.front()->deadline <= now) {
        finish(*pending.front(), Outcome::TIMED_OUT, done);
    }
}

void HeadCollector::addReply(ReplyPtr reply) {
    Reply& r = *reply;
    r.isReply = true;
    r.watched = false;
    replies.push_back(std::move(reply));
    r.self = std::prev(replies.end());
    // sendfile() on a blocking socket would wait for the client; an answer that went out whole
    // at once (the common small one) needs no mode change.
    if (r.output != nullptr && r.output->getPending() > 0) {
        const int fd = r.connection.getHandle();
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
    }
    r.progressTime = std::chrono::steady_clock::now();
    if (replies.size() == 1) {
        nextSweep = r.progressTime + std::chrono::milliseconds(SWEEP_MS);
    }
    advance(r);
}

void HeadCollector::watch(Reply& reply, uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.ptr = static_cast<Entry*>(&reply);
    const int fd = reply.connection.getHandle();
    if (!reply.watched) {
        reply.watched = ::epoll_ctl(epollHandle, EPOLL_CTL_ADD, fd, &e) == 0;
    } else if (reply.events != events) {
        ::epoll_ctl(epollHandle, EPOLL_CTL_MOD, fd, &e);
    }
    reply.events = events;
}

void HeadCollector::advance(Reply& reply) {
    const int fd = reply.connection.getHandle();
    if (!reply.draining) {
        uint64_t sent = 0;
        try {
            if (reply.output != nullptr) {
                sent = reply.output->pump(true);
            }
        } catch (KvSocketException&) {
            close(reply); // the client went away
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        reply.progressBytes += sent;
        if (reply.progressBytes >= PROGRESS_BYTES) {
            reply.progressTime = now;
            reply.progressBytes = 0;
        }
        if (reply.output != nullptr && reply.output->getPending() > 0) {
            watch(reply, EPOLLOUT);
            return;
        }
        reply.output.reset();
        reply.draining = true;
        reply.drainDeadline = now + std::chrono::milliseconds(settings.drainTimeMs);
        if (reply.unreadInput) {
            // The client reads to our end of stream while its last bytes are still taken.
            ::shutdown(fd, SHUT_WR);
        }
    }
    // Unread request bytes left in the socket would turn the close into a reset that can
    // destroy the answer before the client has read it.
    char buffer[READ_SIZE];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            reply.drained += static_cast<KvULong>(n);
            if (reply.drained >= DRAIN_MAX_BYTES) {
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && reply.unreadInput) {
            watch(reply, EPOLLIN | EPOLLRDHUP);
            return;
        }
        break;
    }
    close(reply);
}

void HeadCollector::close(Reply& reply) {
    if (reply.watched) {
        ::epoll_ctl(epollHandle, EPOLL_CTL_DEL, reply.connection.getHandle(), nullptr);
        reply.watched = false;
    }
    // With nothing left to read, a plain close ends the stream after the answer (no shutdown
    // of its own first).
    ::close(reply.connection.release());
    replies.erase(reply.self);
    watchListener(true);
}

void HeadCollector::sweep(std::deque<HeadPtr>& done) {
    const auto now = std::chrono::steady_clock::now();
    nextSweep = now + std::chrono::milliseconds(SWEEP_MS);
    for (auto it = bodies.begin(); it != bodies.end();) {
        Head& head = **it;
        ++it; // finish() erases the entry
        if (now >= head.deadline) {
            finish(head, Outcome::BODY_TIMED_OUT, done);
        }
    }
    const auto window = std::chrono::milliseconds(settings.sendTimeoutMs);
    for (auto it = replies.begin(); it != replies.end();) {
        Reply& reply = **it;
        ++it; // close() erases the entry
        if (reply.draining) {
            if (now >= reply.drainDeadline) {
                close(reply);
            }
            continue;
        }
        if (settings.sendTimeoutMs == 0 || now - reply.progressTime < window) {
            continue;
        }
        if (settings.log != nullptr) {
            char address[INET_ADDRSTRLEN] = "";
            in_addr ip{};
            ip.s_addr = static_cast<in_addr_t>(reply.connection.getIpAddress());
            ::inet_ntop(AF_INET, &ip, address, sizeof address);
            KvFormattedString text(TEXT_SEND_TIMEOUT, address,
                                   static_cast<unsigned>((settings.sendTimeoutMs + 999) / 1000));
            settings.log->log(text, HTTPLog::LOG_FRONTEND);
        }
        close(reply);
    }
}
