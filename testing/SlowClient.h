#ifndef TESTING_SLOWCLIENT_H
#define TESTING_SLOWCLIENT_H

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "testing/HttpReply.h"

// A client that takes its time, as the attacks on a server do: drips its bytes one at a time,
// or sends a request and then reads nothing. One connection to 127.0.0.1, closed (and its
// thread stopped) with the object.
class SlowClient {
public:
    // `receiveBuffer` > 0 shrinks the socket's receive buffer, so that a client that never reads
    // blocks the server's sends soon.
    explicit SlowClient(int port, int receiveBuffer = 0);
    ~SlowClient();
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;

    // Sends `sent` at once, then `dripped` one byte per `every`, on a thread of its own.
    void drip(const std::string& sent, const std::string& dripped,
              std::chrono::milliseconds every);
    // Whether every dripped byte has gone out.
    bool dripDone() const { return done.load(); }
    // Sends the bytes now (and reads nothing until asked).
    void send(const std::string& bytes);
    // Reads until the server ends the connection or `timeout` passes.
    HttpReply readReply(std::chrono::milliseconds timeout);
    // Whether the server ended the connection (a reset or the end of the stream) by now,
    // after whatever it sent; the bytes are read and dropped.
    bool wasDropped(std::chrono::milliseconds wait);

    int fd = -1;

private:
    std::thread dripper;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
};

#endif
