#ifndef TESTING_LOOPBACK_H
#define TESTING_LOOPBACK_H

#include <chrono>
#include <string>

#include "testing/HttpReply.h"

// Plain client descriptors on 127.0.0.1, for tests that hold many raw connections at once, and
// one-connection exchanges.
class Loopback {
public:
    // A port nobody listens on right now.
    static int freePort();
    // A connected client socket (close-on-exec), or -1.
    static int connectTo(int port, int receiveBuffer = 0);
    // False when the peer stopped taking bytes.
    static bool sendAll(int fd, const std::string& bytes);
    static void setTimeout(int fd, int option, std::chrono::milliseconds timeout);
    static int localPort(int fd);
    // Reads until the server ends the connection or `timeout` passes.
    static HttpReply readReply(int fd, std::chrono::milliseconds timeout);

    // One connection: send the bytes (a send refused by a server that already answered is fine),
    // optionally end our side, read the answer.
    static HttpReply exchange(int port, const std::string& request,
                              std::chrono::milliseconds timeout = std::chrono::seconds(45),
                              bool halfClose = true);
    static HttpReply get(int port, const std::string& path,
                         std::chrono::milliseconds timeout = std::chrono::seconds(45));
};

#endif
