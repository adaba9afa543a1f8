#include "server/HeadCollector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int MAX_EVENTS = 64;
constexpr size_t READ_SIZE = 16384;

// Tags of the two handles that are not connections.
char listenTag;
char wakeTag;

} // namespace

HeadCollector::HeadCollector(SOCKET listenHandle, int wakeHandle, KvULong maxConnections,
                             KvULong headTimeoutMs)
    : epollHandle(::epoll_create1(EPOLL_CLOEXEC)), listenHandle(listenHandle),
      wakeHandle(wakeHandle), maxConnections(maxConnections > 0 ? maxConnections : 1), evicted(0),
      headTimeout(headTimeoutMs), listening(false), acceptError(0) {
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
    pending.clear(); // each Head closes its connection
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
    pending.erase(head.self);
    watchListener(true);
}

void HeadCollector::watchListener(bool on) {
    if (on == listening) {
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
    if (pending.size() + done.size() < maxConnections) {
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
        } else {
            readSome(*static_cast<Head*>(tag), done);
        }
    }
    // After the batch: accepting may close a head whose event is still in it.
    if (incoming) {
        status = acceptAll(done);
    }
    expire(done);
    return status;
}

HeadCollector::Status HeadCollector::acceptAll(std::deque<HeadPtr>& done) {
    for (;;) {
        if (pending.empty() && done.size() >= maxConnections) {
            // Every held head waits for a worker: new connections wait in the backlog.
            watchListener(false);
            return Status::OK;
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // Accepted sockets stay blocking (workers use them so); the listener only ever reads
        // them with MSG_DONTWAIT.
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
        if (pending.size() + done.size() >= maxConnections) {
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
        finish(head, Outcome::COMPLETE, done);
    } else {
        finish(head, Outcome::REFUSED, done);
    }
    return true;
}

void HeadCollector::finish(Head& head, Outcome outcome, std::deque<HeadPtr>& done) {
    unwatch(head);
    head.outcome = outcome;
    done.push_back(std::move(*head.self));
    pending.erase(head.self);
    watchListener(true);
}

void HeadCollector::expire(std::deque<HeadPtr>& done) {
    const auto now = std::chrono::steady_clock::now();
    while (!pending.empty() && pending.front()->deadline <= now) {
        finish(*pending.front(), Outcome::TIMED_OUT, done);
    }
}
