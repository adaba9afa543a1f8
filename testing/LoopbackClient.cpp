#include "testing/LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "testing/Loopback.h"

LoopbackClient::LoopbackClient(int port, bool connectNow, std::chrono::seconds silence)
    : port(port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_RCVTIMEO makes a recv that waits `silence` without bytes fail, which ends readAll on a
    // server that keeps the connection open.
    Loopback::setTimeout(fd, SO_RCVTIMEO, silence);
    if (connectNow) {
        connect();
    }
}

LoopbackClient::~LoopbackClient() {
    close();
}

bool LoopbackClient::connect() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc < 0 && errno == EINTR) {
        // The connection goes on; wait for its outcome.
        pollfd p{fd, POLLOUT, 0};
        while (::poll(&p, 1, 10000) < 0 && errno == EINTR) {
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
    }
    connected = rc == 0;
    return connected;
}

void LoopbackClient::send(const std::string& data) {
    Loopback::sendAll(fd, data);
}

std::string LoopbackClient::readAll() {
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue; // a child's end reaches every thread
        }
        // 0 is a close, and a negative value is the receive time-out or an error. Either way, what
        // arrived so far is returned.
        if (n <= 0) {
            return out;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

bool LoopbackClient::readable(int ms) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    // POLLIN also reports a pending close, so true can mean the server closed rather than sent
    // data.
    return rc > 0;
}

void LoopbackClient::reset() {
    // A linger of zero makes close send a reset instead of a normal end, dropping any unsent
    // bytes.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

void LoopbackClient::close() {
    if (fd >= 0) {
        ::close(fd);
        // Setting fd to -1 makes a later close, such as the destructor's after reset, do nothing.
        fd = -1;
    }
}

HttpReply LoopbackClient::request(int port, const std::string& text, std::chrono::seconds silence) {
    LoopbackClient c(port, true, silence);
    // EXPECT lets the test go on after a failed connect: the send fails, readAll returns nothing,
    // and the reply has status 0.
    EXPECT_TRUE(c.connected);
    c.send(text);
    return HttpReply(c.readAll());
}

HttpReply LoopbackClient::get(int port, const std::string& target, const std::string& extra,
                              std::chrono::seconds silence) {
    // `extra` must hold whole header lines, each ending in CR LF, such as "Connection: close\r\n",
    // because the CR LF appended after it ends the head.
    return request(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n",
                   silence);
}
