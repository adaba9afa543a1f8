/*
 * Runs a small TCP server on the loopback interface for tests. The constructor binds the listener,
 * then starts the workers; each worker accepts and serves one connection at a time. stop() shuts
 * the listener so that every worker's accept fails.
 */
#include "testing/LoopbackServer.h"

#include <sys/socket.h>

#include <utility>

#include "kvbase/core/KvException.h"
#include "kvbase/net/KvIPAddress.h"

// Port 0 lets the system choose a free port, which port() reads back.
LoopbackServer::LoopbackServer(int workers, Serve serve)
    : listener(KvIPAddress("127.0.0.1", 0), 16), serve(std::move(serve)) {
    listener.create();
    for (int i = 0; i < workers; i++) {
        threads.emplace_back([this] { acceptLoop(); });
    }
}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::stop() {
    if (threads.empty()) {
        return;
    }
    ::shutdown(listener.getHandle(), SHUT_RDWR);
    for (auto& thread : threads) {
        thread.join();
    }
    threads.clear();
    listener.close();
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        KvSocket connection;
        try {
            if (!listener.accept(connection)) {
                return;
            }
        } catch (const KvException&) {
            return;
        }
        serve(connection);
        connection.close();
    }
}
