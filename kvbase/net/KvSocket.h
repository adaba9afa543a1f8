#ifndef KVBASE_NET_KVSOCKET_H
#define KVBASE_NET_KVSOCKET_H

#include <netinet/in.h>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvIPAddress.h"
#include "kvbase/net/KvSocketIO.h"

// One blocking IPv4 socket (TCP, or UDP through KvDatagramSocket). Copies share the handle;
// only one of them may close it (release() lets a copy give it up without closing).
// A socket is used by one thread at a time.
class KV_EXPORT KvSocket : public KvSocketIO {
public:
    KvSocket();
    explicit KvSocket(const KvIPAddress& address);
    KvSocket(SOCKET handle, const sockaddr_in& address);
    KvSocket(const KvSocket& other);
    KvSocket& operator=(const KvSocket& other);
    // As close().
    virtual ~KvSocket();

    void init(SOCKET handle, const sockaddr_in& address);
    // ip in network order, port in host order; KvSocketException -10 for a port above 65535.
    void init(KvULong ip, KvULong port);
    void init(const KvIPAddress& address);
    // Shares the other's handle, address, EOF bytes and shutdown mode.
    void init(KvSocket& other);

    // Creates a stream (or datagram) socket, close-on-exec; a handle still held is closed
    // first. Throws KvSocketException -3 "Cannot create socket.".
    void create(bool datagram);

    // Throws KvSocketException -2 "Cannot connect to %s:%u".
    void connect() override;
    void write(const char* text) override;
    void write(const KvString& text) override;
    // Sends the whole block; KvSocketException -3 "Cannot write into socket.".
    void write(const void* data, KvULong size) override;
    // The text, then a bare line feed.
    void writeln(const char* text) override;
    void writeln(const KvString& text) override;
    // Bytes received (0 only for size 0 or a non-blocking socket without data); throws
    // KvSocketException -5 "Read timeout" and -6 "Connection was closed.".
    int read(void* buffer, KvULong size, bool peek) override;
    bool readln(KvString& line) override;
    // Shuts down with the shutdown mode and closes the handle; never throws.
    void close() override;
    // Gives the handle up without closing it and returns it.
    SOCKET release();

    // Network byte order.
    KvULong getIpAddress() const { return address.sin_addr.s_addr; }
    // Host byte order.
    KvULong getPort() const { return ntohs(address.sin_port); }
    SOCKET getHandle() const { return handle; }
    operator SOCKET() const { return handle; }
    KvULong getEOFBytes() const { return eofBytes; }
    void setShutdownMode(int how) { shutdownMode = how; }
    int getShutdownMode() const { return shutdownMode; }

    // Address and port of the peer (of the local end); address 0 and port 0 when unknown.
    void getPeerName(KvIPAddress& address) const;
    void getLocalName(KvIPAddress& address) const;

    // Option setters: true when the system accepted the value.
    bool setReuseAddress(bool on);
    // 0 disables the time-out.
    bool setRecvTimeout(KvULong timeoutMs);
    bool setRecvBufSize(KvULong size);
    bool setSendBufSize(KvULong size);
    bool setNonBlocking(bool on);

protected:
    friend class KvSocketUtils;

    [[noreturn]] static void throwConnectException(KvULong ip, KvULong port);
    [[noreturn]] static void throwBindException(KvULong ip, KvULong port);

    SOCKET handle;
    sockaddr_in address;
    KvULong eofBytes;
    int shutdownMode;
};

#endif
