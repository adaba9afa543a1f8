#ifndef KVBASE_NET_KVSERVERSOCKET_H
#define KVBASE_NET_KVSERVERSOCKET_H

#include "kvbase/net/KvSocket.h"

// Listening TCP socket. A blocked accept() is woken by KvSocketUtils::ping or by a shutdown
// of the listening handle from another thread, never by a close.
class KV_EXPORT KvServerSocket : public KvSocket {
public:
    // Every local address, port 0, backlog 1.
    KvServerSocket();
    // Every local address on that port (host order); KvSocketException -10 above 65535.
    explicit KvServerSocket(KvULong port);
    KvServerSocket(const KvIPAddress& address, int backlog);
    KvServerSocket(const KvServerSocket& other) = default;
    KvServerSocket& operator=(const KvServerSocket& other) = default;
    ~KvServerSocket() override;

    void setBacklog(int backlog) { this->backlog = backlog; }
    int getBacklog() const { return backlog; }
    // Opens (closing a handle still held), binds and listens; afterwards the stored address is
    // the bound one, so port 0 reads as the port the system chose. Throws KvSocketException
    // -3 "Cannot create socket.", -7 "Cannot bind to %s:%u", -8 "Cannot listen socket.".
    void create();
    // Waits for the next connection and gives its handle and peer address to `client` (a
    // handle the client held is not closed). False means "no connection yet": nothing pending
    // on a non-blocking socket, or the receive time-out (setRecvTimeout) elapsed on a blocking
    // one, which Linux applies to accept too. A loop that serves until stopped takes such a
    // false as a reason to wait again, never to end. KvSocketException -9 "Cannot accept
    // socket." on failure; after shutdown() of the listening handle that failure ends a loop.
    bool accept(KvSocket& client);

private:
    int backlog;
};

#endif
