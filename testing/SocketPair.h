/*
 * Builds one connected TCP pair over loopback inside the constructor: a listener on a port the
 * system chooses, a client descriptor connected to it, and the one accepted descriptor handed to a
 * KvSocket. The listener is closed right after that accept. Tests then write through send() or
 * trySend() and read the server's output with receiveAll().
 */
#ifndef TESTING_SOCKETPAIR_H
#define TESTING_SOCKETPAIR_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "kvbase/net/KvSocket.h"

// A connected TCP pair over 127.0.0.1: `server` is the accepted end as the engine holds it,
// `client` a plain descriptor playing the browser.
class SocketPair {
public:
    SocketPair() {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(listener, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 leaves the choice to the system; getsockname then reads the chosen port back into
        // addr, and the same addr serves for connect.
        addr.sin_port = 0;
        EXPECT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
        EXPECT_EQ(0, ::listen(listener, 1));
        socklen_t len = sizeof(addr);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The connect completes against the listening socket before accept is called, since the
        // pending connection waits in the listen queue of one.
        EXPECT_EQ(0, ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in peer{};
        len = sizeof(peer);
        int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        EXPECT_GE(accepted, 0);
        ::close(listener);
        server.init(accepted, peer);
    }
    ~SocketPair() {
        server.close();
        closeClient();
    }

    void send(const std::string& data) const {
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n = ::send(client, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            // ASSERT_GT ends this function on a failed send, so the test records the failure
            // instead of looping forever.
            ASSERT_GT(n, 0);
            off += static_cast<size_t>(n);
        }
    }
    // As send(), but a peer that stops reading and closes only ends the sending.
    void trySend(const std::string& data) const {
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n = ::send(client, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            // A send of zero or an error stops quietly, as happens once the server end has closed.
            if (n <= 0) {
                return;
            }
            off += static_cast<size_t>(n);
        }
    }
    void closeClient() {
        if (client >= 0) {
            ::close(client);
            client = -1;
        }
    }
    // Everything the server end sends until it closes.
    std::string receiveAll() {
        // Closing the server end first makes the stream end after what it has already sent, so the
        // recv loop stops.
        server.close();
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(client, buf, sizeof(buf), 0)) > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    KvSocket server;
    int client = -1;
    int port = 0;
};

#endif
