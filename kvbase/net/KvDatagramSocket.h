#ifndef KVBASE_NET_KVDATAGRAMSOCKET_H
#define KVBASE_NET_KVDATAGRAMSOCKET_H

#include "kvbase/net/KvSocket.h"

// UDP socket: create(true) makes it, write sends one datagram, read receives one.
class KV_EXPORT KvDatagramSocket : public KvSocket {
public:
    KvDatagramSocket() = default;
    explicit KvDatagramSocket(const KvIPAddress& address) : KvSocket(address) {}
    KvDatagramSocket(const KvDatagramSocket& other) = default;
    KvDatagramSocket& operator=(const KvDatagramSocket& other) = default;
    ~KvDatagramSocket() override;

    // Time-to-live of outgoing multicast datagrams; true when accepted.
    bool setTTL(int ttl);
};

#endif
