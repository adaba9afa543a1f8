#ifndef TESTING_LOOPBACKCLIENT_H
#define TESTING_LOOPBACKCLIENT_H

#include <chrono>
#include <string>

#include "testing/HttpReply.h"

// One plain client connection to 127.0.0.1, closed with the object.
class LoopbackClient {
public:
    // A hanging server fails the test after `silence` instead of blocking it. With connectNow
    // false the descriptor exists, and connect() follows later.
    explicit LoopbackClient(int port, bool connectNow = true,
                            std::chrono::seconds silence = std::chrono::seconds(10));
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connect();
    void send(const std::string& data);
    // Everything until the server closes (or `silence` passes without a byte).
    std::string readAll();
    // Whether any byte (or the end) arrives within `ms`.
    bool readable(int ms);
    // Close with a reset instead of an orderly end.
    void reset();
    void close();

    // One request on a fresh connection, the whole answer.
    static HttpReply request(int port, const std::string& text,
                             std::chrono::seconds silence = std::chrono::seconds(10));
    static HttpReply get(int port, const std::string& target, const std::string& extra = "",
                         std::chrono::seconds silence = std::chrono::seconds(10));

    int port;
    int fd = -1;
    bool connected = false;
};

#endif
