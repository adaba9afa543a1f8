/*
 * Sets up a listening IPv4 TCP socket from the stored address and takes incoming connections,
 * retrying those that failed in transit.
 */
#include "kvbase/net/KvServerSocket.h"

#include <cerrno>
#include <sys/socket.h>

KvServerSocket::KvServerSocket() : backlog(1) {}

KvServerSocket::KvServerSocket(KvULong port) : backlog(1) {
    // IP 0 is every local address; init checks the port and stores it in network order.
    init(0, port);
}

KvServerSocket::KvServerSocket(const KvIPAddress& address, int backlog)
    : KvSocket(address), backlog(backlog) {}

KvServerSocket::~KvServerSocket() = default;

void KvServerSocket::create() {
    close(); // a failed start must not leak the previous handle
    handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle == INVALID_SOCKET)
        throw KvSocketException("Cannot create socket.", -3);
    // Set before bind so the port can be bound again while old connections on it are still winding
    // down.
    setReuseAddress(true);
    // The bind error message reports the port converted back to host order.
    if (bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throwBindException(address.sin_addr.s_addr, ntohs(address.sin_port));
    sockaddr_in bound = address;
    socklen_t len = sizeof bound;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
        address = bound;
    if (listen(handle, backlog) != 0)
        throw KvSocketException("Cannot listen socket.", -8);
}

bool KvServerSocket::accept(KvSocket& client) {
    for (;;) {
        sockaddr_in peer;
        socklen_t len = sizeof peer;
        // SOCK_CLOEXEC is set atomically on the new handle, so the handle is not inherited by
        // programs started through exec.
        const SOCKET h = accept4(handle, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (h != INVALID_SOCKET) {
            client.init(h, peer);
            return true;
        }
        switch (errno) {
        // An interrupted call is simply retried.
        case EINTR:
        // A connection that failed before it was taken: not the listener's fault, take the next.
        case ECONNABORTED:
        case EPROTO:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return false;
        default:
            throw KvSocketException("Cannot accept socket.", -9);
        }
    }
}
