/*
 * Sets the multicast time-to-live on the socket handle inherited from KvSocket.
 */
#include "kvbase/net/KvDatagramSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>

KvDatagramSocket::~KvDatagramSocket() = default;

bool KvDatagramSocket::setTTL(int ttl) {
    return setsockopt(handle, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0;
}
