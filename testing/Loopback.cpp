/*
 * Socket helpers for talking to a server on 127.0.0.1. freePort lets the kernel pick an unused
 * port by binding to port 0. connectTo, sendAll, setTimeout and readReply are building blocks for
 * tests that hold raw connections. exchange combines them into one request and answer on a new
 * connection. It returns an HttpReply whose flags show a refused connection, a reset or a
 * time-out.
 */
#include "testing/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int Loopback::freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // `a` was zeroed, so sin_port is 0 and the kernel picks a port. Closing the socket frees it
    // again, so another process may take it before the caller binds. Returns 0 when the bind
    // fails.
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return bound == 0 ? ntohs(a.sin_port) : 0;
}

int Loopback::connectTo(int port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The buffer size is set before connect because it takes part in the window announced during
    // the handshake.
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Loopback::sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer produce an error return instead of SIGPIPE ending the
        // test process. A return of 0 or any error other than EINTR ends the loop with false.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void Loopback::setTimeout(int fd, int option, std::chrono::milliseconds timeout) {
    // Milliseconds are split into seconds and microseconds, for example 1500 becomes {1, 500000}.
    timeval tv{static_cast<time_t>(timeout.count() / 1000),
               static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

int Loopback::localPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

HttpReply Loopback::readReply(int fd, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    std::string bytes;
    bool reset = false;
    bool timedOut = false;
    // The deadline is fixed once, and each poll waits only for the time left, so the whole read
    // never takes much longer than `timeout`.
    const auto end = Clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        // A poll that timed out loops back, and the check on `left` then sets timedOut.
        if ((rc < 0 && errno == EINTR) || rc == 0) {
            continue; // the next round reports a time-out
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR && errno != EAGAIN) {
            // Any other error, such as a reset, ends the read with the flag set. The bytes
            // received so far are still parsed.
            reset = true;
            break;
        }
    }
    HttpReply reply(std::move(bytes));
    reply.reset = reset;
    reply.timedOut = timedOut;
    return reply;
}

HttpReply Loopback::exchange(int port, const std::string& request,
                             std::chrono::milliseconds timeout, bool halfClose) {
    const int fd = connectTo(port);
    if (fd < 0) {
        HttpReply r;
        r.refused = true;
        return r;
    }
    // SO_SNDTIMEO limits how long sendAll can block when the server does not read.
    setTimeout(fd, SO_SNDTIMEO, timeout);
    sendAll(fd, request);
    if (halfClose) {
        ::shutdown(fd, SHUT_WR);
    }
    HttpReply r = readReply(fd, timeout);
    ::close(fd);
    return r;
}

HttpReply Loopback::get(int port, const std::string& path, std::chrono::milliseconds timeout) {
    // As browsers do: the sending side stays open until the answer is read (a script's server may
    // take an ended side for a client that left).
    return exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", timeout,
                    false);
}
