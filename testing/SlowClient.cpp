/*
 * Keeps one loopback connection for tests that send slowly or never read. drip() sends a first
 * part at once and the rest byte by byte on its own thread, while stop and done are shared with
 * that thread. wasDropped() drains the socket until it ends or the wait passes.
 */
#include "testing/SlowClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "testing/Loopback.h"

SlowClient::SlowClient(int port, int receiveBuffer) : fd(Loopback::connectTo(port, receiveBuffer)) {}

SlowClient::~SlowClient() {
    // Setting stop before the join lets the thread notice it within one 10 ms slice; joining
    // before close keeps it from sending on a closed descriptor.
    stop = true;
    if (dripper.joinable()) {
        dripper.join();
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

void SlowClient::drip(const std::string& sent, const std::string& dripped,
                      std::chrono::milliseconds every) {
    Loopback::sendAll(fd, sent);
    dripper = std::thread([this, dripped, every] {
        for (char c : dripped) {
            // Waits in 10 ms slices so that a stop is seen soon, not only after `every` has
            // passed.
            for (auto waited = std::chrono::milliseconds(0); waited < every && !stop.load();
                 waited += std::chrono::milliseconds(10)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A failed send ends the thread with done left false; MSG_NOSIGNAL turns a closed peer
            // into an error instead of SIGPIPE.
            if (stop.load() || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
                return;
            }
        }
        done = true;
    });
}

void SlowClient::send(const std::string& bytes) {
    Loopback::sendAll(fd, bytes);
}

HttpReply SlowClient::readReply(std::chrono::milliseconds timeout) {
    return Loopback::readReply(fd, timeout);
}

bool SlowClient::wasDropped(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero means the server ended the stream; any error other than having nothing to read yet
        // counts as a reset.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return true;
        }
        if (n > 0) {
            // Data that arrived is read and dropped, and the loop reads again at once.
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}
