#ifndef TESTING_LOOPBACKSERVER_H
#define TESTING_LOOPBACKSERVER_H

#include <functional>
#include <thread>
#include <vector>

#include "kvbase/net/KvServerSocket.h"
#include "kvbase/net/KvSocket.h"

// Listens on 127.0.0.1 at a port the system chose; `workers` threads accept connections and hand
// each to `serve`, which the server closes afterwards. Stops at the latest with the object.
class LoopbackServer {
public:
    using Serve = std::function<void(KvSocket&)>;

    LoopbackServer(int workers, Serve serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned port() const { return listener.getPort(); }
    // Accepts no more connections; returns once every worker has finished its own.
    void stop();

private:
    void acceptLoop();

    KvServerSocket listener;
    Serve serve;
    std::vector<std::thread> threads;
};

#endif
